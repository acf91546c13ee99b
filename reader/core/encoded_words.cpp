// Encoded words in header values. See encoded_words.h for the contract.
//
// A value is taken as a length-bounded view; the C-string entry points only find the length.
// Each piece of output is limited by the room left, so the result never outgrows the raw value
// and in-place decoding can copy it back over its own source.
#include "encoded_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/ascii.h"

namespace orvela {

namespace {

// Hex and base64 values for the decoding of encoded words; -1 for every other byte, which then
// sets all the bits it touches (a malformed word yields garbage bytes, not a skipped character).
constexpr std::array<int8_t, 256> MakeHexTable() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<int8_t>(10 + i);
    return t;
}
constexpr std::array<int8_t, 256> kHex = MakeHexTable();

constexpr std::array<int8_t, 256> MakeBase64Table() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr std::array<int8_t, 256> kBase64 = MakeBase64Table();

inline bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// UTF-8 and Windows-1252 text uses the bytes 0x80 to 0x9F, so those charsets keep them.
bool KeepsHighControlBytes(std::string_view charset) {
    return text::EqualsIgnoreCase(charset, "utf-8") ||
           text::EqualsIgnoreCase(charset, "windows-1252");
}

// Cuts text into fields at "?" as a string tokenizer does: a run of "?" is one cut and empty
// fields do not count.
class FieldReader {
  public:
    explicit FieldReader(std::string_view text) : text_(text) {}
    bool Next(std::string_view* field) {
        while (pos_ < text_.size() && text_[pos_] == '?') ++pos_;
        if (pos_ == text_.size()) return false;
        const std::size_t end = std::min(text_.find('?', pos_), text_.size());
        *field = text_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Both decoders append to out until it holds `limit` bytes.
void DecodeQ(std::string_view text, std::size_t limit, std::string* out) {
    for (std::size_t i = 0; i < text.size() && out->size() < limit; ++i) {
        const char c = text[i];
        if (c == '_') {
            out->push_back(' ');
        } else if (c == '=') {
            if (text.size() - i < 3) break;  // an escape cut off by the end of the word
            const int h = kHex[static_cast<uint8_t>(text[i + 1])];
            const int l = kHex[static_cast<uint8_t>(text[i + 2])];
            out->push_back(static_cast<char>(((h << 4) | l) & 0xFF));
            i += 2;
        } else {
            out->push_back(c);
        }
    }
}

void DecodeB(std::string_view text, std::size_t limit, std::string* out) {
    auto ends = [&](std::size_t k) { return k >= text.size() || text[k] == '='; };
    auto value = [&](std::size_t k) -> int { return kBase64[static_cast<uint8_t>(text[k])]; };
    for (std::size_t i = 0; !ends(i) && out->size() < limit; i += 4) {
        if (ends(i + 1)) break;
        const int s0 = value(i), s1 = value(i + 1);
        out->push_back(static_cast<char>(((s0 << 2) | ((s1 >> 4) & 3)) & 0xFF));
        if (out->size() >= limit || ends(i + 2)) break;
        const int s2 = value(i + 2);
        out->push_back(static_cast<char>(((s1 << 4) | ((s2 >> 2) & 15)) & 0xFF));
        if (out->size() >= limit || ends(i + 3)) break;
        const int s3 = value(i + 3);
        out->push_back(static_cast<char>(((s2 << 6) | s3) & 0xFF));
    }
}

// Decodes the encoded word at the start of `word` (which runs on to the end of the value),
// appending at most `limit` bytes to out. -1 and nothing appended for an unknown encoding letter.
int DecodeWord(std::string_view word, std::size_t limit, std::string* out) {
    FieldReader fields(word);
    std::string_view lead, charset, encoding, text;
    if (!fields.Next(&lead) || !fields.Next(&charset) || !fields.Next(&encoding)) return -1;
    fields.Next(&text);  // absent text decodes to nothing

    const std::size_t start = out->size();
    const char letter = encoding[0];
    if (letter == 'Q' || letter == 'q')
        DecodeQ(text, start + limit, out);
    else if (letter == 'B' || letter == 'b')
        DecodeB(text, start + limit, out);
    else
        return -1;

    CleanDecodedText(charset, start, out);
    return 0;
}

// Decodes a value into out, which receives at most `room` bytes.
void DecodeValue(std::string_view src, std::size_t room, std::string* out) {
    if (const std::size_t nul = src.find('\0'); nul != std::string_view::npos)
        src = src.substr(0, nul);
    auto put = [&](std::string_view text) {
        const std::size_t n = std::min(text.size(), room);
        out->append(text.data(), n);
        room -= n;
    };

    std::size_t pos = 0;
    bool after_word = false;
    while (pos < src.size() && room > 0) {
        // A complete word: "=?", a "?" after the charset, a "?" after the encoding, then "?=".
        const std::size_t start = src.find("=?", pos);
        if (start == std::string_view::npos) break;
        const std::size_t q1 = src.find('?', start + 2);
        if (q1 == std::string_view::npos) break;
        const std::size_t q2 = src.find('?', q1 + 1);
        if (q2 == std::string_view::npos) break;
        const std::size_t end = src.find("?=", q2 + 1);
        if (end == std::string_view::npos) break;

        // Text before the word is copied, unless it is only the white space between two words.
        const std::string_view between = src.substr(pos, start - pos);
        if (!after_word || !std::all_of(between.begin(), between.end(), IsSeparator)) put(between);

        const std::size_t before = out->size();
        if (DecodeWord(src.substr(start), room, out) == 0)
            room -= out->size() - before;
        else
            put(src.substr(start, end + 2 - start));  // unknown encoding: the word stays as it is
        pos = end + 2;
        after_word = true;
    }
    if (pos < src.size()) put(src.substr(pos));
}

}  // namespace

void CleanDecodedText(std::string_view charset, std::size_t from, std::string* text) {
    // Control bytes and DEL never survive decoding (a NUL included, which would otherwise cut
    // the value); the C1 range 0x80 to 0x9F only where the charset gives it no meaning.
    const bool keep_high = KeepsHighControlBytes(charset);
    for (std::size_t i = from; i < text->size(); ++i) {
        const auto b = static_cast<uint8_t>((*text)[i]);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0 && !keep_high)) (*text)[i] = '?';
    }
}

std::string DecodeHeaderValue(std::string_view value) {
    // The value ends at its first NUL: the room is that text's length, as for the C string.
    value = value.substr(0, value.find('\0'));
    std::string out;
    out.reserve(value.size());
    DecodeValue(value, value.size(), &out);
    return out;
}

void DecodeHeaderValue(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    std::string out;
    DecodeValue(std::string_view(src, std::strlen(src)), size - 1, &out);
    std::memcpy(dst, out.data(), out.size());  // src may be dst: out is a copy
    dst[out.size()] = '\0';
}

int DecodeEncodedWord(char* dst, const char* word, std::size_t limit) {
    if (!dst || !word || word[0] == '\0') return 0;
    std::string out;
    if (DecodeWord(std::string_view(word, std::strlen(word)), limit, &out) != 0) return -1;
    std::memcpy(dst, out.data(), out.size());
    dst[out.size()] = '\0';
    return 0;
}

}  // namespace orvela
