// Registration scripts: a tokenizer, a parser into a tree of keys, and the two walks over the
// tree that register and unregister it.
#include "registry/script.h"
#include "text/ascii.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace registry {
namespace {

// Parses a whole script into memory before the registry is opened for change, so a syntax error
// leaves the registry untouched. Parser reads tokens one ahead and builds ScriptRoot trees;
// RunScript then hands each top-level key to RegisterKey or UnregisterKey inside a single Transact
// call, and those recurse through the sub keys. CheckScript stops after parsing. Flags are only
// recorded by the parser; the two walks give them their meaning.
enum class Flag { kPlain, kNoRemove, kForceRemove, kDelete };

struct ScriptValue {
    std::string name;
    Value value;
};

// An unset default_value means the script gave none, which differs from an empty string:
// registering then does not write the default value.
struct ScriptKey {
    Flag flag = Flag::kPlain;
    std::string name;
    std::optional<Value> default_value;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> sub_keys;
};

struct ScriptRoot {
    std::string prefix;  // "" for the class registry, else the root's name
    std::vector<ScriptKey> keys;
};

// Only kWord and kQuoted carry text, with variables already replaced. The line is where the token
// starts, even if quoted text runs over several lines.
struct Token {
    enum Kind { kEnd, kOpen, kClose, kEquals, kWord, kQuoted } kind = kEnd;
    std::string text;
    int line = 0;
};

// Recursive descent with one token of lookahead: each parse step finds its first token in tok_ and
// leaves the token after its construct there. The text and the variables are referred to, not
// copied, so both must outlive the parser. An object is good for one parse.
class Parser {
  public:
    Parser(std::string_view text, const ScriptVariables& vars) : text_(text), vars_(vars) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a UTF-8 byte order mark
    }

    bool Parse(std::vector<ScriptRoot>* roots) {
        // The result needs no test here. A failed first token leaves failed_ set, and the return
        // at the end reports that even if the loop is never entered.
        Next();
        while (tok_.kind != Token::kEnd) {
            if (tok_.kind != Token::kWord) return Error("expected a root such as HKCR");
            ScriptRoot root;
            if (text::EqualsIgnoreCase(tok_.text, "HKCR") ||
                text::EqualsIgnoreCase(tok_.text, "HKEY_CLASSES_ROOT"))
                root.prefix = "";
            else if (text::EqualsIgnoreCase(tok_.text, "HKCU") ||
                     text::EqualsIgnoreCase(tok_.text, "HKEY_CURRENT_USER"))
                root.prefix = "HKEY_CURRENT_USER";
            else if (text::EqualsIgnoreCase(tok_.text, "HKLM") ||
                     text::EqualsIgnoreCase(tok_.text, "HKEY_LOCAL_MACHINE"))
                root.prefix = "HKEY_LOCAL_MACHINE";
            else
                return Error("unknown root '" + tok_.text + "'");
            if (!Next()) return false;
            if (tok_.kind != Token::kOpen) return Error("expected '{' after the root");
            if (!Next()) return false;
            // The null pointer tells ParseBlock that named values are not allowed directly under a
            // root.
            if (!ParseBlock(&root.keys, nullptr)) return false;
            roots->push_back(std::move(root));
        }
        return !failed_;
    }

    const std::string& Error() const { return error_; }

  private:
    // Keeps only the first error, since later ones may just follow from it. It returns false so
    // that callers can report and leave in one statement.
    bool Error(const std::string& what) {
        if (!failed_) error_ = "line " + std::to_string(tok_.line) + ": " + what;
        failed_ = true;
        return false;
    }

