// The "ANSI code page": how 8-bit text is turned into automation strings and back.
//
// By default the code page is UTF-8 (GetACP() == 65001):
//  - wide to 8-bit writes UTF-8; an unpaired surrogate becomes U+FFFD.
//  - 8-bit to wide reads each well-formed UTF-8 sequence as UTF-8, and any byte that does not start
//    one as a Windows-1252 character, so UTF-8 and Latin-1 text both come out right. The five bytes
//    that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 etc.
//
// With the environment setting PLATFORM_CODEPAGE=1252 the code page is strict Windows-1252
// (GetACP() == 1252): 8-bit to wide by the 1252 table, wide to 8-bit writes "?" for every
// character that the table cannot represent (a surrogate pair is one character, one "?").
//
// The setting is read on every call, so a process follows changes of its environment;
// SetCodePageForTesting overrides it. NULs are carried through in both directions.
#pragma once

#include <string>
#include <string_view>

#include "automation/types.h"

namespace automation {

constexpr UINT CP_UTF8 = 65001;
constexpr UINT CP_WINDOWS_1252 = 1252;

// The code page in force: 65001 or 1252.
UINT GetACP();

// Forces the code page (65001 or 1252) for the whole process; 0 returns to the environment
// setting. Meant for tests.
void SetCodePageForTesting(UINT codepage);

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Always allocates, also for empty text; nullptr only when out of memory. The caller frees it.
BSTR AnsiToBstr(std::string_view text);
// A null BSTR gives "".
std::string BstrToAnsi(BSTR bstr);

// The same conversions with an explicit code page (65001 or 1252), whatever the setting.
std::u16string AnsiToWide(std::string_view text, UINT codepage);
std::string WideToAnsi(std::u16string_view text, UINT codepage);

}  // namespace automation
