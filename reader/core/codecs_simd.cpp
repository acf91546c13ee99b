// Vector inner loops of the decoders. See codecs_simd.h for the contracts.
//
// Each kernel is compiled for its own instruction set (a target attribute), so the library runs on
// any x86-64 processor; BestCodecPath() asks the processor once which ones it has.
//
// Base64 decoding of a block (after Wojciech Mula's and Daniel Lemire's method): a byte is an
// alphabet character when the bit for its high nibble is set in a mask chosen by its low nibble
// (two byte shuffles); its 6-bit value is the byte plus an offset chosen by its high nibble ("/"
// shares its nibble with "+" and gets a correction); multiply-adds then pack four 6-bit values
// into three bytes. Quoted-printable: compares against the three bytes that end a run of plain
// text.
#include "codecs_simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVELA_CODECS_X86 1
#endif

namespace orvela {

#if ORVELA_CODECS_X86

namespace {

// For low nibble l, bit h set when the byte 16 * h + l is an alphabet character (h < 8):
// l = 0: "0", "P", "p"; 1-9: digits and letters; 10: "J", "Z", "j", "z"; 11: "+", "K", "k"; 12-14:
// letters; 15: "/", "O", "o".
#define ORVELA_VALID_BY_LOW                                                        \
    static_cast<char>(0xA8), static_cast<char>(0xF8), static_cast<char>(0xF8),     \
        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8), \
        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8), \
        static_cast<char>(0xF8), static_cast<char>(0xF0), 0x54, 0x50, 0x50, 0x50, 0x54
// The bit of each high nibble; 0 for the upper half of the byte range, which is never valid.
#define ORVELA_BIT_OF_HIGH 1, 2, 4, 8, 16, 32, 64, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0, 0
// Value minus byte for each high nibble: "+" 62 - 43, digits 52 - 48, "A".."Z" 0 - 65, "a".."z"
// 26 - 97. "/" (63 - 47 = 16) is "+"'s offset less 3.
#define ORVELA_SHIFT_BY_HIGH 0, 0, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// The three bytes of each 32-bit group, high byte first, to the front of each 16-byte lane.
#define ORVELA_GROUP_ORDER 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

// A block whose first non-alphabet byte is at `first`: the whole groups before it are written
// from the decoded `bytes` (3 for each), exactly those and nothing beyond. Returns the characters
// they took.
template <typename Vector>
inline std::size_t TakeGroups(unsigned first, const Vector* bytes, char** out) {
    const std::size_t groups = first / 4;
    char decoded[sizeof(Vector)];
    std::memcpy(decoded, bytes, sizeof(Vector));
    std::memcpy(*out, decoded, groups * 3);
    *out += groups * 3;
    return groups * 4;
}

// Between two groups a line break (CR, LF) and white space (space, TAB) are skipped, as the scalar
// decoder skips them; returns where the skipped bytes end (`at` when there are none, or when `at`
// is inside a group: the scalar code takes over there).
inline std::size_t SkipBreaks(const uint8_t* in, std::size_t n, std::size_t at) {
    std::size_t i = at;
    while (i < n && (in[i] == '\r' || in[i] == '\n' || in[i] == ' ' || in[i] == '\t')) ++i;
    return i;
}

__attribute__((target("avx2"))) std::size_t DecodeBase64Avx2(const uint8_t* in, std::size_t n,
                                                             char* out, std::size_t* written) {
    const __m256i valid_by_low = _mm256_setr_epi8(ORVELA_VALID_BY_LOW, ORVELA_VALID_BY_LOW);
    const __m256i bit_of_high = _mm256_setr_epi8(ORVELA_BIT_OF_HIGH, ORVELA_BIT_OF_HIGH);
    const __m256i shift_by_high = _mm256_setr_epi8(ORVELA_SHIFT_BY_HIGH, ORVELA_SHIFT_BY_HIGH);
    const __m256i group_order = _mm256_setr_epi8(ORVELA_GROUP_ORDER, ORVELA_GROUP_ORDER);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i slash_fix = _mm256_set1_epi8(-3);
    const __m256i pairs = _mm256_set1_epi32(0x01400140);  // a * 64 + b, c * 64 + d
    const __m256i quads = _mm256_set1_epi32(0x00011000);  // (a b) * 4096 + (c d)
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    char* const start = out;
    while (n - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
        const __m256i lo = _mm256_and_si256(v, nibble);
        const __m256i valid = _mm256_and_si256(_mm256_shuffle_epi8(valid_by_low, lo),
                                               _mm256_shuffle_epi8(bit_of_high, hi));
        const unsigned other =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(valid, zero)));
        const __m256i shift =
            _mm256_add_epi8(_mm256_shuffle_epi8(shift_by_high, hi),
                            _mm256_and_si256(_mm256_cmpeq_epi8(v, slash), slash_fix));
        const __m256i values = _mm256_add_epi8(v, shift);
        const __m256i groups = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, group_order), lanes);
        if (other == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16),
                             _mm256_extracti128_si256(bytes, 1));
            i += 32;
            out += 24;
            continue;
        }
        const std::size_t stop =
            i + TakeGroups(static_cast<unsigned>(__builtin_ctz(other)), &bytes, &out);
        i = SkipBreaks(in, n, stop);
        if (i == stop) break;
    }
    *written = static_cast<std::size_t>(out - start);
    return i;
}

