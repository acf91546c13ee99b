// Small helpers over the host's element interface: setting and reading typed properties.
// Failures are returned, never thrown; callers that lay out or draw ignore them.
#pragma once

#include <string_view>

#include "automation/bstr.h"
#include "host/control.h"

namespace lumometer {

inline HRESULT SetLong(IElement* e, LONG property, LONG value) {
    if (!e) return E_POINTER;
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return e->SetProperty(property, &v);
}

inline HRESULT SetLength(IElement* e, LONG property, double twips) {
    if (!e) return E_POINTER;
    VARIANT v;
    v.vt = VT_R4;
    v.fltVal = FLOAT(twips);
    return e->SetProperty(property, &v);
}

inline HRESULT SetBool(IElement* e, LONG property, bool value) {
    if (!e) return E_POINTER;
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return e->SetProperty(property, &v);
}

inline HRESULT SetText(IElement* e, LONG property, std::u16string_view text) {
    if (!e) return E_POINTER;
    automation::Bstr b(text);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = b.get();
    return e->SetProperty(property, &v);
}

// A length (twips) or number as the element reports it; 0 when it cannot be read.
inline double GetLength(IElement* e, LONG property) {
    if (!e) return 0;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(e->GetProperty(property, &v))) return 0;
    double out = v.vt == VT_R4 ? v.fltVal : v.vt == VT_I4 ? v.lVal : v.vt == VT_R8 ? v.dblVal : 0;
    VariantClear(&v);
    return out;
}

}  // namespace lumometer
