// Small helpers over the host's element interface: setting and reading typed properties.
// Failures are returned, never thrown; callers that lay out or draw ignore them.
#pragma once

#include <string_view>

#include "automation/bstr.h"
#include "host/control.h"
#include "host/elements.h"

namespace lumometer {

using host::SetBool;
using host::SetLong;
using host::SetText;

inline HRESULT SetLength(IElement* e, LONG property, double twips) {
    return host::SetFloat(e, property, FLOAT(twips));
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
