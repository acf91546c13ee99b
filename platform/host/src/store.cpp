// The property store of a form: the stored properties of a control as a JSON object.
#include <cmath>

#include "automation/codepage.h"
#include "host/host.h"
#include "host/jsonstore.h"
#include "values.h"

namespace host {

using automation::ComPtr;

nlohmann::json VariantToJson(const VARIANT& value) {
    VARIANT scratch;
    const VARIANT* v = Deref(&value, &scratch);
    switch (v->vt) {
        case VT_BOOL:
            return v->boolVal != 0;
        case VT_BSTR: {
            // A text keeps the bytes of a file name that is not UTF-8.
            std::u16string text;
            ToText(v, &text);
            return automation::WideToFileName(text);
        }
        case VT_R4:
            return double(v->fltVal);
        case VT_R8:
        case VT_DATE:
            return v->dblVal;
        case VT_EMPTY:
        case VT_NULL:
            return nullptr;
        default: {
            double d = 0;
            if (ToDouble(v, &d)) {
                // Whole values become JSON integers, so a LONG 7 is stored as 7 and not 7.0. The
                // bound lies just under 2^53 (about 9.007e15), up to which a double holds whole
                // numbers exactly.
                if (d == std::floor(d) && std::fabs(d) < 9e15) return (long long)d;
                return d;
            }
            return nullptr;
        }
    }
}

// Converts j to vt; VT_EMPTY or VT_VARIANT lets the JSON value choose the type. The old content of
// out is overwritten without being freed, so it must own nothing on entry. A failure leaves out
// empty.
HRESULT JsonToVariant(const nlohmann::json& j, VARTYPE vt, VARIANT* out) {
    SetEmpty(out);
    if (vt == VT_EMPTY || vt == VT_VARIANT) {
        if (j.is_boolean()) return SetBool(out, j.get<bool>()), S_OK;
        if (j.is_string())
            return SetText(out, automation::FileNameToWide(j.get<std::string>())), S_OK;
        if (j.is_number_integer() || j.is_number_unsigned()) {
            long long n = j.is_number_unsigned() ? (long long)j.get<unsigned long long>()
                                                 : j.get<long long>();
            // Whole numbers outside the LONG range become doubles: 3000000000 comes back as VT_R8.
            if (n >= INT32_MIN && n <= INT32_MAX) return SetI4(out, LONG(n)), S_OK;
            out->vt = VT_R8;
            out->dblVal = double(n);
            return S_OK;
        }
        if (j.is_number_float()) {
            out->vt = VT_R8;
            out->dblVal = j.get<double>();
            return S_OK;
        }
        return j.is_null() ? S_OK : DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_BSTR) {
        if (j.is_string())
            return SetText(out, automation::FileNameToWide(j.get<std::string>())), S_OK;
        if (j.is_null()) return SetText(out, u""), S_OK;
        // A number or boolean takes its natural type first and ToText spells it: true gives
        // "True". Strings were handled above, so tmp holds no BSTR that would need freeing.
        VARIANT tmp;
        HRESULT hr = JsonToVariant(j, VT_EMPTY, &tmp);
        if (FAILED(hr)) return hr;
        std::u16string text;
        ToText(&tmp, &text);
        return SetText(out, text), S_OK;
    }
    // Numbers and flags: from a number, a boolean, or a text holding a number.
    double d = 0;
    // A stored true read as VT_I2 gives -1, the value of VARIANT_TRUE. A JSON null passes this
    // chain with d still 0.
    if (j.is_boolean()) {
        d = j.get<bool>() ? -1 : 0;
    } else if (j.is_number()) {
        d = j.get<double>();
    } else if (j.is_string()) {
        VARIANT text;
        SetText(&text, automation::FileNameToWide(j.get<std::string>()));
        bool ok = vt == VT_BOOL ? true : ToDouble(&text, &d);
        if (vt == VT_BOOL) {
            bool b = false;
            ok = ToBool(&text, &b);
            d = b ? -1 : 0;
        }
        SysFreeString(text.bstrVal);
        if (!ok) return DISP_E_TYPEMISMATCH;
    } else if (!j.is_null()) {
        return DISP_E_TYPEMISMATCH;
    }
    switch (vt) {
        case VT_BOOL:
            SetBool(out, d != 0);
            return S_OK;
        case VT_I2:
            // The bounds are half a unit out because rounding comes later. Halves go to the even
            // neighbour by default: -32768.5 becomes -32768 and fits, while 32767.5 would become
            // 32768 and is refused.
            if (d < -32768.5 || d >= 32767.5) return DISP_E_OVERFLOW;
            out->vt = VT_I2;
            out->iVal = SHORT(std::nearbyint(d));
            return S_OK;
        case VT_UI1:
            if (d < -0.5 || d >= 255.5) return DISP_E_OVERFLOW;
            out->vt = VT_UI1;
            out->bVal = BYTE(std::nearbyint(d));
            return S_OK;
        case VT_I4:
        case VT_INT:
            // Colours above 0x7FFFFFFF (system colours) keep their bits.
            if (d < -2147483648.5 || d >= 4294967295.5) return DISP_E_OVERFLOW;
            out->vt = vt;
            // 2147483661 is 0x8000000D; through ULONG it ends as the LONG -2147483635.
            out->lVal =
                d >= 2147483647.5 ? LONG(ULONG(std::nearbyint(d))) : LONG(std::nearbyint(d));
            return S_OK;
        case VT_UI4:
            // A colour stored as a negative LONG (a system colour) keeps its bits.
            if (d < -2147483648.5 || d >= 4294967295.5) return DISP_E_OVERFLOW;
            out->vt = VT_UI4;
            out->ulVal = d < 0 ? ULONG(LONG(std::nearbyint(d))) : ULONG(std::nearbyint(d));
            return S_OK;
        case VT_R4:
            SetR4(out, FLOAT(d));
            return S_OK;
        case VT_R8:
        case VT_DATE:
            out->vt = vt;
            out->dblVal = d;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

ComPtr<JsonPropertyStore> JsonPropertyStore::Create(nlohmann::json* properties,
                                                    std::set<std::string> kept) {
    // Write erases and assigns by name, which needs an object. The store works on the caller's
    // JSON through this pointer, so the JSON must outlive the store.
    if (!properties->is_object()) *properties = nlohmann::json::object();
    ComPtr<JsonPropertyStore> store;
    store.Attach(new JsonPropertyStore(properties, std::move(kept)));
    return store;
}

HRESULT JsonPropertyStore::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyStore) {
        *out = static_cast<IPropertyStore*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG JsonPropertyStore::Release() {
    // The count is copied because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT JsonPropertyStore::Read(LPCOLESTR key, const VARIANT* def, VARIANT* value) {
    if (!key || !value) return E_POINTER;
    VARIANT scratch;
    const VARIANT* d = def ? Deref(def, &scratch) : nullptr;
    VARTYPE vt = d ? d->vt : VARTYPE(VT_EMPTY);
    auto it = props_->find(automation::ToUtf8(key));
    // A stored null is a value not stored: the property keeps its default.
    if (it == props_->end() || it->is_null()) {
        if (!d) return SetEmpty(value), S_OK;
        // The default takes the same trip through JSON as a stored value, so the caller gets a
        // text of its own and not the BSTR of def.
        return JsonToVariant(VariantToJson(*d), vt, value);
    }
    HRESULT hr = JsonToVariant(*it, vt, value);
    // A mismatch and an overflow reach the control as the same error.
    if (FAILED(hr)) return RaiseError(kErrTypeMismatch);
    return S_OK;
}

HRESULT JsonPropertyStore::Write(LPCOLESTR key, const VARIANT* value, const VARIANT* def) {
    if (!key || !value) return E_POINTER;
    std::string name = automation::ToUtf8(key);
    // For a name in kept_ the JSON stays as it is, and the control still sees success.
    if (kept_.count(name)) return S_OK;
    nlohmann::json v = VariantToJson(*value);
    nlohmann::json d = def ? VariantToJson(*def) : nlohmann::json();
    bool equal = v == d;
    // Without a default, or with an empty one, the zero value of the type counts as the default:
    // "", false or 0.
    if (d.is_null() && !equal)
        equal = (v.is_string() && v.get<std::string>().empty()) ||
                (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0);
    // A colour may come as a negative LONG or as its unsigned value: the same colour.
    if (!equal && v.is_number_integer() && d.is_number_integer())
        equal = (v.get<long long>() & 0xFFFFFFFFll) == (d.get<long long>() & 0xFFFFFFFFll);
    // Leaving a value out also means removing an older entry, or the next Read would return the
    // outdated value.
    if (equal)
        props_->erase(name);
    else
        (*props_)[name] = v;
    return S_OK;
}

}  // namespace host
