// Late-bound calls served from a type library description: argument placement, coercion,
// defaults, by-reference write-back and results.
#include "automation/dispatch.h"

#include <cstring>
#include <limits>

#include "typelib_model.h"

namespace automation {
namespace {

// Checks a table of C++ members against a type description and runs late-bound calls through those
// that match. Dispatcher::Create pairs bound members with described ones and records disagreements
// as text. Invoke picks a member by id and kind, and InvokeEntry turns the caller's arguments into
// one VARIANT slot per C++ parameter, calls the member, stores by-reference slots back and moves
// the result out. A slot owns its value until it is moved, so a move is followed by VariantInit on
// the source. The free functions InvokeByDispid, InvokeByName and ByRef serve the calling side.
std::string TypeName(VARTYPE vt, bool by_ref) {
    const char* base = "?";
    switch (vt) {
        case VT_BSTR:
            base = "BSTR";
            break;
        case VT_BOOL:
            base = "VARIANT_BOOL";
            break;
        case VT_I4:
            base = "LONG";
            break;
        case VT_UI4:
            base = "ULONG";
            break;
        case VT_I2:
            base = "SHORT";
            break;
        case VT_UI1:
            base = "BYTE";
            break;
        case VT_R4:
            base = "FLOAT";
            break;
        case VT_R8:
            base = "DOUBLE";
            break;
        case VT_DATE:
            base = "DATE";
            break;
        case VT_CY:
            base = "CY";
            break;
        case VT_VARIANT:
            base = "VARIANT";
            break;
        case VT_DISPATCH:
            base = "IDispatch*";
            break;
        case VT_UNKNOWN:
            base = "IUnknown*";
            break;
        // Types without a name here show their number, so a by-reference VT_I8 reads "VT 20*".
        default:
            return "VT " + std::to_string(vt) + (by_ref ? "*" : "");
    }
    return std::string(base) + (by_ref ? "*" : "");
}

// The kind is part of the text because a property's get and put can share both name and dispid.
std::string Describe(const MemberView& m) {
    return m.name + " (dispid " + std::to_string(m.dispid) + ", " + tlb::KindName(m.kind) + ")";
}

// The slots of one call: cleared whatever way the call ends.
struct Slots {
    std::vector<VARIANT> v;
    explicit Slots(size_t n) : v(n) {
        for (VARIANT& s : v) VariantInit(&s);
    }
    // Code that moves a value out of a slot must reset that slot with VariantInit, or the value is
    // released a second time here.
    ~Slots() {
        for (VARIANT& s : v) VariantClear(&s);
    }
};

// Sets an empty slot to the zero value of a type (VT_EMPTY for a VARIANT).
void ZeroOf(VARTYPE vt, VARIANT* slot) {
    // Overwrites without releasing, so the slot must own nothing. All-zero bytes give a number 0,
    // a BSTR or interface pointer null.
    std::memset(slot, 0, sizeof *slot);
    slot->vt = vt == VT_VARIANT ? VARTYPE{VT_EMPTY} : vt;
}

// Must stay in step with SignedValue, which has a way to read each type listed here. VT_I8 is not
// listed, so Coerce leaves 64-bit values to VariantChangeType.
bool IsSignedInteger(VARTYPE vt) {
    return vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_INT;
}

// Call only when IsSignedInteger holds: any type without a case of its own is read as a LONG.
LONGLONG SignedValue(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1:
            return v.cVal;
        case VT_I2:
            return v.iVal;
        case VT_INT:
            return v.intVal;
        default:
            return v.lVal;
    }
}

// Converts src (not by reference) to vt into the empty dest. A value of the type is copied as it
// is; a negative signed integer for an unsigned 32-bit type (a colour) keeps its bits, and an
// unsigned 32-bit value above the LONG range does likewise for a LONG.
HRESULT Coerce(const VARIANT& src, VARTYPE vt, VARIANT* dest) {
    if (src.vt == vt) return VariantCopy(dest, &src);
    if (vt == VT_UI4 && IsSignedInteger(src.vt) && SignedValue(src) < 0) {
        dest->vt = VT_UI4;
        // The value is sign-extended to 32 bits first and then reinterpreted: a SHORT of -1
        // becomes LONG -1 and then ULONG 0xFFFFFFFF.
        dest->ulVal = static_cast<ULONG>(static_cast<LONG>(SignedValue(src)));
        return S_OK;
    }
    if (vt == VT_I4 && src.vt == VT_UI4) {
        dest->vt = VT_I4;
        // The same bits read as signed: 0xFFFFFFFE becomes -2, while values up to 0x7FFFFFFF keep
        // their number.
        dest->lVal = static_cast<LONG>(src.ulVal);
        return S_OK;
    }
    return VariantChangeType(dest, &src, 0, vt);
}

// The value a caller's argument stands for, read through VT_BYREF VARIANTs.
const VARIANT* ReadThrough(const VARIANT* arg) {
    int depth = 0;
    while (arg && arg->vt == (VT_BYREF | VT_VARIANT)) {
        if (++depth > 8) return nullptr;  // a chain this long is a loop
        arg = arg->pvarVal;
    }
    return arg;
}

// A caller leaves out an optional argument by passing this error code as its value, either
// directly or by reference. Any other VT_ERROR value is an ordinary argument.
bool IsMissing(const VARIANT& v) {
    if (v.vt == VT_ERROR) return v.scode == DISP_E_PARAMNOTFOUND;
    if (v.vt == (VT_BYREF | VT_ERROR)) return v.pscode && *v.pscode == DISP_E_PARAMNOTFOUND;
    return false;
}

// Writes a parameter's value after the call into the caller's VT_BYREF argument, converted to
// the caller's type. The slot is left empty when its value moved.
HRESULT StoreThrough(VARIANT* arg, VARIANT* slot, int depth) {
    // The pointer members of a VARIANT share one union, so testing byref covers whichever typed
    // pointer is used below. The depth limit ends a chain of VARIANTs that refer to each other.
    if (!arg->byref || depth > 8) return DISP_E_TYPEMISMATCH;
    VARTYPE target = arg->vt & ~VT_BYREF;
    if (target == VT_VARIANT) {
        VARIANT* dest = arg->pvarVal;
        // The caller's VARIANT is itself a reference, so the value goes to what it points at. A
        // VT_BYREF VARIANT holding VT_BYREF | VT_I4 gets its LONG written, and the inner VARIANT
        // stays a reference.
        if (dest->vt & VT_BYREF) return StoreThrough(dest, slot, depth + 1);
        // A plain VARIANT can hold any type, so the slot moves in without conversion once the old
        // content is released.
        VariantClear(dest);
        *dest = *slot;
        VariantInit(slot);
        return S_OK;
    }
    VARIANT conv;
    VariantInit(&conv);
    // When the types agree the value is moved, so a string changes hands without a new allocation.
    // Emptying the slot keeps its owner from freeing it again.
    if (slot->vt == target) {
        conv = *slot;
        VariantInit(slot);
    } else {
        // Conversion happens before the caller's variable is touched, so a failure leaves both
        // that variable and the slot as they were.
        HRESULT hr = Coerce(*slot, target, &conv);
        if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    }
    switch (target) {
        case VT_I1:
            *arg->pcVal = conv.cVal;
            break;
        case VT_UI1:
            *arg->pbVal = conv.bVal;
            break;
        case VT_I2:
            *arg->piVal = conv.iVal;
            break;
        case VT_UI2:
            *arg->puiVal = conv.uiVal;
            break;
        case VT_BOOL:
            *arg->pboolVal = conv.boolVal;
            break;
        case VT_I4:
            *arg->plVal = conv.lVal;
            break;
        case VT_UI4:
            *arg->pulVal = conv.ulVal;
            break;
        case VT_INT:
            *arg->pintVal = conv.intVal;
            break;
        case VT_UINT:
            *arg->puintVal = conv.uintVal;
            break;
        case VT_I8:
            *arg->pllVal = conv.llVal;
            break;
        case VT_UI8:
            *arg->pullVal = conv.ullVal;
            break;
        case VT_R4:
            *arg->pfltVal = conv.fltVal;
            break;
        case VT_R8:
            *arg->pdblVal = conv.dblVal;
            break;
        case VT_DATE:
            *arg->pdate = conv.date;
            break;
        case VT_CY:
            *arg->pcyVal = conv.cyVal;
            break;
        case VT_ERROR:
            *arg->pscode = conv.scode;
            break;
        case VT_BSTR:
            // The caller's old string is freed before the new one replaces it, so the variable
            // must hold null or a valid BSTR when the call is made.
            SysFreeString(*arg->pbstrVal);
            *arg->pbstrVal = conv.bstrVal;
            // The string now belongs to the caller. Without this reset the VariantClear at the end
            // would free it.
            VariantInit(&conv);
            break;
        case VT_DISPATCH:
            // The caller's old reference is given up and the one held by conv takes its place, so
            // no AddRef is needed.
            if (*arg->ppdispVal) (*arg->ppdispVal)->Release();
            *arg->ppdispVal = conv.pdispVal;
            VariantInit(&conv);
            break;
        case VT_UNKNOWN:
            if (*arg->ppunkVal) (*arg->ppunkVal)->Release();
            *arg->ppunkVal = conv.punkVal;
            VariantInit(&conv);
            break;
        default:
            // The target type has no case above: the caller's variable is not written, and the
            // converted value is released here.
            VariantClear(&conv);
            return DISP_E_TYPEMISMATCH;
    }
    VariantClear(&conv);
    return S_OK;
}

}  // namespace

