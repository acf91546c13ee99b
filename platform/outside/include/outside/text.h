// Strings of the outside controls: file names, addresses and logins are UTF-8 inside, UTF-16
// BSTRs at the automation boundary, whatever the code page setting.
#pragma once

#include <string>

#include "automation/bstr.h"

namespace outside {

inline std::string Utf8(BSTR s) {
    return automation::WideToAnsi(std::u16string_view(s ? s : u"", SysStringLen(s)),
                                  automation::CP_UTF8);
}

// A new BSTR for an out-parameter; E_OUTOFMEMORY when it cannot be made.
inline HRESULT ToBstr(const std::string& text, BSTR* out) {
    *out = automation::Bstr::FromUtf8(text).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace outside
