// RFC 822 address-list parser. It reads the value of an address header into mailboxes (display
// name and addr-spec) and group markers. The parser is forgiving in the way mail readers must be:
// white space inside an address is dropped, a mailbox followed by stray text is dropped alone,
// and only unbalanced comments, quotes or angle brackets fail the whole list.
//
// The phrase, comment and address being assembled live in fixed buffers of 255 bytes; what does
// not fit is dropped, so a hostile header cannot make the parser grow without bound.

#include "addresses.h"

#include <algorithm>
#include <utility>

#include "encoded_words.h"
#include "headers.h"

namespace orvela {
namespace {

// A working buffer that keeps the first kAddressTokenLimit bytes appended to it.
class TokenBuffer {
  public:
    void Append(char c) {
        if (len_ < kAddressTokenLimit) data_[len_++] = c;
    }
    void Clear() { len_ = 0; }
    bool Empty() const { return len_ == 0; }
    std::string_view View() const { return {data_, len_}; }
    std::string Str() const { return std::string(data_, len_); }

  private:
    char data_[kAddressTokenLimit] = {};
    std::size_t len_ = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpecial(char c) {
    switch (c) {
        case '@':
        case '.':
        case ',':
        case ':':
        case ';':
        case '<':
        case '>':
        case '[':
        case ']':
        case '\\':
        case '"':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

// The specials that may appear inside a local part, a domain and a route without ending it.
constexpr std::string_view kLocalPartSpecials = ".\"(\\";
constexpr std::string_view kDomainSpecials = ".([]\\";
constexpr std::string_view kRouteSpecials = ".([]\\";

// A read position over the text; every access is bounded by the text's length.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    char Peek() const { return text[pos]; }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(text[pos])) ++pos;
    }
};

// The parser's state: the reason last met, recorded as the parse goes.
struct Parser {
    int32_t reason = kAddressParseOk;
    TokenBuffer phrase;
    TokenBuffer comment;

    void Fail(int32_t why) { reason = why; }

    // Reads a comment whose "(" has been passed. The outer parentheses are not kept; a backslash
    // is dropped and the character after it kept whatever it is.
    bool ReadComment(Cursor& cur, TokenBuffer& target) {
        int depth = 1;
        while (!cur.AtEnd()) {
            char c = cur.text[cur.pos++];
            if (c == '\\') {
                if (cur.AtEnd()) break;
                target.Append(cur.text[cur.pos++]);
            } else if (c == '(') {
                ++depth;
                target.Append(c);
            } else if (c == ')') {
                if (--depth == 0) return true;
                target.Append(c);
            } else {
                target.Append(c);
            }
        }
        Fail(kUnclosedComment);
        return false;
    }

    // Reads a quoted string whose opening quote is at the cursor. It arrives in `target` with its
    // quotes and its backslash pairs as written.
    bool ReadQuotedString(Cursor& cur, TokenBuffer& target) {
        target.Append(cur.text[cur.pos++]);
        while (!cur.AtEnd()) {
            char c = cur.text[cur.pos++];
            target.Append(c);
            if (c == '\\') {
                if (cur.AtEnd()) break;
                target.Append(cur.text[cur.pos++]);
            } else if (c == '"') {
                return true;
            }
        }
        Fail(kUnclosedQuotedString);
        return false;
    }

    // Reads one token at the cursor (which is not at the end): a comment, a quoted string, a
    // single special character or an atom.
    bool ReadToken(Cursor& cur, TokenBuffer& target) {
        char c = cur.Peek();
        if (c == '(') {
            ++cur.pos;
            return ReadComment(cur, target);
        }
        if (c == '"') return ReadQuotedString(cur, target);
        if (IsSpecial(c)) {
            target.Append(c);
            ++cur.pos;
            return true;
        }
        while (!cur.AtEnd() && !IsSpace(cur.Peek()) && !IsSpecial(cur.Peek())) {
            target.Append(cur.text[cur.pos++]);
        }
        return true;
    }

    // Reads words into `target`, with nothing between them, until the end of the text or a
    // special outside `allowed`, where it stops. Comments go to the comment buffer.
    bool ReadWords(Cursor& cur, std::string_view allowed, TokenBuffer& target) {
        for (;;) {
            cur.SkipSpace();
            if (cur.AtEnd()) return true;
            char c = cur.Peek();
            if (IsSpecial(c) && allowed.find(c) == std::string_view::npos) return true;
            if (c == '(') {
                if (!comment.Empty()) comment.Append(' ');
                ++cur.pos;
                if (!ReadComment(cur, comment)) return false;
            } else if (!ReadToken(cur, target)) {
                return false;
            }
        }
    }

    // Reads an addr-spec into `address` (which may already hold a route) and stores it as the
    // node's address; a mailbox without a name takes its comments as the name.
    bool ParseAddrSpec(Cursor& cur, TokenBuffer& address, AddressNode& node) {
        if (!ReadWords(cur, kLocalPartSpecials, address)) return false;
        if (!cur.AtEnd() && cur.Peek() == '@') {
            address.Append('@');
            ++cur.pos;
            if (!ReadWords(cur, kDomainSpecials, address)) return false;
        }
        node.address = address.Str();
        if (!comment.Empty() && !node.name) node.name = comment.Str();
        return true;
    }