// On success value may be left empty, because its content can move to the caller. An argument that
// is not by reference is refused with E_INVALIDARG before anything is changed.
HRESULT StoreByRef(VARIANT* arg, VARIANT* value) {
    if (!arg || !value || !(arg->vt & VT_BYREF)) return E_INVALIDARG;
    return StoreThrough(arg, value, 0);
}

Dispatcher::~Dispatcher() = default;

// Disagreements between description and binding don't make this fail: they are collected in
// mismatches_, and the members concerned stay without a binding, so Invoke can't reach them.
// Failures are returned for null arguments, a type that can't be described and a type with no
// dispatch view.
HRESULT Dispatcher::Create(ITypeInfo* info, const std::vector<BoundMember>& members,
                           std::shared_ptr<const Dispatcher>* out) {
    if (!info || !out) return E_INVALIDARG;
    return GuardStatus([&]() -> HRESULT {
        std::shared_ptr<Dispatcher> d(new Dispatcher);
        d->info_ = info;
        HRESULT hr = DescribeType(info, &d->view_);
        if (FAILED(hr)) return hr;
        if (d->view_.kind == TKIND_INTERFACE && (d->view_.flags & TYPEFLAG_FDUAL)) {
            // The function-table view of a dual interface: dispatch works on its dispatch view.
            HREFTYPE ref = 0;
            ComPtr<ITypeInfo> dispatch_view;
            // Index -1 asks a dual interface for the reference to its other view, here the
            // dispatch one.
            hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
            if (SUCCEEDED(hr)) hr = info->GetRefTypeInfo(ref, &dispatch_view);
            if (SUCCEEDED(hr)) hr = DescribeType(dispatch_view.get(), &d->view_);
            if (FAILED(hr)) return hr;
            // info_ must follow view_ to the dispatch view, since GetIDsOfNames resolves names
            // through info_ and Invoke looks the ids up in entries built from view_.
            d->info_ = dispatch_view;
        }
        if (d->view_.kind != TKIND_DISPATCH) return TYPE_E_WRONGTYPEKIND;
        d->members_ = members;
        // Entries point into view_.members, and later into members_, so neither vector may change
        // once this step has begun.
        for (const MemberView& m : d->view_.members) d->entries_.push_back({&m, nullptr});
        // Marks entries already reported, so that the last loop doesn't also list them as not
        // bound.
        std::vector<bool> faulty(d->entries_.size(), false);
        const std::string iface = d->view_.name;
        for (const BoundMember& b : d->members_) {
            // The size of the list stands for "not found". Both dispid and kind must agree, which
            // keeps the get and the put of one property apart.
            size_t found = d->entries_.size();
            for (size_t i = 0; i < d->entries_.size(); ++i)
                if (d->entries_[i].member->dispid == b.dispid &&
                    d->entries_[i].member->kind == b.kind)
                    found = i;
            if (found == d->entries_.size()) {
                d->mismatches_.push_back(iface + ": dispid " + std::to_string(b.dispid) + " (" +
                                         tlb::KindName(b.kind) + ") is bound but not described");
                continue;
            }
            Entry& e = d->entries_[found];
            const MemberView& m = *e.member;
            std::string where = iface + "." + Describe(m);
            // A second binding makes it unclear which one is meant, so the first is withdrawn too.
            // The faulty mark keeps a third one from being accepted after that.
            if (e.bound || faulty[found]) {
                d->mismatches_.push_back(where + " is bound twice");
                faulty[found] = true;
                e.bound = nullptr;
                continue;
            }
            bool has_result = m.result_vt != VT_VOID;
            // The C++ side takes the result as one more, last parameter: two described parameters
            // and a LONG result need three bound ones.
            size_t described = m.params.size() + (has_result ? 1 : 0);
            if (b.params.size() != described) {
                d->mismatches_.push_back(where + ": described with " + std::to_string(described) +
                                         " parameters (the retval included), bound with " +
                                         std::to_string(b.params.size()));
                faulty[found] = true;
                continue;
            }
            bool ok = true;
            for (size_t i = 0; i < described; ++i) {
                bool is_result = i == m.params.size();
                VARTYPE vt = is_result ? m.result_vt : m.params[i].vt;
                // The result is handed back through a pointer, so it is checked as a by-reference
                // type.
                bool by_ref = is_result ? true : m.params[i].by_ref;
                if (!b.params[i].accepts(vt, by_ref)) {
                    std::string name = is_result ? "the retval" : m.params[i].name;
                    d->mismatches_.push_back(where + ": parameter " + std::to_string(i + 1) + " (" +
                                             name + ") is " + TypeName(vt, by_ref) +
                                             " in the description but " + b.params[i].cpp_name +
                                             " in C++");
                    // The loop goes on after a mismatch, so that one run reports each wrong
                    // parameter of the member.
                    ok = false;
                }
            }
            if (!ok) {
                faulty[found] = true;
                continue;
            }
            // Points into the dispatcher's own copy of the table, not the caller's vector, and so
            // lives as long as the dispatcher.
            e.bound = &b;
        }
        for (size_t i = 0; i < d->entries_.size(); ++i)
            if (!d->entries_[i].bound && !faulty[i])
                d->mismatches_.push_back(iface + "." + Describe(*d->entries_[i].member) +
                                         " is described but not bound");
        *out = std::move(d);
        return S_OK;
    });
}

