#include "headers.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "encoded_words.h"
#include "text/ascii.h"
#include "xfile.h"

namespace orvela {

namespace {

// A header value is text: what a line holds after a NUL byte is no part of it, in the raw value
// as in the decoded one.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

bool IsContinuation(std::string_view line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// White space as the parameter syntax knows it.
bool IsParamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The name followed by ": ", unless the caller already gave a name with ": " in it.
class HeaderKey {
  public:
    explicit HeaderKey(std::string_view name) {
        if (name.find(": ") != std::string_view::npos) {
            key_ = name;
        } else {
            owned_.reserve(name.size() + 2);
            owned_.append(name).append(": ");
            key_ = owned_;
        }
    }
    HeaderKey(const HeaderKey&) = delete;  // key_ may point into owned_
    HeaderKey& operator=(const HeaderKey&) = delete;

    bool Matches(std::string_view line) const { return text::StartsWithIgnoreCase(line, key_); }
    // What an occurrence contributes: the text after the key, or the whole line.
    std::string_view Contribution(std::string_view line, HeaderValue form) const {
        return form == HeaderValue::kStripped ? line.substr(key_.size()) : line;
    }

  private:
    std::string owned_;
    std::string_view key_;
};

// The first occurrence of the header `key` names, as `form` asks, its continuation lines joined
// with LF: a single line is viewed where it is, a continued one joined into *joined. Empty when
// there is none.
std::string_view FirstOccurrence(const HeaderKey& key, const HeaderLines& lines, HeaderValue form,
                                 std::string* joined) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!key.Matches(lines[i])) continue;
        const std::string_view first = UpToNul(key.Contribution(lines[i], form));
        if (i + 1 == lines.size() || !IsContinuation(lines[i + 1])) return first;
        joined->assign(first);
        for (++i; i < lines.size() && IsContinuation(lines[i]); ++i) {
            *joined += '\n';
            *joined += UpToNul(lines[i]);
        }
        return *joined;
    }
    return {};
}

}  // namespace

