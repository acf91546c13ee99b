// Text form of GUIDs: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits,
// the first three groups as the numbers Data1..Data3, the last two as the bytes of Data4 in order.
#pragma once

#include <string>
#include <string_view>

#include "automation/types.h"

namespace automation {

// The braced, upper-case form (38 characters).
std::string GuidToString(const GUID& guid);
std::u16string GuidToWide(const GUID& guid);

// Reads the braced form or the same without braces; hexadecimal digits of either case. Anything
// else (blanks, missing or extra characters) is refused with false and leaves *out unchanged.
bool GuidFromString(std::string_view text, GUID* out);
bool GuidFromString(std::u16string_view text, GUID* out);

}  // namespace automation

extern "C" {
// Writes the braced form with its terminating NUL; returns the characters written including the
// NUL (39), or 0 when cchMax is too small or lpsz is null.
INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
// Reads the braced form only. CO_E_CLASSSTRING for any other text (program identifiers are
// resolved by the class registry, not here), E_INVALIDARG for null pointers.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
// As CLSIDFromString, but a malformed text gives E_INVALIDARG.
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
}
