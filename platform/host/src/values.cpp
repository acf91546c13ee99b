#include "values.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "automation/codepage.h"
#include "text/ascii.h"

namespace host {

// Follows one level of reference. The result is v itself, the variant it points to, or scratch, so
// it is valid only while both arguments live. Scratch must not be cleared: a BSTR in it still
// belongs to the referenced variable.
const VARIANT* Deref(const VARIANT* v, VARIANT* scratch) {
    if (!v || !(v->vt & VT_BYREF)) return v;
    if (v->vt == (VT_BYREF | VT_VARIANT)) return v->pvarVal;
    SetEmpty(scratch);
    scratch->vt = VARTYPE(v->vt & ~VT_BYREF);
    switch (scratch->vt) {
        case VT_I2:
            scratch->iVal = *v->piVal;
            break;
        case VT_I4:
            scratch->lVal = *v->plVal;
            break;
        case VT_R4:
            scratch->fltVal = *v->pfltVal;
            break;
        case VT_R8:
            scratch->dblVal = *v->pdblVal;
            break;
        case VT_BOOL:
            scratch->boolVal = *v->pboolVal;
            break;
        case VT_UI1:
            scratch->bVal = *v->pbVal;
            break;
        case VT_BSTR:
            scratch->bstrVal = *v->pbstrVal;
            break;  // borrowed, not owned
        case VT_I8:
            scratch->llVal = *v->pllVal;
            break;
        case VT_UI4:
            scratch->ulVal = *v->pulVal;
            break;
        default:
            scratch->vt = VT_ERROR;
            break;
    }
    return scratch;
}

bool ToDouble(const VARIANT* v, double* out) {
    VARIANT scratch;
    v = Deref(v, &scratch);
    if (!v) return false;
    switch (v->vt) {
        case VT_I2:
            *out = v->iVal;
            return true;
        case VT_I4:
            *out = v->lVal;
            return true;
        case VT_INT:
            *out = v->intVal;
            return true;
        case VT_UI1:
            *out = v->bVal;
            return true;
        case VT_UI2:
            *out = v->uiVal;
            return true;
        case VT_UI4:
            *out = v->ulVal;
            return true;
        case VT_I8:
            *out = double(v->llVal);
            return true;
        case VT_R4:
            *out = v->fltVal;
            return true;
        case VT_R8:
            *out = v->dblVal;
            return true;
        case VT_BOOL:
            *out = v->boolVal ? -1 : 0;
            return true;
        case VT_EMPTY:
            *out = 0;
            return true;
        case VT_BSTR: {
            // Text reads as the runtime reads it (decimal, &H hexadecimal, &O octal).
            VARIANT number;
            // On success number holds a VT_R8, which owns no memory, so it needs no VariantClear.
            VariantInit(&number);
            if (FAILED(VariantChangeType(&number, v, 0, VT_R8))) return false;
            *out = number.dblVal;
            return true;
        }
        default:
            return false;
    }
}

bool ToText(const VARIANT* v, std::u16string* out) {
    VARIANT scratch;
    v = Deref(v, &scratch);
    if (!v) return false;
    // The stored length is used, so a text with embedded nulls is copied whole. A null BSTR is an
    // empty text.
    if (v->vt == VT_BSTR) {
        *out = v->bstrVal ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal)) : u"";
        return true;
    }
    if (v->vt == VT_EMPTY) {
        out->clear();
        return true;
    }
    if (v->vt == VT_BOOL) {
        *out = v->boolVal ? u"True" : u"False";
        return true;
    }
    double d;
    if (!ToDouble(v, &d)) return false;
    char buf[64];
    // Whole numbers are spelled out: 1234567890 stays so, where %.7g would give 1.234568e+09. For
    // fractions seven digits hide the noise of a float: 0.1f widens to 0.100000001 and prints as
    // 0.1.
    if (d == std::floor(d) && std::fabs(d) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", d);
    else
        std::snprintf(buf, sizeof buf, "%.7g", d);
    *out = automation::FromUtf8(buf);
    return true;
}

// The words True and False are tried first, in either case; other texts must hold a number, so
// "12" is true and "0" is false.
bool ToBool(const VARIANT* v, bool* out) {
    VARIANT scratch;
    v = Deref(v, &scratch);
    if (v && v->vt == VT_BSTR) {
        std::u16string t;
        ToText(v, &t);
        if (text::EqualsIgnoreCase(t, u"True")) return *out = true, true;
        if (text::EqualsIgnoreCase(t, u"False")) return *out = false, true;
    }
    double d;
    if (!ToDouble(v, &d)) return false;
    *out = d != 0;
    return true;
}

}  // namespace host
