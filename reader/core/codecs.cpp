// Base64 and quoted-printable coding. See codecs.h for the contracts.
//
// Every decoder is driven by 256-entry tables so that the inner loops do one lookup per byte and
// no calls; the streaming decoders keep just enough state (a partial base64 group, the white
// space and escape bytes whose meaning depends on what follows) to be fed windows of any size.
// Where the processor has vector instructions, the base64 decoders hand runs of whole groups and
// the streaming quoted-printable decoder its runs of plain text to the kernels of codecs_simd.cpp,
// which stop wherever a decision of the scalar code is needed.
#include "codecs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "codecs_simd.h"

namespace orvela {

namespace {

// Base64 table values: 0..63 alphabet, then the classes below.
constexpr uint8_t kPad = 64;      // "="
constexpr uint8_t kSkip = 65;     // CR, LF, space, TAB: skipped silently
constexpr uint8_t kForeign = 66;  // any other byte: skipped, but the text is bad

constexpr std::array<uint8_t, 256> MakeBase64Table() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kForeign;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    t['='] = kPad;
    t['\r'] = t['\n'] = t[' '] = t['\t'] = kSkip;
    return t;
}
constexpr std::array<uint8_t, 256> kBase64 = MakeBase64Table();

constexpr char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Hex digit values for quoted-printable escapes; 0xFF for a byte that is no hex digit.
constexpr std::array<uint8_t, 256> MakeHexTable() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<uint8_t>(10 + i);
        t['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kHex = MakeHexTable();

// Quoted-printable byte classes used by the streaming decoder.
constexpr uint8_t kQPPlain = 0;
constexpr uint8_t kQPSpace = 1;  // space, TAB, CR: trimmed when it ends a line
constexpr uint8_t kQPEquals = 2;
constexpr uint8_t kQPLineFeed = 3;
constexpr uint8_t kQPNul = 4;  // ends the text

constexpr std::array<uint8_t, 256> MakeQPTable() {
    std::array<uint8_t, 256> t{};
    t.fill(kQPPlain);
    t[' '] = t['\t'] = t['\r'] = kQPSpace;
    t['='] = kQPEquals;
    t['\n'] = kQPLineFeed;
    t[0] = kQPNul;
    return t;
}
constexpr std::array<uint8_t, 256> kQP = MakeQPTable();

// The path a decoder runs: the one asked for, if this processor has it.
inline CodecPath Usable(CodecPath path) {
    return std::min(path, BestCodecPath());
}

inline bool IsLineSpace(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}

// The byte an "=XY" escape stands for. A byte that is no hex digit counts with its own code and
// marks the text as bad.
inline uint8_t EscapeValue(uint8_t hi, uint8_t lo, bool& bad) {
    unsigned h = kHex[hi], l = kHex[lo];
    if (h == 0xFF) {
        bad = true;
        h = hi;
    }
    if (l == 0xFF) {
        bad = true;
        l = lo;
    }
    return static_cast<uint8_t>((h << 4) + l);
}

// Writes the bytes of a base64 group whose first `k` slots hold alphabet values (k = 2, 3 or 4).
inline char* PutGroup(const uint8_t* s, int k, char* out) {
    *out++ = static_cast<char>((s[0] << 2) | (s[1] >> 4));
    if (k > 2) *out++ = static_cast<char>((s[1] << 4) | (s[2] >> 2));
    if (k > 3) *out++ = static_cast<char>((s[2] << 6) | s[3]);
    return out;
}

// Evaluates a complete group of four slots that are not all alphabet characters: "xyz=" gives two
// bytes, "xy==" one, anything else nothing. Decoding stops after it in every case.
inline char* PutPaddedGroup(const uint8_t* s, char* out) {
    if (s[0] < 64 && s[1] < 64 && s[2] < 64 && s[3] == kPad) return PutGroup(s, 3, out);
    if (s[0] < 64 && s[1] < 64 && s[2] == kPad && s[3] == kPad) return PutGroup(s, 2, out);
    return out;
}

// Evaluates the group that the end of the text cut short (`filled` < 4 slots). Two or three
// alphabet characters, padded or not, give the bytes they hold; a single one gives nothing and
// makes the text bad.
inline char* PutTailGroup(const uint8_t* s, int filled, char* out, bool& invalid) {
    int k = 0;
    while (k < filled && s[k] < 64) ++k;
    for (int i = k; i < filled; ++i)
        if (s[i] != kPad) return out;  // an alphabet character after a pad
    if (k >= 2) return PutGroup(s, k, out);
    if (k == 1) invalid = true;
    return out;
}

}  // namespace

bool IsBase64Char(unsigned char ch) {
    return kBase64[ch] < 64;
}

int DecodeBase64Bytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                      std::size_t* out_len, CodecPath path) {
    if (!src || !dst || !out_len) return -1;
    const std::size_t need = src_len / 4 * 3 + (src_len % 4 ? 3 : 0);
    if (dst_cap < need) return -1;

    const auto* in = reinterpret_cast<const uint8_t*>(src);
    char* out = dst;
    bool invalid = false;
    std::size_t i = 0;
    path = Usable(path);
    for (;;) {
        // Fast path: vector blocks of alphabet characters and line breaks, then four characters
        // in a row.
        std::size_t written = 0;
        i += simd::DecodeBase64Run(path, in + i, src_len - i, out, &written);
        out += written;
        while (src_len - i >= 4) {
            const uint8_t a = kBase64[in[i]], b = kBase64[in[i + 1]], c = kBase64[in[i + 2]],
                          d = kBase64[in[i + 3]];
            if ((a | b | c | d) >= 64) break;
            out[0] = static_cast<char>((a << 2) | (b >> 4));
            out[1] = static_cast<char>((b << 4) | (c >> 2));
            out[2] = static_cast<char>((c << 6) | d);
            out += 3;
            i += 4;
        }
        uint8_t s[4];
        int filled = 0;
        while (filled < 4 && i < src_len) {
            const uint8_t v = kBase64[in[i++]];
            if (v <= kPad)
                s[filled++] = v;
            else if (v == kForeign)
                invalid = true;
        }
        if (filled < 4) {
            out = PutTailGroup(s, filled, out, invalid);
            break;
        }
        if ((s[0] | s[1] | s[2] | s[3]) < 64) {
            out = PutGroup(s, 4, out);
            if (i == src_len) break;
            continue;
        }
        out = PutPaddedGroup(s, out);
        break;
    }
    *out_len = static_cast<std::size_t>(out - dst);
    return invalid ? -1 : 0;
}

