#include "host/jsontext.h"

#include <set>
#include <vector>

#include "automation/codepage.h"

namespace host {

namespace {

using Json = nlohmann::json;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the four hex digits at text[at], or -1.
int Hex4(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int d = HexValue(text[i]);
        if (d < 0) return -1;
        v = v << 4 | d;
    }
    return v;
}

// The characters of the private-use planes 15 and 16 that a text uses, written or escaped, and
// the places of the escapes that stand for a byte.
struct Scan {
    std::set<char32_t> used;
    std::vector<size_t> byte_escapes;  // positions of "\udcXX"
};

// Quotes are tracked because escapes count only inside strings.
Scan ScanText(std::string_view text) {
    Scan scan;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF3 && c <= 0xF4 && i + 3 < text.size()) {  // planes 12 to 16, as written
            const auto b = [&](size_t k) {
                return char32_t(static_cast<unsigned char>(text[k]) & 0x3F);
            };
            // F3 B0 80 80 gives 0xC0000 + 0x30000 = U+F0000. The loop then steps through the three
            // trailing bytes, which match none of the tests.
            scan.used.insert(char32_t(c & 0x07) << 18 | b(i + 1) << 12 | b(i + 2) << 6 | b(i + 3));
            continue;
        }
        if (c == '"') {
            in_string = !in_string;
            continue;
        }
        if (!in_string || c != '\\' || i + 1 >= text.size()) continue;
        if (text[i + 1] != 'u') {
            ++i;  // the escaped character
            continue;
        }
        const int unit = Hex4(text, i + 2);
        if (unit < 0) continue;  // the reader refuses it
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 11 < text.size() && text[i + 6] == '\\' &&
            text[i + 7] == 'u') {
            const int low = Hex4(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                scan.used.insert(0x10000 + (char32_t(unit - 0xD800) << 10) +
                                 char32_t(low - 0xDC00));
                i += 11;
                continue;
            }
        }
        if (unit >= 0xDC80 && unit <= 0xDCFF) scan.byte_escapes.push_back(i);
        i += 5;
    }
    return scan;
}

std::string Escape(char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char32_t v = cp - 0x10000;
    const unsigned units[2] = {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)};
    std::string out;
    for (unsigned u : units) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
    }
    return out;
}

// `s` with each character of the block [base, base + 128) as the byte it stands for.
std::string Restored(const std::string& s, char32_t base) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF3 && c <= 0xF4 && i + 3 < s.size()) {
            const auto b = [&](size_t k) {
                return char32_t(static_cast<unsigned char>(s[k]) & 0x3F);
            };
            const char32_t cp =
                char32_t(c & 0x07) << 18 | b(i + 1) << 12 | b(i + 2) << 6 | b(i + 3);
            // The character base + 5 becomes the byte 0x85. The result need not be valid UTF-8.
            if (cp >= base && cp < base + 128) {
                out += static_cast<char>(0x80 + (cp - base));
                i += 4;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Strings and keys can hold raw bytes, on which dump() throws by default, so only numbers,
// booleans and null are left to it.
void Write(std::string* out, const Json& v) {
    if (v.is_string()) {
        *out += automation::FileNameToJson(v.get_ref<const std::string&>());
    } else if (v.is_object()) {
        *out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) *out += ',';
            first = false;
            *out += automation::FileNameToJson(it.key());
            *out += ':';
            Write(out, it.value());
        }
        *out += '}';
    } else if (v.is_array()) {
        *out += '[';
        bool first = true;
        for (const Json& item : v) {
            if (!first) *out += ',';
            first = false;
            Write(out, item);
        }
        *out += ']';
    } else {
        *out += v.dump();
    }
}

}  // namespace

std::string JsonText(const Json& value) {
    std::string out;
    Write(&out, value);
    return out;
}

EscapedBytes::EscapedBytes(std::string_view text) : text_(text) {
    const Scan scan = ScanText(text);
    // base_ stays 0 here, which makes Restore do nothing.
    if (scan.byte_escapes.empty()) return;
    // The first block of 128 characters in planes 15 and 16 that the text does not use.
    for (char32_t base = 0xF0000; base + 128 <= 0x110000; base += 128) {
        // The smallest used character from base on decides: U+F0005 rules out the block at
        // U+F0000, and U+F0080 is tried next.
        auto at = scan.used.lower_bound(base);
        if (at != scan.used.end() && *at < base + 128) continue;
        base_ = base;
        break;
    }
    // All 1024 blocks are in use: the text stays unchanged and ok_ tells the caller.
    if (base_ == 0) {
        ok_ = false;
        return;
    }
    text_.clear();
    size_t from = 0;
    for (size_t at : scan.byte_escapes) {
        text_.append(text.substr(from, at - from));
        text_ += Escape(base_ + char32_t(Hex4(text, at + 2) - 0xDC80));
        from = at + 6;
    }
    text_.append(text.substr(from));
}

void EscapedBytes::Restore(Json* value) const {
    if (base_ == 0) return;
    if (value->is_string()) {
        *value = Restored(value->get_ref<const std::string&>(), base_);
    } else if (value->is_array()) {
        for (Json& item : *value) Restore(&item);
    } else if (value->is_object()) {
        // Keys can't be changed in place, so the object is built anew. Two keys that become the
        // same bytes collapse into one, and the later one's value stays.
        Json rebuilt = Json::object();
        for (auto it = value->begin(); it != value->end(); ++it) {
            Json item = std::move(it.value());
            Restore(&item);
            rebuilt[Restored(it.key(), base_)] = std::move(item);
        }
        *value = std::move(rebuilt);
    }
}

}  // namespace host
