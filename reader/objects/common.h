// What the object modules of the library share: the type library hook of their dispatch
// interfaces and the conversions between automation types and the 8-bit text of the reader.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "automation/guard.h"
#include "automation/oleauto.h"
#include "automation/typelib.h"
#include "automation/unknwn.h"

namespace orvela {

// Late-bound calls resolve names and dispatch ids through the registered type library.
HRESULT LoadOrvelaTypeLib(ITypeLib** out);

// An argument counts as true only when it holds automation true (-1).
inline bool IsTrue(VARIANT_BOOL v) {
    return v == VARIANT_TRUE;
}
inline VARIANT_BOOL ToBool(bool b) {
    return b ? VARIANT_TRUE : VARIANT_FALSE;
}

// Stores `value` in *out: E_POINTER without an out slot.
template <class T>
HRESULT OutValue(std::type_identity_t<T> value, T* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// An automation string as 8-bit text in the ANSI code page (a null string reads as empty).
std::string ToAnsi(BSTR text);
// The file system's bytes for a file name, never through the code page.
std::string ToFileName(BSTR name);

// Stores a new automation string holding `text` in *out: E_POINTER without an out slot,
// E_OUTOFMEMORY when the string cannot be allocated (then *out is null).
HRESULT OutString(std::string_view text, BSTR* out);

// Stores in *out (not cleared first) an array of strings, one element per entry, lower bound 0:
// VT_ARRAY | VT_VARIANT, each element a VT_BSTR.
HRESULT OutStringArray(const std::vector<std::string>& items, VARIANT* out);

// Stores in *out (not cleared first) an array of `count` elements of type VT_DISPATCH without
// objects yet, and hands back the array for filling through PutObject.
HRESULT OutObjectArray(ULONG count, VARIANT* out);
// Puts `object` (AddRef'd by the array; may be null) at `index` of the array held by *array.
HRESULT PutObject(VARIANT* array, LONG index, IDispatch* object);

// A member that allocates runs its body through GuardStatus: no exception crosses the automation
// boundary.
using automation::GuardStatus;

}  // namespace orvela
