// ComObject: reference counting, QueryInterface and aggregation for classes that implement
// interfaces, so that they write neither by hand.
//
//     class Message : public automation::ComObject<Message, IMessage, ISupportErrorInfo> {
//     public:
//         HRESULT get_Subject(BSTR* out) override;   // the interface members only
//         ...
//     };
//
//     Message::Create(outer, riid, &pv);              // what a class factory calls
//     ComPtr<Message> m = Message::Make();            // inside the library
//
// The interface map follows the list: each interface answers for its own IID (automation::iid_of)
// and for IDispatch when it derives from it (the first such interface does); IUnknown is the
// object's identity. A class may add more with
//     HRESULT QueryInterfaceMore(REFIID riid, void** ppv);   // E_NOINTERFACE when not found
// and may define FinalConstruct() (after construction; a failure destroys the object) and
// FinalRelease() (before destruction).
//
// Aggregation: created with an outer unknown, the object hands its own non-delegating IUnknown to
// the outer (only IID_IUnknown may be asked for then, as COM requires), and AddRef, Release and
// QueryInterface of every other interface go to the outer.
//
// Every live object counts in its library's ModuleCounter (see module.h) unless the class sets
// `static constexpr bool kCountsInModule = false;`.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "automation/comptr.h"
#include "automation/guard.h"
#include "automation/module.h"
#include "automation/unknwn.h"

namespace automation {

template <class Derived, class... Interfaces>
class __attribute__((visibility("hidden"))) ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");

  public:
    static constexpr bool kCountsInModule = true;

    // Creates an object and asks it for riid. With an outer unknown, riid must be IID_IUnknown.
    template <class... Args>
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        Derived* obj = New(std::forward<Args>(args)...);
        if (!obj) return E_OUTOFMEMORY;
        ComObject* self = obj;
        self->outer_ = outer;
        // The object is born with one reference, held here until it has been asked for riid.
        HRESULT hr = obj->FinalConstruct();
        if (SUCCEEDED(hr)) {
            if (outer) {
                *ppv = static_cast<IUnknown*>(&self->inner_);
                return S_OK;  // the outer owns the birth reference
            }
            hr = self->inner_.QueryInterface(riid, ppv);
        }
        self->inner_.Release();
        return hr;
    }

    // Creates a plain (not aggregated) object for use inside the library; null on failure.
    template <class... Args>
    static ComPtr<Derived> Make(Args&&... args) {
        ComPtr<Derived> out;
        Derived* obj = New(std::forward<Args>(args)...);
        if (!obj) return out;
        ComObject* self = obj;
        if (FAILED(obj->FinalConstruct())) {
            self->inner_.Release();
            return out;
        }
        out.Attach(obj);  // takes the birth reference
        return out;
    }

    // IUnknown of every interface: to the outer unknown when aggregated, else to this object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return outer_ ? outer_->QueryInterface(riid, ppv) : inner_.QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : inner_.AddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : inner_.Release(); }

    // The object's identity: the outer unknown when aggregated, else its own IUnknown (no AddRef).
    IUnknown* ControllingUnknown() { return outer_ ? outer_ : &inner_; }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Hooks; a class hides them with its own (public) versions.
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    HRESULT QueryInterfaceMore(REFIID, void**) { return E_NOINTERFACE; }

  protected:
    ComObject() {
        if constexpr (Derived::kCountsInModule) ThisModule().Lock();
    }
    virtual ~ComObject() {
        if constexpr (Derived::kCountsInModule) ThisModule().Unlock();
    }

  private:
    // The non-delegating IUnknown that owns the reference count.
    struct Inner final : IUnknown {
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            ComObject* self = Owner();
            Derived* derived = static_cast<Derived*>(self);
            void* found = nullptr;
            ((found = found ? found : Match<Interfaces>(derived, riid)), ...);
            if (!found) {
                HRESULT hr = derived->QueryInterfaceMore(riid, ppv);
                if (FAILED(hr)) *ppv = nullptr;
                return hr;
            }
            *ppv = found;
            self->AddRef();  // through the controlling unknown
            return S_OK;
        }
        ULONG AddRef() override { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Release() override {
            ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0) {
                ComObject* self = Owner();
                refs.store(1);  // keeps a Release inside FinalRelease from destroying again
                static_cast<Derived*>(self)->FinalRelease();
                delete static_cast<Derived*>(self);
            }
            return left;
        }
        explicit Inner(ComObject* owner) : owner(owner) {}
        ComObject* Owner() { return owner; }
        ComObject* const owner;
        std::atomic<ULONG> refs{1};
    };

    template <class I>
    static void* Match(Derived* obj, REFIID riid) {
        if (riid == IidOf<I>()) return static_cast<I*>(obj);
        if constexpr (std::is_base_of_v<IDispatch, I>) {
            if (riid == IID_IDispatch) return static_cast<IDispatch*>(static_cast<I*>(obj));
        }
        return nullptr;
    }

    template <class... Args>
    static Derived* New(Args&&... args) {
        // No exception leaves the object model: a constructor that throws makes no object.
        return GuardResult([&] { return new (std::nothrow) Derived(std::forward<Args>(args)...); },
                           nullptr, nullptr);
    }

    Inner inner_{this};
    IUnknown* outer_ = nullptr;
};

// A class factory for T (a ComObject): CreateInstance calls T::Create, LockServer counts in the
// library's ModuleCounter. The factory itself does not keep the library loaded.
template <class T>
class __attribute__((visibility("hidden"))) ClassFactory
    : public ComObject<ClassFactory<T>, IClassFactory> {
  public:
    static constexpr bool kCountsInModule = false;

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
        return T::Create(pUnkOuter, riid, ppvObject);
    }
    HRESULT LockServer(BOOL fLock) override {
        if (fLock)
            ThisModule().Lock();
        else
            ThisModule().Unlock();
        return S_OK;
    }
};

// What DllGetClassObject answers for the class T.
template <class T>
HRESULT GetClassObject(REFIID riid, void** ppv) {
    return ClassFactory<T>::Create(nullptr, riid, ppv);
}

}  // namespace automation