__attribute__((target("ssse3"))) std::size_t DecodeBase64Ssse3(const uint8_t* in, std::size_t n,
                                                               char* out, std::size_t* written) {
    const __m128i valid_by_low = _mm_setr_epi8(ORVELA_VALID_BY_LOW);
    const __m128i bit_of_high = _mm_setr_epi8(ORVELA_BIT_OF_HIGH);
    const __m128i shift_by_high = _mm_setr_epi8(ORVELA_SHIFT_BY_HIGH);
    const __m128i group_order = _mm_setr_epi8(ORVELA_GROUP_ORDER);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i slash_fix = _mm_set1_epi8(-3);
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i quads = _mm_set1_epi32(0x00011000);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    char* const start = out;
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hi = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
        const __m128i lo = _mm_and_si128(v, nibble);
        const __m128i valid =
            _mm_and_si128(_mm_shuffle_epi8(valid_by_low, lo), _mm_shuffle_epi8(bit_of_high, hi));
        const unsigned other =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(valid, zero)));
        const __m128i shift = _mm_add_epi8(_mm_shuffle_epi8(shift_by_high, hi),
                                           _mm_and_si128(_mm_cmpeq_epi8(v, slash), slash_fix));
        const __m128i values = _mm_add_epi8(v, shift);
        const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), quads);
        const __m128i bytes = _mm_shuffle_epi8(groups, group_order);
        if (other == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            const uint32_t rest =
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
            std::memcpy(out + 8, &rest, 4);
            i += 16;
            out += 12;
            continue;
        }
        const std::size_t stop =
            i + TakeGroups(static_cast<unsigned>(__builtin_ctz(other)), &bytes, &out);
        i = SkipBreaks(in, n, stop);
        if (i == stop) break;
    }
    *written = static_cast<std::size_t>(out - start);
    return i;
}

#undef ORVELA_VALID_BY_LOW
#undef ORVELA_BIT_OF_HIGH
#undef ORVELA_SHIFT_BY_HIGH
#undef ORVELA_GROUP_ORDER

__attribute__((target("avx2"))) std::size_t QPPlainRunAvx2(const uint8_t* in, std::size_t n) {
    const __m256i equals = _mm256_set1_epi8('=');
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    while (n - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i stop = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, equals), _mm256_cmpeq_epi8(v, line_feed)),
            _mm256_cmpeq_epi8(v, zero));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(stop));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 32;
    }
    return i;
}

__attribute__((target("ssse3"))) std::size_t QPPlainRunSsse3(const uint8_t* in, std::size_t n) {
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, equals), _mm_cmpeq_epi8(v, line_feed)),
                         _mm_cmpeq_epi8(v, zero));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
        i += 16;
    }
    return i;
}

// ORVELA_CODEC_PATH ("scalar", "ssse3", "avx2") narrows the choice, so that a benchmark can time
// the paths side by side in one build; it never widens it past what the processor runs.
CodecPath DetectCodecPath() {
    __builtin_cpu_init();
    CodecPath best = CodecPath::kScalar;
    if (__builtin_cpu_supports("avx2"))
        best = CodecPath::kAvx2;
    else if (__builtin_cpu_supports("ssse3"))
        best = CodecPath::kSsse3;
    const char* asked = std::getenv("ORVELA_CODEC_PATH");
    if (asked == nullptr) return best;
    const std::string_view name = asked;
    if (name == "scalar") return CodecPath::kScalar;
    if (name == "ssse3") return std::min(best, CodecPath::kSsse3);
    return best;
}

}  // namespace

CodecPath BestCodecPath() {
    static const CodecPath kBest = DetectCodecPath();
    return kBest;
}

namespace simd {

std::size_t DecodeBase64Run(CodecPath path, const uint8_t* in, std::size_t n, char* out,
                            std::size_t* written) {
    switch (path) {
        case CodecPath::kAvx2:
            return DecodeBase64Avx2(in, n, out, written);
        case CodecPath::kSsse3:
            return DecodeBase64Ssse3(in, n, out, written);
        case CodecPath::kScalar:
            break;
    }
    *written = 0;
    return 0;
}

std::size_t QPPlainRun(CodecPath path, const uint8_t* in, std::size_t n) {
    switch (path) {
        case CodecPath::kAvx2:
            return QPPlainRunAvx2(in, n);
        case CodecPath::kSsse3:
            return QPPlainRunSsse3(in, n);
        case CodecPath::kScalar:
            break;
    }
    return 0;
}

}  // namespace simd

#else  // no vector kernels for this processor family

CodecPath BestCodecPath() {
    return CodecPath::kScalar;
}

namespace simd {

std::size_t DecodeBase64Run(CodecPath, const uint8_t*, std::size_t, char*, std::size_t* written) {
    *written = 0;
    return 0;
}

std::size_t QPPlainRun(CodecPath, const uint8_t*, std::size_t) {
    return 0;
}

}  // namespace simd

#endif

}  // namespace orvela