HRESULT Dispatcher::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT cNames, DISPID* ids) const {
    if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || cNames == 0) return E_INVALIDARG;
    // Each name is checked before the type library sees the array, so a null entry fails the whole
    // request.
    for (UINT i = 0; i < cNames; ++i)
        if (!names[i]) return E_INVALIDARG;
    return info_->GetIDsOfNames(names, cNames, ids);
}

// The outputs are reset before the arguments are checked, so a call refused for bad DISPPARAMS
// still leaves an empty result and a zeroed excepInfo. The result is initialised, not cleared:
// anything it owned before is not released.
HRESULT Dispatcher::Invoke(void* self, DISPID dispid, REFIID riid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, UINT* arg_err) const {
    return GuardStatus([&]() -> HRESULT {
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        if (result) VariantInit(result);
        if (excepInfo) std::memset(excepInfo, 0, sizeof *excepInfo);
        // Stands in for null params, so a call without arguments takes the same path as the rest.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        if (!params) params = &none;
        if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
            (params->cNamedArgs && !params->rgdispidNamedArgs))
            return E_INVALIDARG;

        // The member of that id whose kind the flags ask for; a put may use a putref and back.
        const Entry* found = nullptr;
        // Flags may combine kinds: a caller that can't tell a method from a property read passes
        // DISPATCH_METHOD | DISPATCH_PROPERTYGET, and the first entry of either kind is taken.
        for (const Entry& e : entries_)
            if (!found && e.member->dispid == dispid && (e.member->kind & flags)) found = &e;
        if (!found && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
            for (const Entry& e : entries_)
                if (!found && e.member->dispid == dispid &&
                    (e.member->kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)))
                    found = &e;
        }
        // A member that is described but was found faulty in Create is answered as if it did not
        // exist.
        if (!found || !found->bound) return DISP_E_MEMBERNOTFOUND;

        bool member_failed = false;
        HRESULT hr = InvokeEntry(*found, self, params, result, arg_err, &member_failed);
        // Only a failure returned by the member itself is noted here; for argument errors
        // excepInfo stays zeroed.
        if (member_failed && excepInfo) excepInfo->scode = hr;
        return hr;
    });
}

