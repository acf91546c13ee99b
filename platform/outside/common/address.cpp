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

bool ParseServerAddress(std::string_view text, ServerAddress* out) {
    *out = ServerAddress();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return false;

    ServerAddress parsed;
    std::string_view rest;
    if (text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos || close < 3) return false;
        std::string_view inner = text.substr(1, close - 1);
        if (inner.find(':') == std::string_view::npos) return false;
        for (char c : inner)
            if (!IsV6Char(c)) return false;
        parsed.host = std::string(text.substr(0, close + 1));
        rest = text.substr(close + 1);
    } else {
        size_t colon = text.find(':');
        std::string_view name = text.substr(0, colon);
        if (name.empty() || name.front() == '.' || name.front() == '-') return false;
        for (char c : name)
            if (!IsNameChar(c)) return false;
        parsed.host = std::string(name);
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':' || !ParsePort(rest.substr(1), &parsed.port)) return false;
    }
    *out = std::move(parsed);
    return true;
}

}  // namespace outside
