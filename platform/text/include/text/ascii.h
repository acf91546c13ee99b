#pragma once
// ASCII case folding for protocol words, header names, type names and member names.
//
// Only 'A'-'Z' and 'a'-'z' fold; every other unit (digits, punctuation, bytes >= 0x80, UTF-16
// units above 0x7F) compares as itself, whatever the process locale. The functions take any
// character type, so byte strings and UTF-16 strings fold the same way.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The lower-case form of an ASCII letter; any other unit unchanged.
template <typename Char>
constexpr Char AsciiLower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

// The upper-case form of an ASCII letter; any other unit unchanged.
template <typename Char>
constexpr Char AsciiUpper(Char c) {
    return (c >= Char('a') && c <= Char('z')) ? Char(c - Char('a') + Char('A')) : c;
}

// True when a and b have the same length and the same units once ASCII letters are folded.
template <typename Char>
constexpr bool EqualsIgnoreCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return EqualsIgnoreCase<char>(a, b);
}
constexpr bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    return EqualsIgnoreCase<char16_t>(a, b);
}

// True when s begins with prefix, ASCII letters folded.
constexpr bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}
constexpr bool StartsWithIgnoreCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// Orders a before b by their folded units (shorter first on a common prefix): the order of a
// map whose keys compare without regard to case.
template <typename Char>
constexpr bool LessIgnoreCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// A comparator for ordered containers keyed by byte strings without regard to case.
struct IgnoreCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return LessIgnoreCase<char>(a, b);
    }
};

// A copy of s with its ASCII letters in lower case.
template <typename Char>
std::basic_string<Char> ToAsciiLower(std::basic_string_view<Char> s) {
    std::basic_string<Char> out(s);
    for (Char& c : out) c = AsciiLower(c);
    return out;
}
inline std::string ToAsciiLower(std::string_view s) {
    return ToAsciiLower<char>(s);
}
inline std::u16string ToAsciiLower(std::u16string_view s) {
    return ToAsciiLower<char16_t>(s);
}

}  // namespace text