// Runs in three stages: place the arguments, fill the slots, then call and store back. Nothing of
// the caller's is written before the member has succeeded. arg_err is set only for errors that
// belong to one argument, and its index counts in rgvarg order, not in parameter order.
HRESULT Dispatcher::InvokeEntry(const Entry& e, void* self, DISPPARAMS* params, VARIANT* result,
                                UINT* arg_err, bool* member_failed) const {
    const MemberView& m = *e.member;
    const size_t n = m.params.size();
    const UINT arg_count = params->cArgs;
    const UINT named_count = params->cNamedArgs;
    const bool is_put = m.kind == INVOKE_PROPERTYPUT || m.kind == INVOKE_PROPERTYPUTREF;
    auto fail = [&](HRESULT hr, UINT index) {
        if (arg_err) *arg_err = index;
        return hr;
    };

    // Which argument (index into rgvarg) goes to which parameter.
    std::vector<long> arg_of(n, -1);
    for (UINT j = 0; j < named_count; ++j) {
        DISPID id = params->rgdispidNamedArgs[j];
        long pos = id;
        // The value of a property put is named by this special id and belongs to the last
        // parameter, after any index parameters. With no parameters pos becomes -1 and is refused
        // by the range check below.
        if (id == DISPID_PROPERTYPUT) {
            if (!is_put) return fail(DISP_E_PARAMNOTFOUND, j);
            pos = static_cast<long>(n) - 1;
        }
        // Other named ids are parameter positions. A position out of range or named twice is an
        // error.
        if (pos < 0 || static_cast<size_t>(pos) >= n || arg_of[pos] != -1)
            return fail(DISP_E_PARAMNOTFOUND, j);
        arg_of[pos] = j;
    }
    const UINT positional = arg_count - named_count;
    if (positional > n) return DISP_E_BADPARAMCOUNT;
    for (UINT i = 0; i < positional; ++i) {
        if (arg_of[i] != -1) return fail(DISP_E_PARAMNOTFOUND, static_cast<UINT>(arg_of[i]));
        // Named arguments come first in rgvarg and positional ones follow in reverse. With three
        // positional arguments, parameter 0 takes rgvarg[2]; in an indexed put with two arguments,
        // the value is rgvarg[0] and the index rgvarg[1].
        arg_of[i] = static_cast<long>(arg_count - 1 - i);
    }
    // With named arguments a count proves nothing about which parameter is absent, so that case is
    // left to the check of each parameter below.
    if (named_count == 0) {
        size_t required = 0;
        for (const ParamView& p : m.params)
            if (!(p.flags & PARAMFLAG_FOPT)) ++required;
        if (positional < required) return DISP_E_BADPARAMCOUNT;
    }

    // One slot per C++ parameter, the result last.
    const bool has_result = m.result_vt != VT_VOID;
    Slots slots(n + (has_result ? 1 : 0));
    for (size_t i = 0; i < n; ++i) {
        const ParamView& p = m.params[i];
        VARIANT& slot = slots.v[i];
        VARIANT* arg = arg_of[i] >= 0 ? &params->rgvarg[arg_of[i]] : nullptr;
        const VARIANT* value = ReadThrough(arg);
        // An argument was given but leads nowhere, through a null pointer or too long a chain,
        // which differs from one left out.
        if (arg && !value) return fail(DISP_E_TYPEMISMATCH, static_cast<UINT>(arg_of[i]));
        const bool out_only = (p.flags & PARAMFLAG_FOUT) && !(p.flags & PARAMFLAG_FIN);
        if (!arg || IsMissing(*value)) {
            if (!(p.flags & PARAMFLAG_FOPT)) {
                if (arg) return fail(DISP_E_PARAMNOTOPTIONAL, static_cast<UINT>(arg_of[i]));
                return DISP_E_PARAMNOTOPTIONAL;
            }
            if (p.flags & PARAMFLAG_FHASDEFAULT) {
                // The default is copied or converted, never moved, because the description serves
                // later calls too.
                HRESULT hr = p.vt == VT_VARIANT ? VariantCopy(&slot, p.default_value.get())
                                                : Coerce(p.default_value.Raw(), p.vt, &slot);
                if (FAILED(hr)) return hr;
            } else if (p.vt == VT_VARIANT) {
                // An omitted VARIANT without a default reaches the member as the "missing" marker,
                // so the member can tell it from an empty value.
                slot.vt = VT_ERROR;
                slot.scode = DISP_E_PARAMNOTFOUND;
            } else {
                ZeroOf(p.vt, &slot);
            }
            continue;
        }
        // The caller's current value is ignored for a pure output, so a variable whose content
        // would not convert is still accepted.
        if (out_only) {
            ZeroOf(p.vt, &slot);
            continue;
        }
        HRESULT hr;
        if (p.vt == VT_VARIANT) {
            hr = VariantCopyInd(&slot, value);
        } else {
            VARIANT plain;
            VariantInit(&plain);
            // Coerce needs a value that is not by reference, so references such as VT_BYREF |
            // VT_I4 are resolved into a temporary first.
            hr = VariantCopyInd(&plain, value);
            if (SUCCEEDED(hr)) hr = Coerce(plain, p.vt, &slot);
            VariantClear(&plain);
        }
        if (FAILED(hr)) {
            // Running out of memory is not the fault of one argument, so no index is reported.
            if (hr == E_OUTOFMEMORY) return hr;
            return fail(hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH,
                        static_cast<UINT>(arg_of[i]));
        }
    }
    // The result slot carries its type before the call, so the member finds a zero or null value
    // there.
    if (has_result) ZeroOf(m.result_vt, &slots.v[n]);

    HRESULT hr = e.bound->call(self, slots.v.data());
    if (FAILED(hr)) {
        *member_failed = true;
        return hr;
    }

    for (size_t i = 0; i < n; ++i) {
        VARIANT* arg = arg_of[i] >= 0 ? &params->rgvarg[arg_of[i]] : nullptr;
        // A by-reference parameter may be given a plain value or left out. Its output then has no
        // place to go and is released with the slots.
        if (!m.params[i].by_ref || !arg || !(arg->vt & VT_BYREF) || IsMissing(*arg)) continue;
        HRESULT store = StoreByRef(arg, &slots.v[i]);
        // Arguments stored before this one keep their new values, and the result is not handed
        // over.
        if (FAILED(store)) return fail(store, static_cast<UINT>(arg_of[i]));
    }
    if (has_result && result) {
        *result = slots.v[n];
        // Ownership has passed to the caller. When no result was asked for, the slot keeps the
        // value and Slots releases it.
        VariantInit(&slots.v[n]);
    }
    // Returns the member's own status, so a success code other than S_OK gets through to the
    // caller.
    return hr;
}