    // Replaces %NAME% with its variable and %% with %.
    bool Substitute(std::string_view raw, std::string* out) {
        // In "a%%b" the first '%' is at 1 and its partner at 2; the name between is empty, so one
        // '%' is written and reading goes on at 3. A variable's value is appended as it stands and
        // not searched for further '%' signs.
        out->clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                out->push_back(raw[i]);
                continue;
            }
            size_t end = raw.find('%', i + 1);
            if (end == std::string_view::npos)
                return Error("unmatched '%' in '" + std::string(raw) + "'");
            std::string_view name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out->push_back('%');
            } else {
                bool found = false;
                // Names compare without case, and the first match is used.
                for (const auto& [n, v] : vars_) {
                    if (text::EqualsIgnoreCase(n, name)) {
                        out->append(v);
                        found = true;
                        break;
                    }
                }
                if (!found) return Error("unknown variable %" + std::string(name) + "%");
            }
            i = end;
        }
        return true;
    }

    // Reads the next token into tok_; false (with the error set) on a malformed one.
    bool Next() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else {
                break;
            }
        }
        tok_ = Token{};
        tok_.line = line_;
        // The end of the text is a success with kind kEnd; whether it may come here is for the
        // caller to decide.
        if (pos_ >= text_.size()) return true;
        char c = text_[pos_];
        auto is_break = [&](size_t at) {
            return at >= text_.size() || std::isspace(static_cast<unsigned char>(text_[at])) ||
                   text_[at] == '{' || text_[at] == '}';
        };
        // A brace is punctuation only when whitespace, another brace or the end follows. In
        // "{ABC}" the opening brace is followed by a letter, so the whole becomes a word, which
        // lets keys named by a braced id go unquoted.
        if ((c == '{' || c == '}') && is_break(pos_ + 1)) {
            tok_.kind = c == '{' ? Token::kOpen : Token::kClose;
            ++pos_;
            return true;
        }
        if (c == '=') {
            tok_.kind = Token::kEquals;
            ++pos_;
            return true;
        }
        std::string raw;
        if (c == '\'') {
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size()) return Error("text in quotes is not closed");
                char d = text_[pos_++];
                if (d == '\n') ++line_;
                if (d == '\'') {
                    // Two quotes in a row stand for one, so 'it''s' reads as it's.
                    if (pos_ < text_.size() && text_[pos_] == '\'') {
                        raw.push_back('\'');
                        ++pos_;
                        continue;
                    }
                    break;
                }
                raw.push_back(d);
            }
            tok_.kind = Token::kQuoted;
        } else {
            // The character at pos_ is no space, '=' or quote, so a word has at least one
            // character. An opening brace does not end a word, so it needs a space before it.
            while (pos_ < text_.size()) {
                char d = text_[pos_];
                if (std::isspace(static_cast<unsigned char>(d)) || d == '=' || d == '\'') break;
                // Lets "Name}" split into a word and a closing brace. A word that began with '{'
                // keeps its '}', so a block's closing brace right after such a word must be set
                // apart by a space.
                if (d == '}' && is_break(pos_ + 1) && !raw.empty() && raw[0] != '{') break;
                raw.push_back(d);
                ++pos_;
            }
            tok_.kind = Token::kWord;
        }
        // Replacing variables after the token is cut out means that spaces, quotes or braces in a
        // value cannot split or end it.
        return Substitute(raw, &tok_.text);
    }

    // After '='; reads "s 'text'" or "d 'number'".
    bool ParseTypedValue(Value* value) {
        if (tok_.kind != Token::kWord) return Error("expected s or d after '='");
        // Copied because the next call to Next overwrites tok_.
        std::string type = tok_.text;
        if (!Next()) return false;
        if (tok_.kind != Token::kQuoted && tok_.kind != Token::kWord)
            return Error("expected a value after '" + type + "'");
        if (text::EqualsIgnoreCase(type, "s")) {
            value->type = ValueType::kString;
            value->text = tok_.text;
        } else if (text::EqualsIgnoreCase(type, "d")) {
            const std::string& t = tok_.text;
            char* end = nullptr;
            // strtoll and strtoull set errno only on failure, so an old value would look like an
            // error.
            errno = 0;
            unsigned long long n = 0;
            // A negative number is held as its magnitude and turned into two's complement below:
            // "-1" gives n = 1, then 0x100000000 - 1 = 0xFFFFFFFF. Base 0 accepts decimal, 0x for
            // hexadecimal and a leading 0 for octal, so "010" is 8.
            bool negative = !t.empty() && t[0] == '-';
            if (negative)
                n = static_cast<unsigned long long>(-std::strtoll(t.c_str(), &end, 0));
            else
                n = std::strtoull(t.c_str(), &end, 0);
            // *end catches trailing characters as well as text with no digits at all. The accepted
            // range runs from -2147483648 to 4294967295.
            if (t.empty() || *end != '\0' || errno != 0 ||
                (negative ? n > 0x80000000ull : n > 0xFFFFFFFFull))
                return Error("'" + t + "' is not a 32-bit number");
            value->type = ValueType::kNumber;
            value->number = static_cast<DWORD>(negative ? (0x100000000ull - n) : n);
        } else {
            return Error("unsupported value type '" + type + "' (s and d are known)");
        }
        // Steps past the value, so the caller sees what follows it.
        return Next();
    }

    // Reads keys (and, inside a key, named values) up to the closing '}'.
    bool ParseBlock(std::vector<ScriptKey>* keys, std::vector<ScriptValue>* values) {
        for (;;) {
            // The caller has already consumed '{'; this consumes '}' and so leaves the token after
            // the block.
            if (tok_.kind == Token::kClose) return Next();
            if (tok_.kind == Token::kEnd) return Error("missing '}' at the end of the script");
            if (tok_.kind != Token::kWord && tok_.kind != Token::kQuoted)
                return Error("expected a key name");
            // Only an unquoted val is the keyword. A key of that name can be written in quotes,
            // and the same holds for the flag words below.
            if (tok_.kind == Token::kWord && text::EqualsIgnoreCase(tok_.text, "val")) {
                if (!values) return Error("'val' outside a key");
                if (!Next()) return false;
                if (tok_.kind != Token::kWord && tok_.kind != Token::kQuoted)
                    return Error("expected a value name after 'val'");
                ScriptValue v;
                v.name = tok_.text;
                if (!Next()) return false;
                if (tok_.kind != Token::kEquals) return Error("expected '=' after the value name");
                if (!Next() || !ParseTypedValue(&v.value)) return false;
                values->push_back(std::move(v));
                continue;
            }
            ScriptKey key;
            if (tok_.kind == Token::kWord) {
                std::optional<Flag> flag;
                if (text::EqualsIgnoreCase(tok_.text, "NoRemove")) flag = Flag::kNoRemove;
                if (text::EqualsIgnoreCase(tok_.text, "ForceRemove")) flag = Flag::kForceRemove;
                if (text::EqualsIgnoreCase(tok_.text, "Delete")) flag = Flag::kDelete;
                if (flag) {
                    key.flag = *flag;
                    if (!Next()) return false;
                    // The token after a flag is taken as the name whatever it says, so "Delete
                    // Delete" marks a key called Delete.
                    if (tok_.kind != Token::kWord && tok_.kind != Token::kQuoted)
                        return Error("expected a key name after the flag");
                }
            }
            key.name = tok_.text;
            // Checked after variables are replaced, so a value with a backslash cannot slip
            // several levels into one name. Deeper levels are written as nested blocks.
            if (key.name.empty() || key.name.find('\\') != std::string::npos)
                return Error("'" + key.name + "' is not a key name");
            if (!Next()) return false;
            if (tok_.kind == Token::kEquals) {
                Value v;
                if (!Next() || !ParseTypedValue(&v)) return false;
                key.default_value = std::move(v);
            }
            // The block is optional, and a default value has to come before it.
            if (tok_.kind == Token::kOpen) {
                if (!Next() || !ParseBlock(&key.sub_keys, &key.values)) return false;
            }
            keys->push_back(std::move(key));
        }
    }

    std::string_view text_;
    const ScriptVariables& vars_;
    size_t pos_ = 0;
    int line_ = 1;
    Token tok_;
    bool failed_ = false;
    std::string error_;
};

