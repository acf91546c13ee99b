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
#include <array>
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

// Base64 with AVX-512 (VBMI and VBMI2), 64 bytes a step. One 128-entry byte table (two-table
// byte permute, indexed by the low seven bits) gives each byte its 6-bit value, kSpace for line
// breaks and white space, or a high bit for anything else (a pad, a foreign byte; a byte of 128
// or more by its own high bit). The alphabet characters of a block are pressed together
// (vpcompressb), which skips white space wherever it lies, inside a group too, as the scalar
// decoder does, and put after the up to three characters a group begun in the blocks before
// still holds (the carry); the whole groups are packed into three bytes each and the rest becomes
// the next carry. So every step takes 64 bytes and depends on the one before only through the
// carry. A block with anything but alphabet and white space in it, or with fewer than four
// alphabet characters, ends the run where the carry's first character lies (a group boundary):
// the scalar code goes on from there.
constexpr uint8_t kSpace = 0x40;
constexpr uint8_t kStop = 0x80;

constexpr std::array<uint8_t, 128> MakeAvx512Table() {
    std::array<uint8_t, 128> t{};
    for (auto& v : t) v = kStop;
    for (int c = 0; c < 26; ++c) {
        t['A' + c] = static_cast<uint8_t>(c);
        t['a' + c] = static_cast<uint8_t>(26 + c);
    }
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<uint8_t>(52 + c);
    t['+'] = 62;
    t['/'] = 63;
    t['\r'] = t['\n'] = t[' '] = t['\t'] = kSpace;
    return t;
}
alignas(64) constexpr std::array<uint8_t, 128> kAvx512Table = MakeAvx512Table();

// Index vectors for two-table byte permutes (indexes 64 and up pick from the second table).
struct Avx512Indexes {
    // Output byte k of a step comes from byte 4 * (k / 3) + 2 - k % 3 of the packed groups (each
    // 32-bit group holds its three bytes high byte first).
    alignas(64) uint8_t pack[64];
    // For a carry of c characters: byte j is the carry's character j (second table) for j < c,
    // then the block's character j - c.
    alignas(64) uint8_t join[4][64];
    // Byte j is byte j + s of the first table, then of the second: a window s bytes further on.
    alignas(64) uint8_t shift[68][64];
};

constexpr Avx512Indexes MakeAvx512Indexes() {
    Avx512Indexes t{};
    for (int k = 0; k < 64; ++k)
        t.pack[k] = static_cast<uint8_t>(k < 48 ? 4 * (k / 3) + 2 - k % 3 : 0);
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < 64; ++j) t.join[c][j] = static_cast<uint8_t>(j < c ? 64 + j : j - c);
    for (int s = 0; s < 68; ++s)
        for (int j = 0; j < 64; ++j) t.shift[s][j] = static_cast<uint8_t>(std::min(j + s, 127));
    return t;
}
constexpr Avx512Indexes kAvx512Indexes = MakeAvx512Indexes();

// GCC 12's byte permutes leave their pass-through operand undefined on purpose and then warn of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"))) std::size_t
DecodeBase64Avx512(const uint8_t* in, std::size_t n, char* out, std::size_t* written) {
    const __m512i table_low = _mm512_load_si512(kAvx512Table.data());
    const __m512i table_high = _mm512_load_si512(kAvx512Table.data() + 64);
    const __m512i pack = _mm512_load_si512(kAvx512Indexes.pack);
    const __m512i space = _mm512_set1_epi8(static_cast<char>(kSpace));
    const __m512i pairs = _mm512_set1_epi32(0x01400140);  // a * 64 + b, c * 64 + d
    const __m512i quads = _mm512_set1_epi32(0x00011000);  // (a b) * 4096 + (c d)
    __m512i carry = _mm512_setzero_si512();
    unsigned carried = 0;      // characters in the carry
    std::size_t boundary = 0;  // where the carry's first character lies (when there is one)
    std::size_t i = 0;
    char* const start = out;
    while (n - i >= 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __m512i values = _mm512_permutex2var_epi8(table_low, v, table_high);
        const uint64_t stop = _mm512_movepi8_mask(_mm512_or_si512(values, v));
        const uint64_t alphabet = ~(stop | _mm512_cmpeq_epi8_mask(values, space));
        const unsigned count = static_cast<unsigned>(_mm_popcnt_u64(alphabet));
        if (stop != 0 || count < 4) break;
        const __m512i pressed = _mm512_maskz_compress_epi8(alphabet, values);
        const __m512i joined = _mm512_permutex2var_epi8(
            pressed, _mm512_load_si512(kAvx512Indexes.join[carried]), carry);
        const unsigned total = carried + count;  // at most 67
        const unsigned groups = total / 4;       // at most 16
        const __m512i bytes = _mm512_permutexvar_epi8(
            pack, _mm512_madd_epi16(_mm512_maddubs_epi16(joined, pairs), quads));
        _mm512_mask_storeu_epi8(out, (uint64_t{1} << (groups * 3)) - 1, bytes);
        out += groups * 3;
        // The new carry: the characters after the last whole group, which lie past the joined
        // window when the block filled it.
        const unsigned rest = total % 4;
        carry = total > 64
                    ? _mm512_permutexvar_epi8(_mm512_load_si512(kAvx512Indexes.shift[count - rest]),
                                              pressed)
                    : _mm512_permutex2var_epi8(
                          joined, _mm512_load_si512(kAvx512Indexes.shift[groups * 4]), pressed);
        if (rest != 0)
            boundary = i + _tzcnt_u64(_pdep_u64(uint64_t{1} << (count - rest), alphabet));
        carried = rest;
        i += 64;
    }
    *written = static_cast<std::size_t>(out - start);
    return carried != 0 ? boundary : i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

__attribute__((target("avx512f,avx512bw,bmi"))) std::size_t QPPlainRunAvx512(const uint8_t* in,
                                                                             std::size_t n) {
    const __m512i equals = _mm512_set1_epi8('=');
    const __m512i line_feed = _mm512_set1_epi8('\n');
    std::size_t i = 0;
    while (n - i >= 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const uint64_t stop = _mm512_cmpeq_epi8_mask(v, equals) |
                              _mm512_cmpeq_epi8_mask(v, line_feed) | _mm512_testn_epi8_mask(v, v);
        if (stop != 0) return i + _tzcnt_u64(stop);
        i += 64;
    }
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
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
        best = CodecPath::kAvx512;
    else if (__builtin_cpu_supports("avx2"))
        best = CodecPath::kAvx2;
    else if (__builtin_cpu_supports("ssse3"))
        best = CodecPath::kSsse3;
    const char* asked = std::getenv("ORVELA_CODEC_PATH");
    if (asked == nullptr) return best;
    const std::string_view name = asked;
    if (name == "scalar") return CodecPath::kScalar;
    if (name == "ssse3") return std::min(best, CodecPath::kSsse3);
    if (name == "avx2") return std::min(best, CodecPath::kAvx2);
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
        case CodecPath::kAvx512:
            return DecodeBase64Avx512(in, n, out, written);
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
        case CodecPath::kAvx512:
            return QPPlainRunAvx512(in, n);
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
