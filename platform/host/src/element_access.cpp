/*
 * Lets C++ code read and write element properties with plain strings, numbers and flags instead of
 * VARIANTs. The typed setters wrap their value in a Variant and meet in SetProperty, while the
 * getters read a Variant, convert it and write the result only on success. Failures come back as
 * HRESULTs, except in SetOptional, which drops them.
 */
#include "host/element_access.h"

#include <memory>

#include "automation/comptr.h"
#include "host/error.h"

namespace host {

namespace {

// The property's value converted to `type`.
HRESULT GetConverted(IElement* e, LONG property, VARTYPE type, automation::Variant* value) {
    // Variant's own & operator yields the inner VARIANT, which is why callers pass the wrapper
    // itself with std::addressof.
    HRESULT hr = e->GetProperty(property, &*value);
    if (FAILED(hr)) return hr;
    return value->ChangeType(type);
}

}  // namespace

HRESULT SetProperty(IElement* e, LONG property, const automation::Variant& value) {
    if (!e) return E_POINTER;
    return e->SetProperty(property, value.get());
}

HRESULT SetText(IElement* e, LONG property, std::u16string_view text) {
    return SetProperty(e, property, automation::Variant(text));
}

HRESULT SetLong(IElement* e, LONG property, LONG value) {
    // The cast picks the int constructor, as LONG may be a different type.
    return SetProperty(e, property, automation::Variant(static_cast<int>(value)));
}

HRESULT SetFloat(IElement* e, LONG property, FLOAT value) {
    return SetProperty(e, property, automation::Variant(value));
}

HRESULT SetBool(IElement* e, LONG property, bool value) {
    return SetProperty(e, property, automation::Variant(value));
}

// Stops at the first failure and undoes nothing. With Element, a size of 0.5 is refused after the
// face has changed, and the weight is not reached.
HRESULT SetFont(IElement* e, std::u16string_view face, FLOAT points, FontWeight weight) {
    HRESULT hr = SetText(e, epFontName, face);
    if (SUCCEEDED(hr)) hr = SetFloat(e, epFontSize, points);
    if (SUCCEEDED(hr)) hr = SetBool(e, epFontBold, weight == FontWeight::kBold);
    return hr;
}

void SetOptional(IElement* e, LONG property, const VARIANT& value) {
    // A failed set may leave error details with the host; they are cleared so that they are not
    // taken for a later call's.
    if (e && FAILED(e->SetProperty(property, &value))) HostClearError();
}

HRESULT GetText(IElement* e, LONG property, std::u16string* text) {
    if (!e || !text) return E_POINTER;
    automation::Variant v;
    HRESULT hr = e->GetProperty(property, &v);
    if (FAILED(hr)) return hr;
    return VariantToText(*v.get(), text);
}

HRESULT GetFloat(IElement* e, LONG property, FLOAT* value) {
    if (!e || !value) return E_POINTER;
    automation::Variant v;
    HRESULT hr = GetConverted(e, property, VT_R4, std::addressof(v));
    if (FAILED(hr)) return hr;
    *value = v.get()->fltVal;
    return S_OK;
}

// Element hands out places and sizes as VT_R4 twips, so asking for epLeft here gives whole twips,
// not pixels.
HRESULT GetLong(IElement* e, LONG property, LONG* value) {
    if (!e || !value) return E_POINTER;
    automation::Variant v;
    HRESULT hr = GetConverted(e, property, VT_I4, std::addressof(v));
    if (FAILED(hr)) return hr;
    *value = v.get()->lVal;
    return S_OK;
}

HRESULT VariantToText(const VARIANT& value, std::u16string* text) {
    if (!text) return E_POINTER;
    automation::Variant converted;
    // Converts into a separate variant, so the caller's value stays as it was.
    HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    *text = std::u16string(converted.str());
    return S_OK;
}

HRESULT MakeElement(IContainer* on, LONG kind, std::u16string_view name, LONG index, FLOAT left,
                    FLOAT top, FLOAT width, FLOAT height, IElement** out) {
    if (!on || !out) return E_POINTER;
    *out = nullptr;
    // A string_view need not end in a null character, which CreateElement's LPCOLESTR needs.
    const std::u16string terminated(name);
    automation::ComPtr<IElement> e;
    HRESULT hr = on->CreateElement(kind, terminated.c_str(), index, &e);
    if (FAILED(hr)) return hr;
    hr = e->Move(left, top, width, height);
    if (FAILED(hr)) return hr;
    *out = e.Detach();
    return S_OK;
}

// QueryInterface adds a reference, which the caller must release.
HRESULT ContainerElement(IContainer* container, IElement** out) {
    if (!container || !out) return E_POINTER;
    return container->QueryInterface(IID_IElement, reinterpret_cast<void**>(out));
}

}  // namespace host
