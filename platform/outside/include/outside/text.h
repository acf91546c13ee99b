// Strings of the outside controls: file names, addresses and logins are bytes inside (a file name
// the file system's own, any other text UTF-8), UTF-16 BSTRs at the automation boundary, whatever
// the code page setting. They cross by the file-name rule, which is UTF-8 for every valid text and
// keeps a file name that is not UTF-8 as it is: automation::BstrToFileName on the way in, ToBstr on
// the way out.
#pragma once

#include <string>

#include "automation/bstr.h"

namespace outside {

// A new BSTR for an out-parameter; E_OUTOFMEMORY when it cannot be made.
inline HRESULT ToBstr(const std::string& text, BSTR* out) {
    *out = automation::FileNameToBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace outside
