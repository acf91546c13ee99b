// GUID text form.
#include "automation/guid.h"

#include <array>

namespace automation {
namespace {

// Converts GUIDs to and from their hexadecimal text, for narrow and UTF-16 strings. Format and
// Parse share the kDigitPos table and the same 16-byte order, so what one writes the other reads
// back. The C functions at the end wrap them for callers with raw pointers and accept only the
// braced form.
constexpr char kHex[] = "0123456789ABCDEF";

// Positions of the 32 hex digits in the unbraced 36-character form.
constexpr std::array<int, 32> kDigitPos = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11,
                                           12, 14, 15, 16, 17, 19, 20, 21, 22, 24, 25,
                                           26, 27, 28, 29, 30, 31, 32, 33, 34, 35};

template <class Char>
std::basic_string<Char> Format(const GUID& g) {
    // The first three fields are written highest byte first whatever the machine's byte order;
    // Data4 is already in text order.
    uint8_t bytes[16] = {
        static_cast<uint8_t>(g.Data1 >> 24), static_cast<uint8_t>(g.Data1 >> 16),
        static_cast<uint8_t>(g.Data1 >> 8),  static_cast<uint8_t>(g.Data1),
        static_cast<uint8_t>(g.Data2 >> 8),  static_cast<uint8_t>(g.Data2),
        static_cast<uint8_t>(g.Data3 >> 8),  static_cast<uint8_t>(g.Data3),
    };
    for (int i = 0; i < 8; ++i) bytes[8 + i] = g.Data4[i];
    // The string starts as all dashes, and the positions that receive neither digit nor brace
    // remain as separators.
    std::basic_string<Char> s(38, Char('-'));
    s[0] = Char('{');
    s[37] = Char('}');
    for (int i = 0; i < 32; ++i) {
        uint8_t nibble = (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0xF;
        // The 1 skips the opening brace: digit 8 goes to position 9 + 1 = 10, leaving the dash at
        // 9.
        s[1 + kDigitPos[i]] = Char(kHex[nibble]);
    }
    return s;
}

// Returns -1 for anything that is not a hex digit.
int HexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Accepts 38 characters with braces or 36 without; out is written only when the whole text is
// valid.
template <class Char>
bool Parse(std::basic_string_view<Char> t, GUID* out) {
    if (!out) return false;
    if (t.size() == 38) {
        if (t.front() != Char('{') || t.back() != Char('}')) return false;
        t = t.substr(1, 36);
    }
    if (t.size() != 36) return false;
    if (t[8] != Char('-') || t[13] != Char('-') || t[18] != Char('-') || t[23] != Char('-'))
        return false;
    uint8_t bytes[16] = {};
    for (int i = 0; i < 32; ++i) {
        int v = HexValue(static_cast<char32_t>(t[kDigitPos[i]]));
        if (v < 0) return false;
        // The first digit of a pair is shifted up by the second: "3F" gives 0x03, then 0x3F.
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | v);
    }
    GUID g;
    g.Data1 =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    *out = g;
    return true;
}

}  // namespace

std::string GuidToString(const GUID& guid) {
    return Format<char>(guid);
}
std::u16string GuidToWide(const GUID& guid) {
    return Format<char16_t>(guid);
}
bool GuidFromString(std::string_view text, GUID* out) {
    return Parse(text, out);
}
bool GuidFromString(std::u16string_view text, GUID* out) {
    return Parse(text, out);
}

}  // namespace automation

namespace {
bool ParseBraced(LPCOLESTR lpsz, GUID* out) {
    std::u16string_view t(lpsz);
    // The length test rules out the unbraced form that GuidFromString would accept.
    return t.size() == 38 && automation::GuidFromString(t, out);
}
}  // namespace

extern "C" INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax) {
    // 38 characters and the terminator need 39 places; a smaller buffer is left untouched.
    if (!lpsz || cchMax < 39) return 0;
    std::u16string s = automation::GuidToWide(rguid);
    s.copy(lpsz, s.size());
    lpsz[38] = u'\0';
    return 39;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (!lpsz || !pclsid) return E_INVALIDARG;
    return ParseBraced(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

extern "C" HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
    if (!lpsz || !lpiid) return E_INVALIDARG;
    // Malformed text gives E_INVALIDARG here but CO_E_CLASSSTRING in CLSIDFromString.
    return ParseBraced(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}
