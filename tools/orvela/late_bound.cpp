/*
 * Turns member names and Variant lists into IDispatch calls and turns the answers back into C++
 * values. Object's TryCall and TryGet both go through one Invoke helper and hand back the status,
 * while Call and Get sit on top of them and throw CallFailed. Results then pass through the
 * readers: the scalar ones fall back to a default when a value does not convert, and Elements with
 * ObjectOf unpacks an array of objects that can be called in turn.
 */
#include "late_bound.h"

#include <memory>
#include <span>

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/dispatch.h"
#include "automation/safearray.h"
#include "automation/status.h"
#include "registry/objbase.h"

namespace orvela_cli {

using automation::Variant;

namespace {

// A null target gives E_POINTER before *result is touched, so a call on an empty Object fails with
// a status instead of crashing.
HRESULT Invoke(IDispatch* target, std::u16string_view member, const std::vector<Variant>& args,
               Variant* result, WORD flags) {
    if (!target) return E_POINTER;
    // InvokeByName reads the arguments without taking them; the Variants keep ownership.
    std::vector<VARIANT> raw;
    raw.reserve(args.size());
    for (const Variant& a : args) raw.push_back(a.Raw());
    Variant out;
    HRESULT hr =
        automation::InvokeByName(target, member, std::span<VARIANT>(raw), out.get(), flags);
    // Assigned whatever hr says, so a failed call does not leave the value of an earlier one in
    // *result.
    if (result) *result = std::move(out);
    return hr;
}

}  // namespace

// The base is built first, so member is still whole when the message is formed; it is moved from
// only afterwards.
CallFailed::CallFailed(std::string member, HRESULT hr)
    : std::runtime_error(member + " failed with status " + StatusText(hr)),
      member_(std::move(member)),
      status_(hr) {}

HRESULT Object::Create(std::string_view prog_id, Object* out) {
    *out = Object();
    IDispatch* raw = nullptr;
    HRESULT hr =
        registry::CreateInstance(prog_id, nullptr, IID_IDispatch, reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) return hr;
    if (!raw) return E_UNEXPECTED;
    // Attach takes over the reference that creation returned, without adding another.
    automation::ComPtr<IDispatch> p;
    p.Attach(raw);
    *out = Object(std::move(p));
    return S_OK;
}

HRESULT Object::TryCall(std::u16string_view member, const std::vector<Variant>& args,
                        Variant* result) const {
    return Invoke(dispatch_.get(), member, args, result, DISPATCH_METHOD);
}

HRESULT Object::TryGet(std::u16string_view member, Variant* result) const {
    return Invoke(dispatch_.get(), member, {}, result, DISPATCH_PROPERTYGET);
}

Variant Object::Call(std::u16string_view member, const std::vector<Variant>& args) const {
    Variant result;
    HRESULT hr = TryCall(member, args, std::addressof(result));
    if (FAILED(hr)) throw CallFailed(automation::ToUtf8(member), hr);
    return result;
}

Variant Object::Get(std::u16string_view member) const {
    Variant result;
    HRESULT hr = TryGet(member, std::addressof(result));
    if (FAILED(hr)) throw CallFailed(automation::ToUtf8(member), hr);
    return result;
}

Variant Text(std::string_view utf8) {
    return Variant(automation::Bstr::FromUtf8(utf8));
}

Variant PathArg(std::string_view path) {
    return Variant(automation::Bstr::FromFileName(path));
}

Variant Flag(bool on) {
    return Variant(on);
}

// A null string, VT_EMPTY, VT_NULL and a value that does not convert all give none; a number such
// as 42 comes back as "42".
std::optional<std::string> TextOrNull(const Variant& v) {
    const VARIANT& raw = v.Raw();
    if (raw.vt == VT_BSTR) {
        if (!raw.bstrVal) return std::nullopt;
        return automation::ToUtf8(v.str());
    }
    if (raw.vt == VT_EMPTY || raw.vt == VT_NULL) return std::nullopt;
    HRESULT hr = S_OK;
    Variant s = v.ConvertedTo(VT_BSTR, &hr);
    if (FAILED(hr)) return std::nullopt;
    return automation::ToUtf8(s.str());
}

std::string TextOf(const Variant& v) {
    return TextOrNull(v).value_or(std::string());
}

// A value that does not convert reads as 0, which the caller cannot tell from a real 0.
long Long(const Variant& v) {
    HRESULT hr = S_OK;
    Variant n = v.ConvertedTo(VT_I4, &hr);
    return SUCCEEDED(hr) ? n.Raw().lVal : 0;
}

bool Bool(const Variant& v) {
    HRESULT hr = S_OK;
    Variant b = v.ConvertedTo(VT_BOOL, &hr);
    return SUCCEEDED(hr) && b.Raw().boolVal != VARIANT_FALSE;
}

// Read as a plain double, the day count of automation dates (1.5 is noon on 31 December 1899). A
// failed conversion gives 0.0, which DateText reports as no date.
double Date(const Variant& v) {
    HRESULT hr = S_OK;
    Variant d = v.ConvertedTo(VT_R8, &hr);
    return SUCCEEDED(hr) ? d.Raw().dblVal : 0.0;
}

std::vector<Variant> Elements(const Variant& v) {
    std::vector<Variant> out;
    const VARIANT& raw = v.Raw();
    if (!(raw.vt & VT_ARRAY) || (raw.vt & VT_BYREF) || !raw.parray) return out;
    SAFEARRAY* psa = raw.parray;
    if (SafeArrayGetDim(psa) != 1) return out;
    // These bounds describe an empty array, for which the loop below does not run.
    LONG lo = 0, hi = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lo)) || FAILED(SafeArrayGetUBound(psa, 1, &hi)))
        return out;
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(psa, &vt);
    for (LONG i = lo; i <= hi; ++i) {
        Variant element;
        if (vt == VT_VARIANT) {
            SafeArrayGetElement(psa, &i, element.get());
        } else if (vt == VT_BSTR) {
            // SafeArrayGetElement returns a copy of the string that the caller must free; Attach
            // hands that duty to the Bstr.
            BSTR s = nullptr;
            if (SUCCEEDED(SafeArrayGetElement(psa, &i, &s)))
                element = Variant(automation::Bstr::Attach(s));
        } else if (vt == VT_DISPATCH) {
            IDispatch* p = nullptr;
            if (SUCCEEDED(SafeArrayGetElement(psa, &i, &p))) {
                element = Variant(p);
                // Gives back the reference that SafeArrayGetElement added for p.
                if (p) p->Release();
            }
        }
        // Pushed even when nothing was fetched, so positions and the count match the array;
        // callers skip such an entry through ObjectOf.
        out.push_back(std::move(element));
    }
    return out;
}

Object ObjectOf(const Variant& v) {
    const VARIANT& raw = v.Raw();
    IUnknown* unknown = nullptr;
    if (raw.vt == VT_DISPATCH) unknown = raw.pdispVal;
    if (raw.vt == VT_UNKNOWN) unknown = raw.punkVal;
    if (!unknown) return Object();
    // QueryInterface adds a reference of its own, so the Object stays valid after the Variant is
    // gone.
    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
        !dispatch)
        return Object();
    automation::ComPtr<IDispatch> p;
    p.Attach(dispatch);
    return Object(std::move(p));
}

std::string StatusText(HRESULT hr) {
    const std::string name = automation::StatusName(hr);
    const std::string hex = automation::StatusHex(hr);
    return name == hex ? hex : name + " " + hex;
}

}  // namespace orvela_cli
