// Dispatch by type library: a class implements its dual interface in plain C++ and binds the
// members to the library description once; late-bound calls (GetIDsOfNames, Invoke) are then served
// from the description, with argument coercion, optional arguments and by-reference arguments.
//
//     struct IMessage : IDispatch {
//         virtual HRESULT Open(BSTR EmailFile, VARIANT_BOOL* pResult) = 0;
//         virtual HRESULT get_Date(DATE* p) = 0;
//         virtual HRESULT put_Date(DATE v) = 0;
//     };
//     AUTOMATION_INTERFACE_IID(IMessage, {...});
//
//     AUTOMATION_DISPATCH_MAP(IMessage){
//         {1, INVOKE_FUNC, &IMessage::Open},
//         {5, INVOKE_PROPERTYGET, &IMessage::get_Date},
//         {5, INVOKE_PROPERTYPUT, &IMessage::put_Date},
//     };
//
//     HRESULT LoadOrvelaTypeLib(ITypeLib** out);   // the library's hook: registered or embedded
//     class Message : public automation::ComObject<
//                         Message, automation::DispatchImpl<IMessage, &LoadOrvelaTypeLib>> { ... };
//
// The C++ parameters of a member are, in order, the parameters of the description, the [retval]
// one last. Types: BSTR, VARIANT_BOOL or SHORT (int16_t), LONG, ULONG (also OLE_COLOR), BYTE,
// FLOAT, DOUBLE or DATE (double), CY, VARIANT, IDispatch*, IUnknown*, a 32-bit C++ enum for an
// enumeration of the library, and pointers to these for out and by-reference parameters;
// an out parameter of an interface type of the library may be that interface's double pointer.
//
// Invoke follows the automation conventions:
//  - DISPATCH_METHOD and/or DISPATCH_PROPERTYGET pick a method or a property get (a caller may set
//    both), DISPATCH_PROPERTYPUT / PUTREF a put, whose value comes as the named argument
//    DISPID_PROPERTYPUT (or simply as the last positional argument).
//  - Positional arguments come last-first in rgvarg; named arguments name parameter positions.
//  - Each argument is coerced to the declared type (VariantChangeType); a failure returns
//    DISP_E_TYPEMISMATCH (DISP_E_OVERFLOW for a value out of range) with *puArgErr = the
//    argument's index in rgvarg. A value of the declared type passes unchanged (a VARIANT_BOOL of 1
//    arrives as 1). A negative LONG passed for a ULONG/OLE_COLOR keeps its bits.
//  - By-reference arguments (VT_BYREF) are read through; by-reference parameters are written back
//    into the caller's VT_BYREF variable after a successful call, coerced to the caller's type.
//  - An optional argument that is left out, or passed as "missing" (VT_ERROR DISP_E_PARAMNOTFOUND),
//    takes its default from the description; without one a VARIANT parameter receives "missing"
//    and any other the zero value of its type.
//  - Too many arguments: DISP_E_BADPARAMCOUNT; too few positional ones: DISP_E_BADPARAMCOUNT; a
//    required one missing among named ones: DISP_E_PARAMNOTOPTIONAL; an unknown named position:
//    DISP_E_PARAMNOTFOUND.
//  - The [retval] value becomes *pVarResult (a null BSTR result is VT_BSTR holding null, which
//    reads as empty). *pVarResult is initialised on entry, so it must not hold a value.
//  - The member's own failure status is returned as it is, never wrapped as DISP_E_EXCEPTION: the
//    components report failures as status codes. When pExcepInfo is given it is cleared and its
//    scode set to that status.
//  - No C++ exception leaves Invoke: an allocation failure is E_OUTOFMEMORY, anything else
//    E_UNEXPECTED.
// A member whose binding does not match the description (see Dispatcher::Mismatches) answers
// DISP_E_MEMBERNOTFOUND, as does a dispatch id that the description lacks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/comptr.h"
#include "automation/guard.h"
#include "automation/oleauto.h"
#include "automation/typelib.h"
#include "automation/unknwn.h"

