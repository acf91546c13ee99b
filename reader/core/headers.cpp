#include "headers.h"

#include <algorithm>
#include <cerrno>
#include <new>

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

bool ExtractParam(std::string_view value, std::string_view paramName, std::string& outText) {
    // Walk the tokens one by one; a token runs to the next semicolon that is neither escaped by a
    // backslash nor inside a double-quoted string.
    size_t pos = 0;
    bool firstToken = true;
    while (pos <= value.size()) {
        if (!firstToken) {
            while (pos < value.size() && IsParamSpace(value[pos])) ++pos;
        }
        firstToken = false;
        const size_t begin = pos;
        bool quoted = false;
        while (pos < value.size()) {
            const char c = value[pos];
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
        const size_t cut = std::min(pos, value.size());
        std::string_view token = value.substr(begin, cut - begin);
        while (!token.empty() && IsParamSpace(token.back())) token.remove_suffix(1);

        if (StartsWithNoCase(token, paramName)) {
            std::string_view rest = token.substr(paramName.size());
            if (!rest.empty() && (rest.front() == '=' || rest.front() == ':'))
                rest.remove_prefix(1);
            while (!rest.empty() && IsParamSpace(rest.front())) rest.remove_prefix(1);
            std::string text;
            text.reserve(rest.size());
            for (size_t i = 0; i < rest.size(); ++i) {
                if (rest[i] == '"') continue;
                if (rest[i] == '\\') {
                    if (++i < rest.size()) text += rest[i];
                    continue;
                }
                text += rest[i];
            }
            outText = std::move(text);
            return true;
        }
        if (cut >= value.size()) break;
        pos = cut + 1;  // past the semicolon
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