int32_t ReadHeaderBlock(CXFile& file, HeaderLines* lines) {
    try {
        file.Seek(0);
        lines->reserve(32);  // a usual header block; more lines grow the list as they come
        std::string_view line;
        for (int32_t i = 0;; ++i) {
            if (!file.ReadLineView(&line) || line.empty()) break;
            if (i > kMaxHeaderIndex) break;
            lines->emplace_back(line);
        }
        return 0;
    } catch (const CXFileException& e) {
        return e.error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int32_t ReadHeaderBlock(const std::string& file_name, HeaderLines* lines) {
    try {
        CXFile file(file_name, "rt");
        int32_t error = ReadHeaderBlock(file, lines);
        file.Close();
        return error;
    } catch (const CXFileException& e) {
        return e.error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

bool FindHeader(std::string_view name, const HeaderLines& lines, HeaderMatch match,
                HeaderValue form, std::string* out) {
    const HeaderKey key(name);
    if (match == HeaderMatch::kFirst) {
        std::string joined;
        out->assign(FirstOccurrence(key, lines, form, &joined));
        return !out->empty();
    }
    out->clear();
    bool in_header = false;
    bool found = false;
    for (const std::string& line : lines) {
        if (in_header && IsContinuation(line)) {
            *out += '\n';
            *out += UpToNul(line);
        } else if (key.Matches(line)) {
            if (found) *out += '\n';
            *out += UpToNul(key.Contribution(line, form));
            found = true;
            in_header = true;
        } else {
            in_header = false;
        }
    }
    return !out->empty();
}

bool FindHeaderList(std::string_view name, const HeaderLines& lines, HeaderMatch match,
                    HeaderValue form, std::vector<std::string>* list) {
    const HeaderKey key(name);
    std::string current;
    bool in_header = false;
    // Returns true when the walk is over (the first occurrence taken when only it is wanted).
    auto complete = [&]() {
        in_header = false;
        if (match == HeaderMatch::kFirst) {
            list->push_back(std::move(current));
            return true;
        }
        if (!current.empty()) list->push_back(std::move(current));
        current.clear();
        return false;
    };
    for (const std::string& line : lines) {
        if (in_header && IsContinuation(line)) {
            current += '\n';
            current += UpToNul(line);
            continue;
        }
        if (in_header && complete()) return true;
        if (key.Matches(line)) {
            current.assign(UpToNul(key.Contribution(line, form)));
            in_header = true;
        }
    }
    if (in_header) complete();
    return !list->empty();
}

namespace {

// The tokens of a structured header line: cut at each semicolon that is neither escaped by a
// backslash nor inside a double-quoted string, white space skipped before a token after a cut and
// removed from the end of every token. The first token is the line itself up to the first cut.
class ParamTokens {
  public:
    explicit ParamTokens(std::string_view value) : value_(value) {}

    bool Next(std::string_view* token) {
        if (done_) return false;
        size_t pos = pos_;
        if (!first_) {
            while (pos < value_.size() && IsParamSpace(value_[pos])) ++pos;
        }
        first_ = false;
        const size_t begin = pos;
        bool quoted = false;
        while (pos < value_.size()) {
            const char c = value_[pos];
            if (c == '\\') {
                pos += 2;
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ';' && !quoted) {
                break;
            }
            ++pos;
        }
        const size_t cut = std::min(pos, value_.size());
        *token = value_.substr(begin, cut - begin);
        while (!token->empty() && IsParamSpace(token->back())) token->remove_suffix(1);
        if (cut >= value_.size()) done_ = true;
        pos_ = cut + 1;  // past the semicolon
        return true;
    }

  private:
    std::string_view value_;
    size_t pos_ = 0;
    bool first_ = true;
    bool done_ = false;
};

// The text of a parameter: double quotes removed, a backslash removed and the character after it
// kept (a backslash at the very end is dropped).
std::string Unquote(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') continue;
        if (text[i] == '\\') {
            if (++i < text.size()) out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// What follows a parameter's name in its token: an optional "=" or ":", then white space skipped.
std::string_view AfterName(std::string_view rest) {
    if (!rest.empty() && (rest.front() == '=' || rest.front() == ':')) rest.remove_prefix(1);
    while (!rest.empty() && IsParamSpace(rest.front())) rest.remove_prefix(1);
    return rest;
}

// A parameter written in the extended form of RFC 2231, as the text after its name: "*=" (one
// percent-encoded value), "*N=" (section N of a continued value, as it stands) or "*N*=" (section
// N, percent-encoded). Section numbers have no leading zeros.
struct Rfc2231Section {
    int number = -1;  // -1: the one-piece form "*="
    bool encoded = false;
    std::string_view text;  // after the "=" and white space
};

constexpr int kMaxRfc2231Sections = 1000;

bool ParseRfc2231(std::string_view rest, Rfc2231Section& section) {
    if (rest.empty() || rest.front() != '*') return false;
    rest.remove_prefix(1);
    section = Rfc2231Section{};
    if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
        if (rest.front() == '0' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9')
            return false;
        int number = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            number = number * 10 + (rest.front() - '0');
            if (number >= kMaxRfc2231Sections) return false;
            rest.remove_prefix(1);
        }
        section.number = number;
        if (!rest.empty() && rest.front() == '*') {
            section.encoded = true;
            rest.remove_prefix(1);
        }
    } else {
        section.encoded = true;
    }
    while (!rest.empty() && IsParamSpace(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') return false;
    rest.remove_prefix(1);
    while (!rest.empty() && IsParamSpace(rest.front())) rest.remove_prefix(1);
    section.text = rest;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Appends `text` with its %XX escapes undone; a "%" that starts no escape stays as it is.
void AppendPercentDecoded(std::string_view text, std::string* out) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            *out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            *out += text[i];
        }
    }
}

// The value of an extended parameter: its sections in order (the one-piece form is one section),
// percent-encoded ones decoded and cleaned up as text of the charset that the first one names
// ("charset'language'" before its text). False when the sections do not start at 0.
bool AssembleRfc2231(std::string_view value, std::string_view param_name, std::string* out_text) {
    std::vector<Rfc2231Section> sections;
    ParamTokens tokens(value);
    std::string_view token;
    bool first = true;
    while (tokens.Next(&token)) {
        if (first) {  // the header's own name and main value
            first = false;
            continue;
        }
        Rfc2231Section section;
        if (!text::StartsWithIgnoreCase(token, param_name) ||
            !ParseRfc2231(token.substr(param_name.size()), section))
            continue;
        if (section.number < 0) {
            // The one-piece form stands alone.
            sections.assign(1, section);
            break;
        }
        sections.push_back(section);
    }
    // Sections may come in any order; a number given twice counts once (its first occurrence).
    std::stable_sort(
        sections.begin(), sections.end(),
        [](const Rfc2231Section& a, const Rfc2231Section& b) { return a.number < b.number; });
    if (sections.empty() || sections.front().number > 0) return false;
    std::string out;
    std::string charset;
    int expected = sections.front().number;
    for (size_t i = 0; i < sections.size(); ++i) {
        const Rfc2231Section& s = sections[i];
        if (s.number != expected) {
            if (s.number < expected) continue;  // a repeated number
            break;                              // a gap ends the value
        }
        expected = s.number + 1;
        std::string text = Unquote(s.text);
        if (!s.encoded) {
            out += text;
            continue;
        }
        std::string_view encoded = text;
        if (i == 0) {
            // "charset'language'" before the first section's text.
            const size_t q1 = encoded.find('\'');
            const size_t q2 = q1 == std::string_view::npos ? q1 : encoded.find('\'', q1 + 1);
            if (q2 != std::string_view::npos) {
                charset.assign(encoded.substr(0, q1));
                encoded.remove_prefix(q2 + 1);
            }
        }
        const size_t from = out.size();
        AppendPercentDecoded(encoded, &out);
        CleanDecodedText(charset, from, &out);
    }
    *out_text = std::move(out);
    return true;
}

}  // namespace

bool ExtractParam(std::string_view value, std::string_view param_name, std::string* out_text) {
    ParamTokens tokens(value);
    std::string_view token;
    bool first = true;
    while (tokens.Next(&token)) {
        const bool main_value = first;
        first = false;
        if (!text::StartsWithIgnoreCase(token, param_name)) continue;
        const std::string_view rest = token.substr(param_name.size());
        if (!main_value && !rest.empty() && rest.front() == '*') {
            // A name with a section marker (RFC 2231: "name*", "name*N", "name*N*") is that
            // parameter in the extended form, never a longer name: it gives its decoded value
            // when its section can be used, and is passed over otherwise (a number of 1000 or
            // more, a leading zero, a sign, hex digits; sections that do not start at 0), so that
            // a plain parameter of the name still counts and the marker is never taken for text.
            Rfc2231Section section;
            if (ParseRfc2231(rest, section) && AssembleRfc2231(value, param_name, out_text))
                return true;
            continue;
        }
        *out_text = Unquote(AfterName(rest));
        return true;
    }
    return false;
}

bool GetHeaderParam(const HeaderLines& lines, std::string_view header_name,
                    std::string_view param_name, EncodedWords words, std::string* out) {
    // One line without continuation lines (the usual case) is read where it is, without a copy.
    std::string joined;
    const std::string_view whole =
        FirstOccurrence(HeaderKey(header_name), lines, HeaderValue::kWholeLine, &joined);
    if (!whole.empty()) {
        std::string text;
        if (ExtractParam(whole, param_name, &text)) {
            *out = words == EncodedWords::kDecode ? DecodeHeaderValue(text) : std::move(text);
        }
    }
    return !out->empty();
}

std::optional<std::string> GetHeaderValue(const HeaderLines& lines, std::string_view name,
                                          HeaderMatch match, EncodedWords words) {
    std::string value;
    if (!FindHeader(name, lines, match, HeaderValue::kStripped, &value)) return std::nullopt;
    if (words == EncodedWords::kDecode) {
        try {
            value = DecodeHeaderValue(value);
        } catch (const std::bad_alloc&) {
            // No room for the decoded copy: the raw value stands.
        }
    }
    return value;
}

}  // namespace orvela
