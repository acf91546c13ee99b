/*
 * Reads element properties by fetching a VARIANT and having OLE Automation convert it to the
 * wanted type, so callers need not know which type the host stores. Failures come back as the
 * HRESULT of the step that failed, and the output value is then left unwritten. Element creation
 * hands the caller an owned reference.
 */
#include "elements.h"

#include <memory>

#include "host/error.h"

namespace dialix {

HRESULT ToText(const VARIANT& value, std::u16string* text) {
    automation::Variant converted;
    HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    *text = std::u16string(converted.str());
    return S_OK;
}

HRESULT GetText(IElement* e, LONG property, std::u16string* text) {
    if (!e || !text) return E_POINTER;
    automation::Variant v;
    RETURN_IF_FAILED(e->GetProperty(property, &v));
    return ToText(*v.get(), text);
}

namespace {

// The property's value converted to `type`.
HRESULT GetConverted(IElement* e, LONG property, VARTYPE type, automation::Variant* value) {
    // Variant overloads the & operator to give the inner VARIANT, so &*value is what GetProperty
    // fills; callers use std::addressof to pass the wrapper itself.
    RETURN_IF_FAILED(e->GetProperty(property, &*value));
    return value->ChangeType(type);
}

}  // namespace

HRESULT GetFloat(IElement* e, LONG property, FLOAT* value) {
    if (!e || !value) return E_POINTER;
    automation::Variant v;
    RETURN_IF_FAILED(GetConverted(e, property, VT_R4, std::addressof(v)));
    *value = v.get()->fltVal;
    return S_OK;
}

HRESULT GetLong(IElement* e, LONG property, LONG* value) {
    if (!e || !value) return E_POINTER;
    automation::Variant v;
    RETURN_IF_FAILED(GetConverted(e, property, VT_I4, std::addressof(v)));
    *value = v.get()->lVal;
    return S_OK;
}

HRESULT MakeElement(IContainer* on, LONG kind, std::u16string_view name, LONG index, FLOAT left,
                    FLOAT top, FLOAT width, FLOAT height, IElement** out) {
    if (!on || !out) return E_POINTER;
    *out = nullptr;
    // A string_view need not end in a null, which c_str() guarantees for CreateElement.
    std::u16string n(name);
    ComPtr<IElement> e;
    RETURN_IF_FAILED(on->CreateElement(kind, n.c_str(), index, &e));
    // If placing fails, the ComPtr drops its reference and *out stays null.
    RETURN_IF_FAILED(e->Move(left, top, width, height));
    *out = e.Detach();
    return S_OK;
}

HRESULT ContainerElement(IContainer* container, IElement** out) {
    if (!container || !out) return E_POINTER;
    return container->QueryInterface(IID_IElement, reinterpret_cast<void**>(out));
}

void SetOptional(IElement* e, LONG property, const VARIANT& value) {
    // Clears the host's error state, since the failed HRESULT is dropped here.
    if (e && FAILED(e->SetProperty(property, &value))) HostClearError();
}

}  // namespace dialix