    // Reads an angle address whose "<" has been passed, with an optional route in front of the
    // addr-spec, and moves past its ">".
    bool ParseRouteAddr(Cursor& cur, AddressNode& node) {
        TokenBuffer address;
        cur.SkipSpace();
        if (!cur.AtEnd() && cur.Peek() == '@') {
            while (!cur.AtEnd() && cur.Peek() == '@') {
                address.Append('@');
                ++cur.pos;
                if (!ReadWords(cur, kRouteSpecials, address)) return false;
            }
            if (cur.AtEnd() || cur.Peek() != ':') {
                Fail(kRouteWithoutColon);
                return false;
            }
            address.Append(':');
            ++cur.pos;
        }
        if (!ParseAddrSpec(cur, address, node)) return false;
        if (cur.AtEnd() || cur.Peek() != '>' || node.address->empty()) {
            Fail(kBadAngleAddress);
            return false;
        }
        ++cur.pos;
        return true;
    }

    // Adds the mailbox written without "<>" that the phrase holds. A mailbox followed by
    // anything but the end or a separator is dropped, and so is one that cannot be read.
    void AddMailbox(AddressList& list) {
        AddressNode node;
        TokenBuffer address;
        Cursor cur{phrase.View()};
        if (!ParseAddrSpec(cur, address, node)) return;
        if (!cur.AtEnd() && cur.Peek() != ',' && cur.Peek() != ';') {
            Fail(kMailboxDropped);
            return;
        }
        list.push_back(std::move(node));
    }

    // What the end of the text and every separator do: the pending mailbox is added; with none
    // pending, trailing comments name the mailbox before them if it has no name.
    void EndMailbox(AddressList& list) {
        if (!phrase.Empty()) {
            AddMailbox(list);
        } else if (!comment.Empty() && !list.empty() && !list.back().name) {
            list.back().name = comment.Str();
        }
    }
};

// The display name written as a phrase: quotes dropped and backslash pairs reduced to their
// second character, unless the phrase holds a comma or a semicolon, which only a quoted name can
// hold; such a name is kept as written so that it cannot be mistaken for two addresses.
std::string DisplayName(std::string_view phrase) {
    if (phrase.find_first_of(",;") != std::string_view::npos) return std::string(phrase);
    std::string name;
    name.reserve(phrase.size());
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        char c = phrase[i];
        if (c == '"') continue;
        if (c == '\\') {
            // A lone backslash at the end has nothing to protect and is dropped.
            if (++i == phrase.size()) break;
            c = phrase[i];
        }
        name.push_back(c);
    }
    return name;
}

bool ParseList(AddressList& list, Parser& p, std::string_view text) {
    Cursor cur{text};
    for (;;) {
        cur.SkipSpace();
        if (cur.AtEnd()) {
            p.EndMailbox(list);
            return !list.empty();
        }
        switch (cur.Peek()) {
            case ',':
                p.EndMailbox(list);
                p.phrase.Clear();
                p.comment.Clear();
                ++cur.pos;
                break;
            case '(':
                if (!p.comment.Empty()) p.comment.Append(' ');
                ++cur.pos;
                if (!p.ReadComment(cur, p.comment)) return false;
                break;
            case ':': {
                AddressNode group;
                group.address = p.phrase.Str();
                list.push_back(std::move(group));
                p.phrase.Clear();
                p.comment.Clear();
                ++cur.pos;
                break;
            }
            case ';':
                p.EndMailbox(list);
                if (!list.empty()) list.emplace_back();
                p.phrase.Clear();
                p.comment.Clear();
                ++cur.pos;
                break;
            case '<': {
                AddressNode node;
                if (!p.phrase.Empty()) node.name = DisplayName(p.phrase.View());
                ++cur.pos;
                if (!p.ParseRouteAddr(cur, node)) return false;
                list.push_back(std::move(node));
                p.phrase.Clear();
                p.comment.Clear();
                break;
            }
            default:
                if (!p.phrase.Empty()) p.phrase.Append(' ');
                if (!p.ReadToken(cur, p.phrase)) return false;
                break;
        }
    }
}

AddressList ParseHeader(const HeaderLines& lines, std::string_view field, int32_t* reason) {
    AddressList list;
    std::string value;
    if (FindHeader(field, lines, HeaderMatch::kAll, HeaderValue::kStripped, &value))
        ParseAddressList(value, &list, reason);
    return list;
}

}  // namespace

bool ParseAddressList(std::string_view text, AddressList* list, int32_t* reason) {
    list->clear();
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    Parser p;
    bool ok = ParseList(*list, p, text);
    if (!ok) list->clear();
    if (reason) *reason = p.reason;
    return ok;
}

AddressList HeaderRecipients(const HeaderLines& lines, std::string_view field, EncodedWords words,
                             int32_t* reason) {
    AddressList list = ParseHeader(lines, field, reason);
    if (words == EncodedWords::kDecode) {
        for (AddressNode& node : list) {
            if (node.name && node.name->find("=?") != std::string::npos) {
                node.name = DecodeHeaderValue(*node.name);
            }
        }
    }
    return list;
}

std::string HeaderSender(const HeaderLines& lines, int32_t* reason) {
    AddressList list = ParseHeader(lines, "From", reason);
    if (list.empty() || !list.front().address) return {};
    return *list.front().address;
}

std::string HeaderSenderName(const HeaderLines& lines, int32_t* reason) {
    AddressList list = ParseHeader(lines, "From", reason);
    if (list.empty() || !list.front().name) return {};
    return *list.front().name;
}

std::optional<std::string> MailboxDomain(std::string_view mailbox) {
    if (mailbox.empty()) return std::string();
    std::size_t at = mailbox.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(mailbox.substr(at + 1));
}

std::optional<std::string> MailboxUsername(std::string_view mailbox) {
    if (mailbox.empty()) return std::string();
    std::size_t at = mailbox.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(mailbox.substr(0, at));
}

}  // namespace orvela
