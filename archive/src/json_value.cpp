/*
 * Reads one JSON text in a single left-to-right pass and builds the tree straight into the
 * caller's value. ParseJson empties the result and hands the text to Parser, whose Value looks at
 * the first character and passes control to the reader for that kind; arrays and objects call
 * Value again for what they hold. The readers share one position, and a false from any of them
 * ends the whole parse. After a failure the caller's value may hold the part built so far.
 */
#include "json_value.h"

#include <cctype>
#include <cstdlib>
#include "automation/codepage.h"

namespace orvela::archive {

namespace {

// Keeps a view of the text, not a copy, so the text must outlive the parser. One parser serves one
// Document call, since the position is never set back to the start.
class Parser {
  public:
    explicit Parser(std::string_view s) : s_(s) {}

    bool Document(JsonValue* out) {
        if (!Value(out, 0)) return false;
        Space();
        // Only white space may follow the value: "1 2" stops at the 2 and fails.
        return i_ == s_.size();
    }

  private:
    // Bounds the recursion, so deep nesting in the input cannot use up the stack. The outermost
    // value has depth 0, so 65 nested empty arrays pass and 66 fail.
    static constexpr int kMaxDepth = 64;

    void Space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    // Moves on only when the word matches, so Value can try one word after another from the same
    // place. Near the end substr gives a shorter piece, which simply does not match.
    bool Literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    bool Value(JsonValue* out, int depth) {
        if (depth > kMaxDepth) return false;
        Space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') return Object(out, depth);
        if (c == '[') return Array(out, depth);
        if (c == '"') {
            out->type = JsonValue::Type::kString;
            return String(&out->text);
        }
        if (Literal("null")) return true;
        if (Literal("true")) {
            out->type = JsonValue::Type::kBool;
            out->boolean = true;
            return true;
        }
        if (Literal("false")) {
            out->type = JsonValue::Type::kBool;
            return true;
        }
        return Number(out);
    }
    // Gathers every character that could belong to a number, then requires strtod to use them all.
    // "1-2" is gathered whole, strtod stops after the 1, and the result is false. Letters such as
    // those of "nan" or "0x" are not gathered, so strtod never sees them.
    bool Number(JsonValue* out) {
        const size_t start = i_;
        while (i_ < s_.size() &&
               (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                s_[i_] == '+' || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            ++i_;
        if (i_ == start) return false;
        // strtod needs a terminating zero, which a string_view does not promise.
        const std::string text(s_.substr(start, i_ - start));
        char* end = nullptr;
        out->number = std::strtod(text.c_str(), &end);
        out->type = JsonValue::Type::kNumber;
        return end == text.c_str() + text.size();
    }
    bool Hex4(unsigned* out) {
        // Checked once for all four digits, so the loop can read without further tests.
        if (i_ + 4 > s_.size()) return false;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        *out = v;
        return true;
    }
    bool String(std::string* out) {
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= s_.size()) return false;
            const char c = s_[i_++];
            if (c == '"') return true;
            // Control characters must come escaped. Bytes from 0x80 up are copied as they are,
            // without a UTF-8 check.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out->push_back(e);
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                        const size_t back = i_;
                        i_ += 2;
                        unsigned low = 0;
                        if (Hex4(&low) && low >= 0xDC00 && low < 0xE000) {
                            const char16_t pair[] = {static_cast<char16_t>(cp),
                                                     static_cast<char16_t>(low)};
                            *out += automation::ToUtf8({pair, 2});
                            break;
                        }
                        i_ = back;
                    }
                    if (cp >= 0xDC80 && cp <= 0xDCFF) {
                        out->push_back(static_cast<char>(cp - 0xDC00));  // the escaped byte
                    } else {
                        // Any other lone surrogate becomes U+FFFD.
                        const char16_t unit = static_cast<char16_t>(cp);
                        *out += automation::ToUtf8({&unit, 1});
                    }
                    break;
                }
                default:
                    return false;
            }
        }
    }
    bool Array(JsonValue* out, int depth) {
        out->type = JsonValue::Type::kArray;
        ++i_;
        Space();
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            // The element is added first and filled in place. The pointer holds during the call,
            // because nested values grow only their own lists.
            out->items.emplace_back();
            if (!Value(&out->items.back(), depth + 1)) return false;
            Space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ']') {
                ++i_;
                return true;
            }
            // After a comma a value must follow, so "[1,]" fails when Value meets the bracket.
            if (s_[i_++] != ',') return false;
        }
    }
    bool Object(JsonValue* out, int depth) {
        out->type = JsonValue::Type::kObject;
        ++i_;
        Space();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            Space();
            std::string key;
            if (i_ >= s_.size() || s_[i_] != '"' || !String(&key)) return false;
            Space();
            if (i_ >= s_.size() || s_[i_++] != ':') return false;
            if (!Value(&out->members[key], depth + 1)) return false;
            Space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '}') {
                ++i_;
                return true;
            }
            if (s_[i_++] != ',') return false;
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
    // One shared null serves every failed lookup, so lookups can be chained: v["a"]["b"] is null
    // when "a" is missing. A value that is not an object has no members and answers the same way.
    static const JsonValue kNull;
    const auto found = members.find(key);
    return found == members.end() ? kNull : found->second;
}

// The text must not point into *out, which is emptied before parsing starts.
bool ParseJson(std::string_view text, JsonValue* out) {
    *out = JsonValue{};
    return Parser(text).Document(out);
}

}  // namespace orvela::archive
