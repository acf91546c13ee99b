/*
 * Splits a typed server address into host and port, and separately turns an address into one line
 * of text fit for showing. Parsing picks the bracketed or the plain form by the first character,
 * checks the host character by character, and leaves what follows to one shared port check. It
 * looks nothing up. The two functions share no state and do not call each other.
 */
#include "outside/address.h"

namespace outside {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

bool IsV6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

bool ParsePort(std::string_view digits, int* port) {
    // Five digits at most keep the value far below overflow. "00080" is taken as 80, while
    // "000080" is too long.
    if (digits.empty() || digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

}  // namespace

// On failure out holds a default ServerAddress, never half a result, because the parts are
// gathered in parsed. Without a port the default one stays.
bool ParseServerAddress(std::string_view text, ServerAddress* out) {
    *out = ServerAddress();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return false;

    ServerAddress parsed;
    std::string_view rest;
    if (text.front() == '[') {
        size_t close = text.find(']');
        // At least two characters must stand between the brackets: "[::]" has its "]" at 3 and
        // passes, "[:]" does not. The host keeps its brackets.
        if (close == std::string_view::npos || close < 3) return false;
        std::string_view inner = text.substr(1, close - 1);
        if (inner.find(':') == std::string_view::npos) return false;
        for (char c : inner)
            if (!IsV6Char(c)) return false;
        parsed.host = std::string(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        // The first colon ends the name, so "a:b:80" is refused: "b:80" is no port.
        size_t colon = text.find(':');
        std::string_view name = text.substr(0, colon);
        if (name.empty() || name.front() == '.' || name.front() == '-') return false;
        for (char c : name)
            if (!IsNameChar(c)) return false;
        parsed.host = std::string(name);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        // A lone colon at the end is refused too, as the port is then empty.
        if (rest.front() != ':' || !ParsePort(rest.substr(1), &parsed.port)) return false;
    }
    *out = std::move(parsed);
    return true;
}

std::string DisplayAddress(std::string_view text) {
    // Everything after "scheme://" up to the last "@": a password may itself hold "/", "?" or
    // "#", so the last "@" is taken rather than the end of the server part.
    size_t scheme = text.find("://");
    size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t at = text.rfind('@');
    std::string shown(text.substr(0, start));
    shown += text.substr(at == std::string_view::npos || at < start ? start : at + 1);

    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not taken for control characters and UTF-8 passes
    // unchanged. 0x1B becomes \x1B.
    for (unsigned char c : shown) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

}  // namespace outside