namespace automation {

// ---- binding C++ members ---------------------------------------------------------------------

// How a C++ parameter receives its value. Before the call every parameter has a slot, a VARIANT
// of the parameter's declared type; the parameter is read from the slot (by value) or points
// into it (by reference).
namespace dispatch_detail {

template <class T, class = void>
struct Arg {
    static_assert(sizeof(T) == 0, "this C++ parameter type cannot be bound to a dispatch member");
};

// By value: which declared types it accepts, and how it is read.
#define AUTOMATION_DISPATCH_ARG(Type, Field, Name, ...)         \
    template <>                                                 \
    struct Arg<Type> {                                          \
        static constexpr const char* kName = Name;              \
        static bool Accepts(VARTYPE vt, bool by_ref) {          \
            if (by_ref) return false;                           \
            for (VARTYPE ok : {__VA_ARGS__})                    \
                if (vt == ok) return true;                      \
            return false;                                       \
        }                                                       \
        static Type Get(VARIANT& slot) { return slot.Field; }   \
    };                                                          \
    template <>                                                 \
    struct Arg<Type*> {                                         \
        static constexpr const char* kName = Name "*";          \
        static bool Accepts(VARTYPE vt, bool by_ref) {          \
            return by_ref && Arg<Type>::Accepts(vt, false);     \
        }                                                       \
        static Type* Get(VARIANT& slot) { return &slot.Field; } \
    }

AUTOMATION_DISPATCH_ARG(LONG, lVal, "LONG", VT_I4);
AUTOMATION_DISPATCH_ARG(ULONG, ulVal, "ULONG", VT_UI4);
AUTOMATION_DISPATCH_ARG(SHORT, iVal, "SHORT/VARIANT_BOOL", VT_I2, VT_BOOL);
AUTOMATION_DISPATCH_ARG(BYTE, bVal, "BYTE", VT_UI1);
AUTOMATION_DISPATCH_ARG(FLOAT, fltVal, "FLOAT", VT_R4);
AUTOMATION_DISPATCH_ARG(DOUBLE, dblVal, "DOUBLE/DATE", VT_R8, VT_DATE);
AUTOMATION_DISPATCH_ARG(CY, cyVal, "CY", VT_CY);
AUTOMATION_DISPATCH_ARG(BSTR, bstrVal, "BSTR", VT_BSTR);
AUTOMATION_DISPATCH_ARG(IDispatch*, pdispVal, "IDispatch*", VT_DISPATCH);
AUTOMATION_DISPATCH_ARG(IUnknown*, punkVal, "IUnknown*", VT_UNKNOWN);
#undef AUTOMATION_DISPATCH_ARG

template <>
struct Arg<VARIANT> {
    static constexpr const char* kName = "VARIANT";
    static bool Accepts(VARTYPE vt, bool by_ref) { return !by_ref && vt == VT_VARIANT; }
    // The callee sees the value without owning it, as with any in-parameter.
    static VARIANT Get(VARIANT& slot) { return slot; }
};

template <>
struct Arg<VARIANT*> {
    static constexpr const char* kName = "VARIANT*";
    static bool Accepts(VARTYPE vt, bool by_ref) { return by_ref && vt == VT_VARIANT; }
    static VARIANT* Get(VARIANT& slot) { return &slot; }
};

// An enumeration of the library, as a 32-bit C++ enum.
template <class E>
struct Arg<E, std::enable_if_t<std::is_enum_v<E>>> {
    static_assert(sizeof(E) == sizeof(LONG), "an enumeration is bound as a 32-bit enum");
    static constexpr const char* kName = "enum";
    static bool Accepts(VARTYPE vt, bool by_ref) { return !by_ref && vt == VT_I4; }
    static E Get(VARIANT& slot) { return static_cast<E>(slot.lVal); }
};

template <class E>
struct Arg<E*, std::enable_if_t<std::is_enum_v<E>>> {
    static_assert(sizeof(E) == sizeof(LONG), "an enumeration is bound as a 32-bit enum");
    static constexpr const char* kName = "enum*";
    static bool Accepts(VARTYPE vt, bool by_ref) { return by_ref && vt == VT_I4; }
    static E* Get(VARIANT& slot) { return reinterpret_cast<E*>(&slot.lVal); }
};

// An interface of the library handed out through an out parameter (IAttachment** and the like):
// it derives from IDispatch along a single line, so its pointer is the IDispatch pointer.
template <class I>
struct Arg<I**,
           std::enable_if_t<std::is_base_of_v<IDispatch, I> && !std::is_same_v<I, IDispatch>>> {
    static constexpr const char* kName = "interface**";
    static bool Accepts(VARTYPE vt, bool by_ref) { return by_ref && vt == VT_DISPATCH; }
    static I** Get(VARIANT& slot) { return reinterpret_cast<I**>(&slot.pdispVal); }
};

template <class I, class... A, size_t... N>
HRESULT Call(I* self, HRESULT (I::*f)(A...), VARIANT* slots, std::index_sequence<N...>) {
    return (self->*f)(Arg<std::remove_cv_t<A>>::Get(slots[N])...);
}

}  // namespace dispatch_detail

// One C++ parameter's shape, for checking a binding against the description.
struct BoundParam {
    bool (*accepts)(VARTYPE vt, bool by_ref);
    const char* cpp_name;
};

// One member bound to a dispatch id and invoke kind, with its C++ parameter types erased.
struct BoundMember {
    DISPID dispid = DISPID_UNKNOWN;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<BoundParam> params;
    // Calls the member on `self` (the interface pointer) with one prepared slot per parameter.
    std::function<HRESULT(void* self, VARIANT* slots)> call;
};

// One line of a dispatch map: {dispid, invoke kind, &Interface::Member}.
template <class Interface>
struct Binding {
    BoundMember member;

