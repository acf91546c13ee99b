// The "ANSI code page": how 8-bit text is turned into automation strings and back.
//
// By default the code page is UTF-8 (GetACP() == 65001):
//  - wide to 8-bit writes UTF-8; a lone surrogate U+DC80..U+DCFF becomes the byte 0x80..0xFF it
//    stands for in a file name (see below), any other unpaired surrogate U+FFFD.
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

// Text that is UTF-8 whatever the code page (JSON, names in descriptions, messages of libraries):
// the one pair for UTF-16 <-> UTF-8. A surrogate pair is its character; an unpaired surrogate
// becomes U+FFFD on the way to UTF-8, and each byte that starts no well-formed UTF-8 sequence
// U+FFFD on the way in. NULs are carried through. File names do not come this way (see below).
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// File names. A file name is the file system's bytes, which need not be UTF-8. It crosses to UTF-16
// and back through this one pair, never through the code page: a well-formed UTF-8 sequence is its
// character, and each byte b of an ill-formed one is the lone surrogate U+DC00 + b
// (U+DC80..U+DCFF), the mapping Python gives file names (os.fsdecode / os.fsencode). Bytes to wide
// and back gives every byte string unchanged. Wide to bytes writes any other unpaired surrogate as
// U+FFFD; NULs are carried through (the caller refuses a name with a NUL inside).
std::u16string FileNameToWide(std::string_view bytes);
std::string WideToFileName(std::u16string_view name);
// Always allocates, also for an empty name; nullptr only when out of memory. The caller frees it.
BSTR FileNameToBstr(std::string_view bytes);
// A null BSTR gives "".
std::string BstrToFileName(BSTR name);

// A file name as a JSON string literal, quotes included: well-formed UTF-8 as it is, each byte of
// an ill-formed sequence as the escape \udcXX of its surrogate, which Python's json module and
// os.fsencode turn back into the same bytes. Quotes, backslashes and control characters are
// escaped as JSON requires (\n, \t, ... where JSON has a short escape, else \u00XX), as common JSON
// writers do, so that text that is UTF-8 comes out as they write it.
std::string FileNameToJson(std::string_view bytes);

// The file system's bytes for a name handed to an 8-bit ("...A") entry point: under the UTF-8 code
// page the 8-bit form of a name is its bytes, unchanged; under 1252 the name is read by the code
// page, then written by the rule above (a character the code page cannot hold was already "?").
std::string AnsiToFileName(std::string_view name);

}  // namespace automation
