/*
 * Carries results from the reader's 8-bit strings and object lists out to automation callers,
 * building each array completely before handing it to the caller's VARIANT, with object arrays
 * filled in a second step.
 */
#include "common.h"

#include "automation/bstr.h"
#include "automation/codepage.h"
#include "automation/safearray.h"
#include "automation/variant.h"
#include "orvela/orvela.h"
#include "registry/typelibs.h"

namespace orvela {

HRESULT LoadOrvelaTypeLib(ITypeLib** out) {
    return LoadRegTypeLib(LIBID_ORVELALib, 1, 0, 0, out);
}

std::string ToAnsi(BSTR text) {
    return automation::BstrToAnsi(text);
}

std::string ToFileName(BSTR name) {
    return automation::BstrToFileName(name);
}

HRESULT OutString(std::string_view text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = automation::AnsiToBstr(text);
    // Null counts as failed allocation, even for empty `text`.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutStringArray(const std::vector<std::string>& items, VARIANT* out) {
    if (!out) return E_POINTER;
    // Overwrites without freeing, and leaves VT_EMPTY for the error returns below.
    VariantInit(out);
    automation::SafeArray array =
        automation::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(items.size()));
    if (!array) return E_OUTOFMEMORY;
    for (size_t i = 0; i < items.size(); ++i) {
        automation::Variant element = automation::Variant::FromAnsi(items[i]);
        if (element.VarType() != VT_BSTR) return E_OUTOFMEMORY;
        HRESULT hr = array.Put(static_cast<LONG>(i), element);
        if (FAILED(hr)) return hr;
    }
    // Set only once every element is stored, so a failure midway never exposes a partial array;
    // Detach gives the array to *out.
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array.Detach();
    return S_OK;
}

HRESULT OutObjectArray(ULONG count, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    automation::SafeArray array = automation::SafeArray::Vector(VT_VARIANT, count);
    if (!array) return E_OUTOFMEMORY;
    // Typed null objects, so a slot the caller skips still reads as VT_DISPATCH, not VT_EMPTY.
    automation::Variant none(static_cast<IDispatch*>(nullptr));
    for (ULONG i = 0; i < count; ++i) {
        HRESULT hr = array.Put(static_cast<LONG>(i), none);
        if (FAILED(hr)) return hr;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array.Detach();
    return S_OK;
}

HRESULT PutObject(VARIANT* array, LONG index, IDispatch* object) {
    if (!array || array->vt != (VT_ARRAY | VT_VARIANT)) return E_INVALIDARG;
    automation::Variant element(object);
    // Stores a copy of `element`; with a count of 3, indexes 0 to 2 succeed and 3 returns an
    // error.
    return SafeArrayPutElement(array->parray, &index, const_cast<VARIANT*>(element.get()));
}

}  // namespace orvela