    template <class C, class... A>
    Binding(DISPID dispid, INVOKEKIND kind, HRESULT (C::*pmf)(A...)) {
        static_assert(std::is_base_of_v<C, Interface>, "the member belongs to another interface");
        HRESULT (Interface::*f)(A...) = pmf;
        member.dispid = dispid;
        member.kind = kind;
        member.params = {BoundParam{&dispatch_detail::Arg<std::remove_cv_t<A>>::Accepts,
                                    dispatch_detail::Arg<std::remove_cv_t<A>>::kName}...};
        member.call = [f](void* self, VARIANT* slots) {
            return dispatch_detail::Call(static_cast<Interface*>(self), f, slots,
                                         std::index_sequence_for<A...>{});
        };
    }
};

template <class Interface>
struct DispatchTable {
    std::vector<BoundMember> members;
    DispatchTable(std::initializer_list<Binding<Interface>> bindings) {
        for (const Binding<Interface>& b : bindings) members.push_back(b.member);
    }
};

// Specialised by AUTOMATION_DISPATCH_MAP: the binding table of an interface.
template <class Interface>
struct dispatch_map;

}  // namespace automation

// Declares the binding table of an interface (at global scope); the braced list of
// {dispid, invoke kind, &Interface::Member} follows.
#define AUTOMATION_DISPATCH_MAP(Interface)                       \
    template <>                                                  \
    struct automation::dispatch_map<Interface> {                 \
        static const automation::DispatchTable<Interface> table; \
    };                                                           \
    inline const automation::DispatchTable<Interface> automation::dispatch_map<Interface>::table =

namespace automation {

// ---- the dispatcher --------------------------------------------------------------------------

// Serves GetIDsOfNames and Invoke for one interface from its type info and its bound members.
class Dispatcher {
  public:
    // Reads the type info (the interface's dispatch view) and checks the members against it. The
    // result is usable even when some members do not match: they answer DISP_E_MEMBERNOTFOUND.
    static HRESULT Create(ITypeInfo* info, const std::vector<BoundMember>& members,
                          std::shared_ptr<const Dispatcher>* out);

    // Every disagreement between the binding and the description, one readable line each: a
    // dispatch id bound but not described, described but not bound, bound twice, a parameter count
    // or type that differs. Empty when the binding is right.
    const std::vector<std::string>& Mismatches() const { return mismatches_; }

    ITypeInfo* TypeInfo() const { return info_.get(); }
    const TypeView& View() const { return view_; }

    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT cNames, DISPID* ids) const;
    HRESULT Invoke(void* self, DISPID dispid, REFIID riid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* arg_err) const;

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    ~Dispatcher();

  private:
    Dispatcher() = default;
    struct Entry {
        const MemberView* member;
        const BoundMember* bound;  // null when not bound or not matching
    };
    HRESULT InvokeEntry(const Entry& e, void* self, DISPPARAMS* params, VARIANT* result,
                        UINT* arg_err, bool* member_failed) const;

    ComPtr<ITypeInfo> info_;
    TypeView view_;
    std::vector<BoundMember> members_;
    std::vector<Entry> entries_;
    std::vector<std::string> mismatches_;
};

// The checks of Dispatcher::Mismatches for an interface's dispatch map against a type info.
template <class Interface>
std::vector<std::string> CheckDispatchBinding(ITypeInfo* info) {
    std::shared_ptr<const Dispatcher> d;
    HRESULT hr = Dispatcher::Create(info, dispatch_map<Interface>::table.members, &d);
    if (FAILED(hr)) return {"the type info cannot be read"};
    return d->Mismatches();
}

