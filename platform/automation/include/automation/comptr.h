// ComPtr<T>: owns one reference to an interface. Interfaces are given their IID through the
// trait automation::iid_of<T>, which AUTOMATION_INTERFACE_IID specialises:
//
//     struct IMessage : IDispatch { ... };
//     AUTOMATION_INTERFACE_IID(IMessage, {0x12345678, 0x9ABC, 0xDEF0, {0x01, ..., 0xEF}});
//
// (at global scope, after the interface is declared).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "automation/unknwn.h"

namespace automation {

template <class T>
struct iid_of;  // specialised for each interface

template <class T>
constexpr const IID& IidOf() {
    return iid_of<T>::value;
}

}  // namespace automation

#define AUTOMATION_INTERFACE_IID(Interface, ...)  \
    template <>                                   \
    struct automation::iid_of<Interface> {        \
        static constexpr IID value = __VA_ARGS__; \
    }

AUTOMATION_INTERFACE_IID(IUnknown, IID_IUnknown);
AUTOMATION_INTERFACE_IID(IDispatch, IID_IDispatch);
AUTOMATION_INTERFACE_IID(IClassFactory, IID_IClassFactory);
AUTOMATION_INTERFACE_IID(ISupportErrorInfo, IID_ISupportErrorInfo);

namespace automation {

template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference (AddRef); use Attach to adopt one.
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Adopts a reference without AddRef.
    void Attach(T* p) {
        Reset();
        p_ = p;
    }
    // Gives up the reference without Release.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

    // For out-parameters: releases what is held and hands out the slot to fill.
    T** operator&() {
        Reset();
        return &p_;
    }
    void** ReleaseAndGetVoidAddress() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }

    // A new reference for an out-parameter.
    HRESULT CopyTo(T** out) const {
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    // QueryInterface for U.
    template <class U>
    HRESULT As(ComPtr<U>* out) const {
        if (!out) return E_POINTER;
        if (!p_) {
            out->Reset();
            return E_POINTER;
        }
        return p_->QueryInterface(IidOf<U>(), out->ReleaseAndGetVoidAddress());
    }
    // QueryInterface for U; null when the object does not have it.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> out;
        As(std::addressof(out));
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

// Whether two interface pointers belong to the same object (their IUnknown is the same).
inline bool IsSameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ua, ub;
    if (FAILED(a->QueryInterface(IID_IUnknown, ua.ReleaseAndGetVoidAddress())) ||
        FAILED(b->QueryInterface(IID_IUnknown, ub.ReleaseAndGetVoidAddress())))
        return false;
    return ua.get() == ub.get();
}

}  // namespace automation