int DecodeQPBytes(const char* src, std::size_t src_len, char* dst, std::size_t* out_len) {
    if (!src || !dst || !out_len) return -1;
    if (const void* nul = std::memchr(src, 0, src_len))
        src_len = static_cast<std::size_t>(static_cast<const char*>(nul) - src);

    const auto* in = reinterpret_cast<const uint8_t*>(src);
    char* out = dst;
    bool bad = false;
    std::size_t pos = 0;
    while (pos < src_len) {
        const void* lf = std::memchr(in + pos, '\n', src_len - pos);
        const std::size_t line_end =
            lf ? static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - in) + 1 : src_len;
        std::size_t t = line_end;
        while (t > pos && IsLineSpace(in[t - 1])) --t;

        bool soft = false;
        std::size_t j = pos;
        while (j < t) {
            const void* eq = std::memchr(in + j, '=', t - j);
            const std::size_t e =
                eq ? static_cast<std::size_t>(static_cast<const uint8_t*>(eq) - in) : t;
            std::memcpy(out, in + j, e - j);
            out += e - j;
            j = e;
            if (j == t) break;
            if (j + 1 == t) {  // "=" ends the line: soft line break
                soft = true;
                break;
            }
            if (j + 2 == t) {  // one byte after "=": drop the "=", the byte is ordinary
                bad = true;
                ++j;
                continue;
            }
            *out++ = static_cast<char>(EscapeValue(in[j + 1], in[j + 2], bad));
            j += 3;
        }
        if (lf && !soft) {
            *out++ = '\r';
            *out++ = '\n';
        }
        pos = line_end;
    }
    *out = '\0';
    *out_len = static_cast<std::size_t>(out - dst);
    return bad ? -1 : 0;
}

