// RFC 822 date parser. It walks the text once from the left and looks for each field by the
// kind of character that starts it (a digit for the day, a month letter, a digit for the year
// ...), so day names, stray words and comments in between are passed over. Two-digit years are
// windowed (00-49 are 2000-2049, 50-99 are 1950-1999); zones may be numeric, named (UT, GMT, EST,
// EDT, CST, CDT, MST, MDT, PST, PDT) or the military single letters.

#include "dates.h"

#include <algorithm>
#include <chrono>

#include "headers.h"
#include "text/ascii.h"

namespace orvela {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

class DateScanner {
  public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return text_[pos_]; }
    // The character `ahead` places after the current one, or NUL past the end.
    char At(std::size_t ahead) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    void Advance(std::size_t n) { pos_ = std::min(text_.size(), pos_ + n); }

    // Moves forward until `stop` accepts the current character or the text ends. A parenthesised
    // comment is passed over as a whole, nested parentheses counted and a character after a
    // backslash not counted; an unclosed one runs to the end of the text.
    template <typename Stop>
    bool SkipUntil(Stop stop) {
        while (!AtEnd()) {
            char c = Peek();
            if (c == '(') {
                SkipComment();
            } else if (stop(c)) {
                return true;
            } else {
                ++pos_;
            }
        }
        return false;
    }

    // Reads up to `max_digits` decimal digits at the current position (at least one is there).
    int ReadNumber(int max_digits) {
        int value = 0;
        for (int i = 0; i < max_digits && !AtEnd() && IsDigit(Peek()); ++i) {
            value = value * 10 + (Peek() - '0');
            ++pos_;
        }
        return value;
    }

    // Reads exactly `count` digits; false when fewer are there.
    bool ReadFixedNumber(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (AtEnd() || !IsDigit(Peek())) return false;
            value = value * 10 + (Peek() - '0');
            ++pos_;
        }
        return true;
    }

  private:
    void SkipComment() {
        int depth = 0;
        while (!AtEnd()) {
            char c = text_[pos_++];
            if (c == '\\') {
                if (!AtEnd()) ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The month that the three letters name, 0 to 11, or -1.
int MonthIndex(char a, char b, char c) {
    static constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const char name[] = {a, b, c};
    for (int m = 0; m < 12; ++m) {
        if (text::EqualsIgnoreCase(std::string_view(name, 3), kMonths[m])) return m;
    }
    return -1;
}

// The offset of a zone written as a name or a military letter, whose first letter is `first`
// and the two after it `second` and `third` (NUL past the end). False when it is no zone.
bool NamedZone(char first, char second, char third, int32_t& offset) {
    char f = text::AsciiUpper(first), s = text::AsciiUpper(second), t = text::AsciiUpper(third);
    auto is = [&](const char* name) { return s == name[1] && t == name[2]; };
    switch (f) {
        case 'U':
            offset = s == 'T' ? 0 : 480;
            return true;
        case 'C':
            offset = is("CST") ? -360 : is("CDT") ? -300 : -180;
            return true;
        case 'E':
            offset = is("EDT") ? -240 : -300;
            return true;
        case 'G':
            offset = is("GMT") ? 0 : -420;
            return true;
        case 'M':
            offset = is("MST") ? -420 : is("MDT") ? -360 : -720;
            return true;
        case 'P':
            offset = is("PST") ? -480 : is("PDT") ? -420 : 180;
            return true;
        default:
            break;
    }
    // The remaining military letters count in upper case only.
    if (first == 'Z') {
        offset = 0;
    } else if (first >= 'A' && first <= 'I') {
        offset = -60 * (first - 'A' + 1);
    } else if (first == 'K' || first == 'L') {
        offset = -60 * (first - 'K' + 10);
    } else if (first >= 'N' && first <= 'Y') {
        offset = 60 * (first - 'N' + 1);
    } else {
        return false;
    }
    return true;
}

bool Parse(std::string_view text, DateFields& f, int32_t& zone) {
    DateScanner s(text);

    if (!s.SkipUntil(IsDigit)) return false;
    f.day = s.ReadNumber(2);
    if (f.day < 1 || f.day > 31) return false;

    auto month_letter = [](char c) { return (c >= 'A' && c <= 'S') || (c >= 'a' && c <= 's'); };
    if (!s.SkipUntil(month_letter)) return false;
    f.month = MonthIndex(s.At(0), s.At(1), s.At(2));
    if (f.month < 0) return false;
    s.Advance(3);

    if (!s.SkipUntil(IsDigit)) return false;
    int year = s.ReadNumber(4);
    if (year < 50) {
        year += 2000;
    } else if (year < 100) {
        year += 1900;
    }
    f.year = year - 1900;

    if (!s.SkipUntil(IsDigit)) return false;
    f.hour = s.ReadNumber(2);
    if (f.hour > 23) return false;

    if (!s.SkipUntil([](char c) { return c == ':'; })) return false;
    if (!s.SkipUntil(IsDigit)) return false;
    f.minute = s.ReadNumber(2);
    if (f.minute > 59) return false;

    auto zone_start = [](char c) { return c == '+' || c == '-' || IsLetter(c); };
    f.second = 0;
    if (!s.SkipUntil([&](char c) { return c == ':' || zone_start(c); })) return false;
    if (s.Peek() == ':') {
        if (!s.SkipUntil(IsDigit)) return false;
        f.second = s.ReadNumber(2);
        if (f.second > 59) return false;
        if (!s.SkipUntil(zone_start)) return false;
    }

    char c = s.Peek();
    if (c == '+' || c == '-') {
        int hhmm = 0;
        if (!s.SkipUntil(IsDigit) || !s.ReadFixedNumber(4, hhmm)) return false;
        int minutes = hhmm / 100 * 60 + hhmm % 100;
        zone = c == '-' ? -minutes : minutes;
        return true;
    }
    return NamedZone(c, s.At(1), s.At(2), zone);
}

}  // namespace

int ParseDate(std::string_view text, DateFields* fields, int32_t* zone) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    DateFields f;
    int32_t offset = 0;
    bool ok = Parse(text, f, offset);
    if (!ok) {
        f = DateFields{};
        offset = 0;
    }
    if (fields) *fields = f;
    if (zone) *zone = offset;
    return ok ? 0 : -1;
}

int ParseDate(const char* text, DateFields* fields, int32_t* zone) {
    if (!text) return -1;
    return ParseDate(std::string_view(text), fields, zone);
}

std::optional<DateFields> HeaderDate(const HeaderLines& lines) {
    std::string value;
    if (!FindHeader("date", lines, HeaderMatch::kFirst, HeaderValue::kStripped, &value))
        return std::nullopt;
    DateFields fields;
    if (ParseDate(value, &fields, nullptr) != 0) return std::nullopt;
    // The parser takes any day from 1 to 31; the calendar decides whether the month has it.
    const std::chrono::year_month_day day{
        std::chrono::year{fields.year + 1900},
        std::chrono::month{static_cast<unsigned>(fields.month + 1)},
        std::chrono::day{static_cast<unsigned>(fields.day)}};
    if (!day.ok()) return std::nullopt;
    return fields;
}

int32_t HeaderTimeZone(const HeaderLines& lines) {
    std::string value;
    if (!FindHeader("date", lines, HeaderMatch::kFirst, HeaderValue::kStripped, &value)) return 0;
    int32_t zone = 0;
    ParseDate(value, nullptr, &zone);
    return zone;
}

}  // namespace orvela