// On failure roots may hold the part parsed so far; the callers here drop it.
HRESULT ParseScript(std::string_view text, const ScriptVariables& vars,
                    std::vector<ScriptRoot>* roots) {
    Parser parser(text, vars);
    if (!parser.Parse(roots)) {
        SetLastErrorMessage("registration script, " + parser.Error());
        return DISP_E_EXCEPTION;
    }
    return S_OK;
}

// The class registry has an empty prefix, so its keys get no leading backslash: "" and "A" give
// "A", while "P" and "A" give "P\A".
std::string Join(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "\\" + name;
}

// Creates a key before its values and sub keys, and stops at the first failure. kNoRemove makes no
// difference here.
HRESULT RegisterKey(Registry& reg, const ScriptKey& key, const std::string& parent) {
    std::string path = Join(parent, key.name);
    HRESULT hr = S_OK;
    // Both flags clear the old tree first. kDelete ends there, so anything in its block is
    // ignored, while kForceRemove goes on to build the key afresh.
    if (key.flag == Flag::kDelete || key.flag == Flag::kForceRemove) {
        hr = reg.DeleteTree(path);
        if (FAILED(hr) || key.flag == Flag::kDelete) return hr;
    }
    if (FAILED(hr = reg.CreateKey(path))) return hr;
    if (key.default_value && FAILED(hr = reg.SetValue(path, "", *key.default_value))) return hr;
    for (const auto& v : key.values)
        if (FAILED(hr = reg.SetValue(path, v.name, v.value))) return hr;
    for (const auto& sub : key.sub_keys)
        if (FAILED(hr = RegisterKey(reg, sub, path))) return hr;
    return S_OK;
}

