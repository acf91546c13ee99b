#include "headers.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "encoded_words.h"
#include "xfile.h"

namespace orvela {

namespace {

// Header names are compared with ASCII letters folded; other bytes compare as they are.
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
    }
    return true;
}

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
            m_key = name;
        } else {
            m_owned.reserve(name.size() + 2);
            m_owned.append(name).append(": ");
            m_key = m_owned;
        }
    }
    HeaderKey(const HeaderKey&) = delete;  // m_key may point into m_owned
    HeaderKey& operator=(const HeaderKey&) = delete;

    bool Matches(std::string_view line) const { return StartsWithNoCase(line, m_key); }
    // What an occurrence contributes: the text after the key, or the whole line.
    std::string_view Contribution(std::string_view line, bool strip) const {
        return strip ? line.substr(m_key.size()) : line;
    }

  private:
    std::string m_owned;
    std::string_view m_key;
};

}  // namespace

int32_t ReadHeaderBlock(CXFile& file, HeaderLines& lines, int32_t maxIndex) {
    try {
        file.seek(0);
        lines.reserve(32);  // a usual header block; more lines grow the list as they come
        std::string_view line;
        for (int32_t i = 0;; ++i) {
            if (!file.readLineView(line) || line.empty()) break;
            if (i > maxIndex) break;
            lines.emplace_back(line);
        }
        return 0;
    } catch (const CXFileException& e) {
        return e.error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int32_t ReadHeaderBlock(const std::string& fileName, HeaderLines& lines, int32_t maxIndex) {
    try {
        CXFile file(fileName, "rt");
        int32_t error = ReadHeaderBlock(file, lines, maxIndex);
        file.close();
        return error;
    } catch (const CXFileException& e) {
        return e.error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

bool FindHeader(std::string_view name, const HeaderLines& lines, bool getAll, bool strip,
                std::string& out) {
    const HeaderKey key(name);
    out.clear();
    bool inHeader = false;
    bool found = false;
    for (const std::string& line : lines) {
        if (inHeader && IsContinuation(line)) {
            out += '\n';
            out += UpToNul(line);
        } else if (inHeader && !getAll) {
            break;
        } else if (key.Matches(line)) {
            if (found) out += '\n';
            out += UpToNul(key.Contribution(line, strip));
            found = true;
            inHeader = true;
        } else {
            inHeader = false;
        }
    }
    return !out.empty();
}

bool FindHeaderList(std::string_view name, const HeaderLines& lines, bool getAll, bool strip,
                    std::vector<std::string>& list) {
    const HeaderKey key(name);
    std::string current;
    bool inHeader = false;
    // Returns true when the walk is over (first occurrence taken without getAll).
    auto complete = [&]() {
        inHeader = false;
        if (!getAll) {
            list.push_back(std::move(current));
            return true;
        }
        if (!current.empty()) list.push_back(std::move(current));
        current.clear();
        return false;
    };
    for (const std::string& line : lines) {
        if (inHeader && IsContinuation(line)) {
            current += '\n';
            current += UpToNul(line);
            continue;
        }
        if (inHeader && complete()) return true;
        if (key.Matches(line)) {
            current.assign(UpToNul(key.Contribution(line, strip)));
            inHeader = true;
        }
    }
    if (inHeader) complete();
    return !list.empty();
}

namespace {

// The tokens of a structured header line: cut at each semicolon that is neither escaped by a
// backslash nor inside a double-quoted string, white space skipped before a token after a cut and
// removed from the end of every token. The first token is the line itself up to the first cut.
class ParamTokens {
  public:
    explicit ParamTokens(std::string_view value) : m_value(value) {}

    bool next(std::string_view& token) {
        if (m_done) return false;
        size_t pos = m_pos;
        if (!m_first) {
            while (pos < m_value.size() && IsParamSpace(m_value[pos])) ++pos;
        }
        m_first = false;
        const size_t begin = pos;
        bool quoted = false;
        while (pos < m_value.size()) {
            const char c = m_value[pos];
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
        const size_t cut = std::min(pos, m_value.size());
        token = m_value.substr(begin, cut - begin);
        while (!token.empty() && IsParamSpace(token.back())) token.remove_suffix(1);
        if (cut >= m_value.size()) m_done = true;
        m_pos = cut + 1;  // past the semicolon
        return true;
    }

  private:
    std::string_view m_value;
    size_t m_pos = 0;
    bool m_first = true;
    bool m_done = false;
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
void AppendPercentDecoded(std::string_view text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += text[i];
        }
    }
}

// The value of an extended parameter: its sections in order (the one-piece form is one section),
// percent-encoded ones decoded and cleaned up as text of the charset that the first one names
// ("charset'language'" before its text). False when the sections do not start at 0.
bool AssembleRfc2231(std::string_view value, std::string_view paramName, std::string& outText) {
    std::vector<Rfc2231Section> sections;
    ParamTokens tokens(value);
    std::string_view token;
    bool first = true;
    while (tokens.next(token)) {
        if (first) {  // the header's own name and main value
            first = false;
            continue;
        }
        Rfc2231Section section;
        if (!StartsWithNoCase(token, paramName) ||
            !ParseRfc2231(token.substr(paramName.size()), section))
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
        AppendPercentDecoded(encoded, out);
        CleanDecodedText(out, charset, from);
    }
    outText = std::move(out);
    return true;
}

}  // namespace

bool ExtractParam(std::string_view value, std::string_view paramName, std::string& outText) {
    ParamTokens tokens(value);
    std::string_view token;
    bool first = true;
    while (tokens.next(token)) {
        const bool mainValue = first;
        first = false;
        if (!StartsWithNoCase(token, paramName)) continue;
        const std::string_view rest = token.substr(paramName.size());
        // A parameter in the extended form (RFC 2231) gives its decoded value.
        Rfc2231Section section;
        if (!mainValue && ParseRfc2231(rest, section) && AssembleRfc2231(value, paramName, outText))
            return true;
        outText = Unquote(AfterName(rest));
        return true;
    }
    return false;
}

bool GetHeaderParam(std::string& out, const HeaderLines& lines, std::string_view headerName,
                    std::string_view paramName, bool decode) {
    std::string occurrence;
    if (FindHeader(headerName, lines, false, false, occurrence)) {
        std::string text;
        if (ExtractParam(occurrence, paramName, text)) {
            out = decode ? DecodeHeaderValue(text) : std::move(text);
        }
    }
    return !out.empty();
}

std::optional<std::string> GetHeaderValue(const HeaderLines& lines, std::string_view name,
                                          bool getAll, bool decode) {
    std::string value;
    if (!FindHeader(name, lines, getAll, true, value)) return std::nullopt;
    if (decode) {
        try {
            value = DecodeHeaderValue(value);
        } catch (const std::bad_alloc&) {
            // No room for the decoded copy: the raw value stands.
        }
    }
    return value;
}

}  // namespace orvela