int EncodeBase64Bytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                      std::size_t* out_len) {
    if (!src || !dst || !out_len) return -1;
    if (src_len / 3 >= SIZE_MAX / 4 - 2) return -1;
    const std::size_t need = (src_len / 3 + (src_len % 3 ? 1 : 0)) * 4 + 1;
    if (dst_cap < need) return -1;

    const auto* in = reinterpret_cast<const uint8_t*>(src);
    char* out = dst;
    std::size_t i = 0;
    for (; src_len - i >= 3; i += 3) {
        const unsigned b1 = in[i], b2 = in[i + 1], b3 = in[i + 2];
        out[0] = kBase64Chars[b1 >> 2];
        out[1] = kBase64Chars[(b1 & 3) << 4 | b2 >> 4];
        out[2] = kBase64Chars[(b2 & 15) << 2 | b3 >> 6];
        out[3] = kBase64Chars[b3 & 63];
        out += 4;
    }
    if (src_len - i == 1) {
        const unsigned b1 = in[i];
        *out++ = kBase64Chars[b1 >> 2];
        *out++ = kBase64Chars[(b1 & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (src_len - i == 2) {
        const unsigned b1 = in[i], b2 = in[i + 1];
        *out++ = kBase64Chars[b1 >> 2];
        *out++ = kBase64Chars[(b1 & 3) << 4 | b2 >> 4];
        *out++ = kBase64Chars[(b2 & 15) << 2];
        *out++ = '=';
    }
    *out = '\0';
    *out_len = static_cast<std::size_t>(out - dst);
    return 0;
}

int EncodeQBytes(const char* src, std::size_t src_len, char* dst, std::size_t dst_cap,
                 std::size_t* out_len) {
    if (!src) return -1;
    if (!dst) dst_cap = 0;
    const auto* in = reinterpret_cast<const uint8_t*>(src);
    std::size_t n = 0;
    for (std::size_t i = 0; i < src_len; ++i) {
        const uint8_t b = in[i];
        if (b == ' ') {
            if (n < dst_cap) dst[n] = '_';
            ++n;
        } else if (b > 32 && b < 127 && b != '=' && b != '?' && b != '_') {
            if (n < dst_cap) dst[n] = static_cast<char>(b);
            ++n;
        } else {
            if (n + 2 < dst_cap) {
                dst[n] = '=';
                dst[n + 1] = kHexUpper[b >> 4];
                dst[n + 2] = kHexUpper[b & 15];
            }
            n += 3;
        }
    }
    if (n < dst_cap) dst[n] = '\0';
    if (out_len) *out_len = n;
    return 0;
}

std::size_t EstimateQPLength(const char* data, std::size_t len) {
    if (!data || len == 0) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(data);
    auto crlf_at = [&](std::size_t k) { return k + 1 < len && in[k] == '\r' && in[k + 1] == '\n'; };
    std::size_t total = 0, column = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const uint8_t b = in[i];
        if (column == 0 &&
            (b == '.' || (b == 'F' && len - i > 4 && std::memcmp(in + i + 1, "rom ", 4) == 0))) {
            total += 3;
            column = 3;
            continue;
        }
        std::size_t count;
        if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) {
            count = 1;
        } else if (b == ' ') {
            count = (i + 1 == len || crlf_at(i + 1)) ? 3 : 1;
        } else if (crlf_at(i)) {
            total += 2;
            column = 0;
            ++i;
            continue;
        } else {
            count = 3;
        }
        total += count;
        column += count;
        if (column >= 73 && !crlf_at(i + 1)) {
            total += 3;
            column = 0;
        }
    }
    return total;
}

namespace {

// The shared steps of the two text decoders: size the result, decode into a work buffer, keep
// the bytes up to the first NUL and the length of the decoded count.
template <typename Decode>
int DecodeText(std::size_t size, Decode decode, std::string* out) {
    std::unique_ptr<char[]> work(new (std::nothrow) char[size + 16]);
    if (!work) return -1;
    std::size_t n = 0;
    if (decode(work.get(), size, &n) != 0) {
        // Bad text is not a body: leave nothing that a cache could mistake for one.
        out->clear();
        return -1;
    }
    const char* end = static_cast<const char*>(std::memchr(work.get(), 0, n));
    out->assign(work.get(), end ? static_cast<std::size_t>(end - work.get()) : n);
    out->resize(n);
    return 0;
}

}  // namespace

int DecodeBase64Text(const char* data, std::size_t len, std::string* out) {
    if (!data) return -1;
    const std::size_t size = len / 4 * 3 + (len % 4 ? 3 : 0);
    return DecodeText(
        size,
        [&](char* buf, std::size_t cap, std::size_t* n) {
            return DecodeBase64Bytes(data, len, buf, cap, n);
        },
        out);
}

int DecodeQPText(const char* data, std::size_t len, std::string* out) {
    if (!data) return -1;
    return DecodeText(
        EstimateQPLength(data, len),
        [&](char* buf, std::size_t, std::size_t* n) { return DecodeQPBytes(data, len, buf, n); },
        out);
}

// ---- streaming base64 ---------------------------------------------------------------------

Base64Decoder::Base64Decoder(CodecPath path) : path_(Usable(path)) {}

std::size_t Base64Decoder::Feed(const char* data, std::size_t n, char* out) {
    if (stopped_) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(data);
    char* o = out;
    std::size_t i = 0;
    while (i < n) {
        if (filled_ == 0) {
            std::size_t written = 0;
            i += simd::DecodeBase64Run(path_, in + i, n - i, o, &written);
            o += written;
            while (n - i >= 4) {
                const uint8_t a = kBase64[in[i]], b = kBase64[in[i + 1]], c = kBase64[in[i + 2]],
                              d = kBase64[in[i + 3]];
                if ((a | b | c | d) >= 64) break;
                o[0] = static_cast<char>((a << 2) | (b >> 4));
                o[1] = static_cast<char>((b << 4) | (c >> 2));
                o[2] = static_cast<char>((c << 6) | d);
                o += 3;
                i += 4;
            }
            if (i == n) break;
        }
        const uint8_t v = kBase64[in[i++]];
        if (v == kForeign) invalid_ = true;
        if (v > kPad) continue;
        slot_[filled_++] = v;
        if (filled_ < 4) continue;
        filled_ = 0;
        if ((slot_[0] | slot_[1] | slot_[2] | slot_[3]) < 64) {
            o = PutGroup(slot_, 4, o);
        } else {
            o = PutPaddedGroup(slot_, o);
            stopped_ = true;
            break;
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t Base64Decoder::Finish(char* out) {
    if (stopped_) return 0;
    stopped_ = true;
    return static_cast<std::size_t>(PutTailGroup(slot_, filled_, out, invalid_) - out);
}

// ---- streaming quoted-printable -------------------------------------------------------------
//
// A line is decoded as it arrives. Two things depend on bytes not yet seen: white space is
// trimmed only at the end of a line, so a run of it is held until a following byte on the same
// line shows it to be inside the line; and an "=" means a soft line break, a cut-off escape or an
// "=XY" escape depending on how many bytes the trimmed line still has after it. esc_ keeps up to
// the two bytes after an open "=", held_ the white space that followed them (or, outside an
// escape, the current run of white space).

QPDecoder::QPDecoder(CodecPath path) : path_(Usable(path)) {}

std::size_t QPDecoder::EndLine(bool had_lf, char* out) {
    char* o = out;
    bool soft = false;
    if (in_escape_) {
        // The trimmed line ends inside the escape: at the "=" itself when no non-space byte
        // follows it, else one byte after it.
        if (esc_count_ == 0 || kQP[static_cast<uint8_t>(esc_[0])] == kQPSpace) {
            soft = true;
        } else {
            bad_ = true;
            if (esc_[0] == '=')
                soft = true;  // the byte after the dropped "=" is itself a final "="
            else
                *o++ = esc_[0];
        }
        in_escape_ = false;
        esc_count_ = 0;
    }
    held_.clear();
    if (had_lf && !soft) {
        *o++ = '\r';
        *o++ = '\n';
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t QPDecoder::Feed(const char* data, std::size_t n, char* out) {
    if (stopped_) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(data);
    char* o = out;
    std::size_t i = 0;
    while (i < n) {
        if (in_escape_) {
            const uint8_t b = in[i];
            const uint8_t cls = kQP[b];
            if (cls == kQPLineFeed || cls == kQPNul) {
                ++i;
                o += EndLine(cls == kQPLineFeed, o);
                if (cls == kQPNul) {
                    stopped_ = true;
                    break;
                }
                continue;
            }
            if (esc_count_ < 2) {
                ++i;
                esc_[esc_count_++] = static_cast<char>(b);
                // The escape is complete once its second byte is not white space; after white
                // space it stays open until the line shows more bytes.
                if (esc_count_ < 2 || cls == kQPSpace) continue;
            } else if (cls == kQPSpace) {
                ++i;
                held_.push_back(static_cast<char>(b));
                continue;
            }
            // Both escape bytes lie inside the trimmed line. A byte that closed the escape after
            // held white space has not been taken: it is read again as an ordinary byte.
            *o++ = static_cast<char>(
                EscapeValue(static_cast<uint8_t>(esc_[0]), static_cast<uint8_t>(esc_[1]), bad_));
            in_escape_ = false;
            esc_count_ = 0;
            std::memcpy(o, held_.data(), held_.size());
            o += held_.size();
            held_.clear();
            continue;
        }
        // Outside an escape: copy a run of ordinary bytes, keeping its trailing white space held.
        std::size_t j = i + simd::QPPlainRun(path_, in + i, n - i);
        while (j < n && kQP[in[j]] <= kQPSpace) ++j;
        if (j > i) {
            std::size_t k = j;
            while (k > i && kQP[in[k - 1]] == kQPSpace) --k;
            if (k > i) {
                std::memcpy(o, held_.data(), held_.size());
                o += held_.size();
                held_.clear();
                std::memcpy(o, in + i, k - i);
                o += k - i;
            }
            held_.append(reinterpret_cast<const char*>(in + k), j - k);
            i = j;
            if (i == n) break;
        }
        const uint8_t cls = kQP[in[i++]];
        if (cls == kQPEquals) {
            std::memcpy(o, held_.data(), held_.size());
            o += held_.size();
            held_.clear();
            in_escape_ = true;
            esc_count_ = 0;
        } else {
            o += EndLine(cls == kQPLineFeed, o);
            if (cls == kQPNul) {
                stopped_ = true;
                break;
            }
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t QPDecoder::Finish(char* out) {
    if (stopped_) return 0;
    stopped_ = true;
    return EndLine(false, out);
}

}  // namespace orvela