// ---- calling an IDispatch --------------------------------------------------------------------

HRESULT InvokeByDispid(IDispatch* target, DISPID dispid, std::span<VARIANT> argsInOrder,
                       VARIANT* result, WORD flags) {
    if (!target) return E_POINTER;
    return GuardStatus([&]() -> HRESULT {
        // DISPPARAMS wants the last argument first: a, b, c becomes c, b, a. These are plain
        // copies of the VARIANT structs that own nothing, so they must not be cleared; strings and
        // interfaces remain the property of argsInOrder.
        std::vector<VARIANT> reversed(argsInOrder.rbegin(), argsInOrder.rend());
        DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (reversed.empty()) return DISP_E_PARAMNOTOPTIONAL;
            dp.rgdispidNamedArgs = &put;  // the value, last in order, is rgvarg[0]
            dp.cNamedArgs = 1;
        }
        // Releases the old content, so result must be an initialised VARIANT when passed in.
        if (result) VariantClear(result);
        EXCEPINFO ei;
        std::memset(&ei, 0, sizeof ei);
        UINT arg_err = 0;
        HRESULT hr = target->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, &ei,
                                    &arg_err);
        // The callee hands these strings over and they are freed on success and failure alike.
        // Only the status goes back to the caller, not the error text.
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrHelpFile);
        return hr;
    });
}

