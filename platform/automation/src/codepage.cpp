// Conversion between 8-bit text and UTF-16 in the platform's code page.
#include "automation/codepage.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "automation/oleauto.h"
#include "bstr_alloc.h"

namespace automation {
namespace {

std::atomic<UINT> g_forced{0};

// Windows-1252 in 0x80..0x9F; the other bytes are their own code points.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char16_t From1252(unsigned char b) {
    return (b >= 0x80 && b <= 0x9F) ? k1252High[b - 0x80] : char16_t(b);
}

// The 1252 byte for a character, or -1 when it has none.
int To1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (k1252High[i] == c) return 0x80 + i;
    return -1;
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0 when none starts
// there. Overlong forms, surrogates and values above U+10FFFF are not well-formed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c0 = b(i);
    size_t n;
    char32_t v;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c0 < 0x80) {
        *cp = c0;
        return 1;
    } else if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2, v = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3, v = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4, v = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char c = b(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (c < min || c > max) return 0;
        v = v << 6 | (c & 0x3F);
    }
    *cp = v;
    return n;
}

// Writes the UTF-8 form of `cp` at `o`; returns the position after it.
char* PutUtf8(char* o, char32_t cp) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | cp >> 6);
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | cp >> 12);
        *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | cp >> 18);
        *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

// The code point of UTF-16 `in` at `i`, moving `i` past it; an unpaired surrogate comes out as
// U+FFFD.
char32_t NextCodePoint(const char16_t* in, size_t n, size_t& i) {
    char32_t c = in[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < n && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00);
    return (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

size_t Utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

UINT Normalise(UINT cp) {
    return cp == CP_WINDOWS_1252 ? CP_WINDOWS_1252 : CP_UTF8;
}

// The leading run of ASCII bytes of in[0, n), widened into `out`; returns its length. Most of any
// text is ASCII, so sixteen bytes are tested and widened at a time where the processor allows.
size_t WidenAscii(const unsigned char* in, size_t n, char16_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(bytes) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
    return i;
}

// The leading run of units below 0x80 of in[0, n): its length, and, when `out` is given, the run
// narrowed into it.
size_t NarrowAscii(const char16_t* in, size_t n, char* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        const __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
        if (out) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n && in[i] < 0x80; ++i)
        if (out) out[i] = static_cast<char>(in[i]);
    return i;
}

}  // namespace

UINT GetACP() {
    if (UINT forced = g_forced.load(std::memory_order_relaxed)) return forced;
    const char* env = std::getenv("PLATFORM_CODEPAGE");
    return env && std::strcmp(env, "1252") == 0 ? CP_WINDOWS_1252 : CP_UTF8;
}

void SetCodePageForTesting(UINT codepage) {
    g_forced.store(codepage == 0 ? 0 : Normalise(codepage), std::memory_order_relaxed);
}

namespace {

// What a byte that starts no well-formed UTF-8 sequence becomes: a Windows-1252 character in text
// read by the code page, the surrogate that escapes it in a file name, U+FFFD in text that is
// meant to be UTF-8.
enum class IllFormed { kAs1252, kEscaped, kReplaced };

// Converts UTF-8 `text` into `o`, which has room for text.size() characters (never more UTF-16
// units than bytes); returns the number of units written.
size_t WidenUtf8Into(std::string_view text, IllFormed ill_formed, char16_t* o) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t k = 0;
    for (size_t i = 0; i < n;) {
        // Runs of ASCII are copied without decoding.
        const size_t run = WidenAscii(in + i, n - i, o + k);
        i += run;
        k += run;
        if (i == n) break;
        char32_t cp;
        if (size_t len = DecodeUtf8(text, i, &cp)) {
            if (cp < 0x10000) {
                o[k++] = static_cast<char16_t>(cp);
            } else {
                cp -= 0x10000;
                o[k++] = static_cast<char16_t>(0xD800 + (cp >> 10));
                o[k++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            i += len;
        } else {
            o[k++] = ill_formed == IllFormed::kEscaped    ? char16_t(0xDC00 + in[i])
                     : ill_formed == IllFormed::kReplaced ? char16_t(0xFFFD)
                                                          : From1252(in[i]);
            ++i;
        }
    }
    return k;
}

// Converts `text` into `o`, which has room for text.size() characters (neither code page gives
// more UTF-16 units than bytes); returns the number of units written.
size_t WidenInto(std::string_view text, UINT codepage, char16_t* o) {
    if (Normalise(codepage) == CP_UTF8) return WidenUtf8Into(text, IllFormed::kAs1252, o);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) o[i] = From1252(in[i]);
    return text.size();
}

// A lone surrogate that stands for one byte of a file name that is not UTF-8.
bool IsEscapedByte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// What an unpaired surrogate becomes in UTF-8: one that escapes a byte of a file name that byte
// (any other U+FFFD), or always U+FFFD.
enum class LoneSurrogate { kAsByte, kReplaced };

// UTF-16 to UTF-8. The length is counted first, so that the text is written once into memory of
// its own size. A low surrogate met here is unpaired (NextCodePoint takes a pair whole).
std::string NarrowUtf8(std::u16string_view text, LoneSurrogate lone) {
    const bool as_byte = lone == LoneSurrogate::kAsByte;
    const char16_t* in = text.data();
    const size_t n = text.size();
    size_t length = 0;
    for (size_t i = 0; i < n;) {
        const size_t run = NarrowAscii(in + i, n - i, nullptr);
        length += run;
        i += run;
        if (i == n) break;
        if (as_byte && IsEscapedByte(in[i])) {
            ++length;
            ++i;
        } else {
            length += Utf8Length(NextCodePoint(in, n, i));
        }
    }
    std::string out(length, '\0');
    char* o = out.data();
    for (size_t i = 0; i < n;) {
        const size_t run = NarrowAscii(in + i, n - i, o);
        i += run;
        o += run;
        if (i == n) break;
        if (as_byte && IsEscapedByte(in[i]))
            *o++ = static_cast<char>(in[i++] - 0xDC00);
        else
            o = PutUtf8(o, NextCodePoint(in, n, i));
    }
    return out;
}

}  // namespace

