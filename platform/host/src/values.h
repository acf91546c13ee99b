// Small conversions between VARIANTs and plain values, for the host's own members.
#pragma once

#include <string>
#include <string_view>

#include "automation/oleauto.h"

namespace host {

inline void SetEmpty(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->llVal = 0;
}
inline void SetI4(VARIANT* v, LONG value) {
    SetEmpty(v);
    v->vt = VT_I4;
    v->lVal = value;
}
inline void SetR4(VARIANT* v, FLOAT value) {
    SetEmpty(v);
    v->vt = VT_R4;
    v->fltVal = value;
}
inline void SetBool(VARIANT* v, bool value) {
    SetEmpty(v);
    v->vt = VT_BOOL;
    v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
inline void SetText(VARIANT* v, std::u16string_view text) {
    SetEmpty(v);
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
}

// The value through any VT_BYREF.
const VARIANT* Deref(const VARIANT* v, VARIANT* scratch);

// Numbers from numeric, boolean and text variants; false when there is no number.
bool ToDouble(const VARIANT* v, double* out);
bool ToText(const VARIANT* v, std::u16string* out);
bool ToBool(const VARIANT* v, bool* out);

}  // namespace host