// The IDispatch half of a dual interface, served from the interface's dispatch map and the type
// info that LoadTypeLib (the server library's hook) provides; the type info is loaded and the
// binding checked on first use, once per process. List it in ComObject in place of the interface.
// Hidden like ComObject: each server library keeps its own cached dispatcher.
template <class Interface, HRESULT (*LoadTypeLib)(ITypeLib**)>
class __attribute__((visibility("hidden"))) DispatchImpl : public Interface {
  public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0) return DISP_E_BADINDEX;
        std::shared_ptr<const Dispatcher> d;
        HRESULT hr = GetDispatcher(&d);
        if (FAILED(hr)) return hr;
        *ppTInfo = d->TypeInfo();
        (*ppTInfo)->AddRef();
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                          DISPID* rgDispId) override {
        std::shared_ptr<const Dispatcher> d;
        HRESULT hr = GetDispatcher(&d);
        if (FAILED(hr)) return hr;
        return d->GetIDsOfNames(riid, rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
        if (pVarResult) VariantInit(pVarResult);
        std::shared_ptr<const Dispatcher> d;
        HRESULT hr = GetDispatcher(&d);
        if (FAILED(hr)) return hr;
        return d->Invoke(static_cast<Interface*>(this), dispIdMember, riid, wFlags, pDispParams,
                         pVarResult, pExcepInfo, puArgErr);
    }

    // The dispatcher of Interface, loading the type library on first use. A failure to load is
    // not remembered: the library may be registered later.
    static HRESULT GetDispatcher(std::shared_ptr<const Dispatcher>* out) {
        static std::mutex mutex;
        static std::shared_ptr<const Dispatcher> cached;
        return GuardStatus([&]() -> HRESULT {
            std::lock_guard<std::mutex> lock(mutex);
            if (!cached) {
                ComPtr<ITypeLib> lib;
                HRESULT hr = LoadTypeLib(&lib);
                if (FAILED(hr)) return hr;
                if (!lib) return E_UNEXPECTED;
                ComPtr<ITypeInfo> info;
                hr = lib->GetTypeInfoOfGuid(IidOf<Interface>(), &info);
                if (FAILED(hr)) return hr;
                hr =
                    Dispatcher::Create(info.get(), dispatch_map<Interface>::table.members, &cached);
                if (FAILED(hr)) return hr;
            }
            *out = cached;
            return S_OK;
        });
    }

  protected:
    DispatchImpl() = default;
    ~DispatchImpl() = default;
};

}  // namespace automation

// ComObject asks each listed interface for its IID: a DispatchImpl answers for its interface.
template <class Interface, HRESULT (*LoadTypeLib)(ITypeLib**)>
struct automation::iid_of<automation::DispatchImpl<Interface, LoadTypeLib>> {
    static constexpr IID value = automation::iid_of<Interface>::value;
};

namespace automation {

// ---- calling an IDispatch: events and outside controls ---------------------------------------

// Calls `target` by dispatch id with the arguments in their natural order (first argument first);
// arguments passed by reference (VT_BYREF, see ByRef) point into the caller's variables, so the
// handler's changes are there when the call returns. With DISPATCH_PROPERTYPUT/PUTREF the last
// argument is the value, passed as the named argument DISPID_PROPERTYPUT. The arguments stay the
// caller's. *result (when given) is cleared first and receives the result.
HRESULT InvokeByDispid(IDispatch* target, DISPID dispid, std::span<VARIANT> argsInOrder,
                       VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);
// The same by member name, resolved with GetIDsOfNames.
HRESULT InvokeByName(IDispatch* target, std::u16string_view name, std::span<VARIANT> argsInOrder,
                     VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD);

// Writes `value` into the variable that the VT_BYREF argument `arg` points to, converted to that
// variable's type as a dispatch call converts its arguments; a VARIANT variable takes the value as
// it is, and a by-reference VARIANT in it is followed. *value is left empty when its content moved
// into the variable. E_INVALIDARG when `arg` is not by reference; DISP_E_TYPEMISMATCH (or
// DISP_E_OVERFLOW) when the value does not convert, the variable then unchanged.
HRESULT StoreByRef(VARIANT* arg, VARIANT* value);

// By-reference arguments pointing at the caller's variables (which keep ownership).
VARIANT ByRef(SHORT* p);  // VT_I2 (use ByRefBool for a VARIANT_BOOL)
VARIANT ByRefBool(VARIANT_BOOL* p);
VARIANT ByRef(LONG* p);
VARIANT ByRef(ULONG* p);
VARIANT ByRef(BYTE* p);
VARIANT ByRef(FLOAT* p);
VARIANT ByRef(DOUBLE* p);  // VT_R8 (use ByRefDate for a DATE)
VARIANT ByRefDate(DATE* p);
VARIANT ByRef(BSTR* p);
VARIANT ByRef(VARIANT* p);
VARIANT ByRef(IDispatch** p);

}  // namespace automation