std::u16string AnsiToWide(std::string_view text, UINT codepage) {
    std::u16string out(text.size(), u'\0');
    out.resize(WidenInto(text, codepage, out.data()));
    return out;
}

std::string WideToAnsi(std::u16string_view text, UINT codepage) {
    std::string out;
    if (Normalise(codepage) == CP_WINDOWS_1252) {
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            const int b = To1252(NextCodePoint(text.data(), text.size(), i));
            out.push_back(b < 0 ? '?' : static_cast<char>(b));
        }
        return out;
    }
    return NarrowUtf8(text, LoneSurrogate::kAsByte);
}

std::string ToUtf8(std::u16string_view text) {
    return NarrowUtf8(text, LoneSurrogate::kReplaced);
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    out.resize(WidenUtf8Into(text, IllFormed::kReplaced, out.data()));
    return out;
}

std::u16string AnsiToWide(std::string_view text) {
    return AnsiToWide(text, GetACP());
}
std::string WideToAnsi(std::u16string_view text) {
    return WideToAnsi(text, GetACP());
}

BSTR AnsiToBstr(std::string_view text) {
    // Converted straight into the string, which is then cut to the units written.
    if (text.size() > UINT(-1) / 4) return nullptr;
    BSTR out = detail::AllocStringUninitialised(static_cast<UINT>(text.size()));
    if (!out) return nullptr;
    const size_t units = WidenInto(text, GetACP(), out);
    return detail::ShrinkString(out, static_cast<UINT>(units));
}

std::string BstrToAnsi(BSTR bstr) {
    if (!bstr) return {};
    return WideToAnsi(std::u16string_view(bstr, SysStringLen(bstr)));
}

std::u16string FileNameToWide(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    out.resize(WidenUtf8Into(bytes, IllFormed::kEscaped, out.data()));
    return out;
}

std::string WideToFileName(std::u16string_view name) {
    // The UTF-8 code page's narrowing already writes each escaping surrogate as its byte.
    return WideToAnsi(name, CP_UTF8);
}

BSTR FileNameToBstr(std::string_view bytes) {
    if (bytes.size() > UINT(-1) / 4) return nullptr;
    BSTR out = detail::AllocStringUninitialised(static_cast<UINT>(bytes.size()));
    if (!out) return nullptr;
    const size_t units = WidenUtf8Into(bytes, IllFormed::kEscaped, out);
    return detail::ShrinkString(out, static_cast<UINT>(units));
}

std::string BstrToFileName(BSTR name) {
    if (!name) return {};
    return WideToFileName(std::u16string_view(name, SysStringLen(name)));
}

std::string FileNameToJson(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char32_t cp;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            // The short escapes where JSON has them, as JSON writers commonly write them.
            const char* brief = c == '\b'   ? "\\b"
                                : c == '\f' ? "\\f"
                                : c == '\n' ? "\\n"
                                : c == '\r' ? "\\r"
                                : c == '\t' ? "\\t"
                                            : nullptr;
            out += brief ? std::string(brief) : std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
            ++i;
        } else if (size_t len = DecodeUtf8(bytes, i, &cp)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += std::string("\\udc") + kHex[c >> 4] + kHex[c & 15];
            ++i;
        }
    }
    return out + '"';
}

std::string AnsiToFileName(std::string_view name) {
    if (GetACP() == CP_UTF8) return std::string(name);
    return WideToFileName(AnsiToWide(name, CP_WINDOWS_1252));
}

}  // namespace automation