HRESULT InvokeByName(IDispatch* target, std::u16string_view name, std::span<VARIANT> argsInOrder,
                     VARIANT* result, WORD flags) {
    if (!target) return E_POINTER;
    return GuardStatus([&]() -> HRESULT {
        // A view need not end in a zero and its text is read-only, while GetIDsOfNames takes a
        // writable, terminated string.
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = DISPID_UNKNOWN;
        HRESULT hr = target->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) return hr;
        return InvokeByDispid(target, id, argsInOrder, result, flags);
    });
}

namespace {
// The VARIANT borrows p and clearing it does not free the target, so the variable must outlive
// each use of the VARIANT.
VARIANT MakeByRef(VARTYPE vt, void* p) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = p;
    return v;
}
}  // namespace

VARIANT ByRef(SHORT* p) {
    return MakeByRef(VT_I2, p);
}
// VARIANT_BOOL is the same C++ type as SHORT, so an overload of ByRef could not tell them apart.
// ByRefDate exists for the same reason, DATE being a double.
VARIANT ByRefBool(VARIANT_BOOL* p) {
    return MakeByRef(VT_BOOL, p);
}
VARIANT ByRef(LONG* p) {
    return MakeByRef(VT_I4, p);
}
VARIANT ByRef(ULONG* p) {
    return MakeByRef(VT_UI4, p);
}
VARIANT ByRef(BYTE* p) {
    return MakeByRef(VT_UI1, p);
}
VARIANT ByRef(FLOAT* p) {
    return MakeByRef(VT_R4, p);
}
VARIANT ByRef(DOUBLE* p) {
    return MakeByRef(VT_R8, p);
}
VARIANT ByRefDate(DATE* p) {
    return MakeByRef(VT_DATE, p);
}
// The string must be null or a valid BSTR, because StoreThrough frees it when a new one is written
// back.
VARIANT ByRef(BSTR* p) {
    return MakeByRef(VT_BSTR, p);
}
// The VARIANT must be initialised: it is cleared on write-back and then takes the value in
// whatever type the parameter has.
VARIANT ByRef(VARIANT* p) {
    return MakeByRef(VT_VARIANT, p);
}
VARIANT ByRef(IDispatch** p) {
    return MakeByRef(VT_DISPATCH, p);
}

}  // namespace automation