// Works from the leaves up, so that once the sub keys are done, whatever remains below the key
// shows whether it is still needed.
HRESULT UnregisterKey(Registry& reg, const ScriptKey& key, const std::string& parent) {
    std::string path = Join(parent, key.name);
    // A kDelete key was only removed by registering, so there is nothing to take back. A key
    // already gone is not an error, which lets a script be unregistered twice.
    if (key.flag == Flag::kDelete || !reg.KeyExists(path)) return S_OK;
    if (key.flag == Flag::kForceRemove) return reg.DeleteTree(path);
    HRESULT hr;
    for (const auto& sub : key.sub_keys)
        if (FAILED(hr = UnregisterKey(reg, sub, path))) return hr;
    // The key itself and its values stay, but its sub keys have been handled above.
    if (key.flag == Flag::kNoRemove) return S_OK;
    std::vector<std::string> left;
    if (FAILED(hr = reg.SubKeys(path, &left))) return hr;
    // Only sub keys hold a key back; values the script did not name do not. If a script made A
    // with B below it and something else added A\C, then B goes, C is left, and A stays but loses
    // the named values.
    if (left.empty()) return reg.DeleteTree(path);
    for (const auto& v : key.values)
        if (FAILED(hr = reg.DeleteValue(path, v.name))) return hr;
    return S_OK;
}

template <class Walk>
HRESULT RunScript(Registry& reg, std::string_view text, const ScriptVariables& vars, Walk walk) {
    std::vector<ScriptRoot> roots;
    HRESULT hr = ParseScript(text, vars, &roots);
    if (FAILED(hr)) return hr;
    // The walk's first failure ends both loops and becomes the callback's result, which is how
    // Transact learns of it.
    return reg.Transact([&]() -> HRESULT {
        for (const auto& root : roots)
            for (const auto& key : root.keys)
                if (HRESULT r = walk(reg, key, root.prefix); FAILED(r)) return r;
        return S_OK;
    });
}

}  // namespace

HRESULT RegisterScript(Registry& reg, std::string_view script, const ScriptVariables& variables) {
    return RunScript(reg, script, variables, RegisterKey);
}

HRESULT UnregisterScript(Registry& reg, std::string_view script, const ScriptVariables& variables) {
    return RunScript(reg, script, variables, UnregisterKey);
}

// Needs the same variables as a real run, because an unknown name is an error. No registry is
// involved, and a failure leaves its line and reason in the last error message.
HRESULT CheckScript(std::string_view script, const ScriptVariables& variables) {
    std::vector<ScriptRoot> roots;
    return ParseScript(script, variables, &roots);
}

}  // namespace registry
