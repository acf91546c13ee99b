// System time and automation dates.
#include "automation/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace automation {
namespace {

namespace chrono = std::chrono;

// Day 0 of automation dates: 30 December 1899 (proleptic Gregorian calendar, as every date here).
constexpr chrono::sys_days kDayZero = chrono::year{1899} / chrono::December / 30;

// The defaults are day zero at midnight, so a text holding only a time of day composes to a bare
// fraction: 06:00 becomes 0.25.
struct Fields {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

// The calendar date of the fields; only meaningful once Valid(f).
chrono::year_month_day DateOf(const Fields& f) {
    return chrono::year{f.year} / chrono::month{static_cast<unsigned>(f.month)} /
           chrono::day{static_cast<unsigned>(f.day)};
}

// Day 31 passes the range test for every month; ok() then refuses dates such as 31 April or 29
// February 1900.
bool Valid(const Fields& f) {
    // The ranges are checked before the calendar types see the values: they keep only a few bits.
    return f.year >= 100 && f.year <= 9999 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
           f.day <= 31 && DateOf(f).ok() && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 &&
           f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

// Needs fields that passed Valid. The time is a magnitude added away from zero, so before day zero
// it is subtracted: 29 December 1899 06:00 has days -1 and frac 0.25, giving -1.25, not -0.75.
DATE Compose(const Fields& f) {
    double days = static_cast<double>((chrono::sys_days{DateOf(f)} - kDayZero).count());
    double frac = (f.hour * 3600 + f.minute * 60 + f.second) / 86400.0;
    return days >= 0 ? days + frac : days - frac;
}

bool Decompose(DATE date, Fields* f, int* day_of_week) {
    if (!(date >= kMinDate && date < kMaxDate)) return false;  // also refuses NaN
    double whole = std::trunc(date);
    long long days = static_cast<long long>(whole);
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    // The carry goes forward for negative dates too: -1.999999 is the last moment of 29 December
    // 1899 and becomes midnight of day 0.
    if (seconds >= 86400) {  // rounded up to the next midnight
        seconds -= 86400;
        ++days;
    }
    const chrono::sys_days day = kDayZero + chrono::days{days};
    const chrono::year_month_day ymd{day};
    f->year = static_cast<int>(ymd.year());
    f->month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    f->day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // The carry above can lead into year 10000. The date fields are already written by then, so f
    // must not be used after a false return.
    if (f->year > 9999) return false;
    f->hour = static_cast<int>(seconds / 3600);
    f->minute = static_cast<int>(seconds / 60 % 60);
    f->second = static_cast<int>(seconds % 60);
    if (day_of_week)
        *day_of_week = static_cast<int>(chrono::weekday{day}.c_encoding());  // 0: Sunday
    return true;
}

// Digits are gathered lowest first and then pushed in reverse, padded with zeros: 7 at width 2
// gives 07. The value must not be negative, and neither it nor width may exceed the 8 places of
// buf.
void Append(std::u16string& s, int value, int width) {
    char16_t buf[8];
    int n = 0;
    do {
        buf[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0) s.push_back(buf[--n]);
}

// A small cursor over the text for the date forms.
struct Reader {
    std::u16string_view t;
    size_t i = 0;
    // Stops after max_digits and leaves further digits for the next read to trip over. Digits stay
    // consumed and out is written even when too few were found.
    bool Number(int min_digits, int max_digits, int* out) {
        int n = 0, v = 0;
        while (i < t.size() && n < max_digits && t[i] >= u'0' && t[i] <= u'9') {
            v = v * 10 + (t[i++] - u'0');
            ++n;
        }
        *out = v;
        return n >= min_digits;
    }
    // Moves only on a match, so a failed call can test for an optional separator.
    bool Char(char16_t c) {
        if (i < t.size() && t[i] == c) return ++i, true;
        return false;
    }
    bool AtEnd() const { return i == t.size(); }
    bool Peek(char16_t c) const { return i < t.size() && t[i] == c; }
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Seconds may be left out and then keep their default of 0, but a second colon must be followed by
// a number. Ranges are left to Valid, which refuses 25:00.
bool ReadTime(Reader& r, Fields* f) {
    if (!r.Number(1, 2, &f->hour) || !r.Char(u':') || !r.Number(1, 2, &f->minute)) return false;
    if (r.Char(u':') && !r.Number(1, 2, &f->second)) return false;
    return true;
}

}  // namespace

std::u16string DateToText(DATE date) {
    Fields f;
    if (!Decompose(date, &f, nullptr)) return {};
    bool has_time = f.hour || f.minute || f.second;
    std::u16string s;
    // The date is left out only for a time on day zero: 0.25 gives 06:00:00, while 0.0 gives
    // 1899-12-30 and 1.5 gives 1899-12-31 12:00:00.
    if (!has_time || date >= 1.0 || date <= -1.0) {
        Append(s, f.year, 4);
        s += u'-';
        Append(s, f.month, 2);
        s += u'-';
        Append(s, f.day, 2);
        if (!has_time) return s;
        s += u' ';
    }
    Append(s, f.hour, 2);
    s += u':';
    Append(s, f.minute, 2);
    s += u':';
    Append(s, f.second, 2);
    return s;
}

// Accepts the forms DateToText writes, and also one-digit months, days and time parts. Null out
// makes this a mere test; on failure out is left alone.
bool DateFromText(std::u16string_view text, DATE* out) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    Reader r{text};
    Fields f;
    int first;
    if (!r.Number(1, 4, &first)) return false;
    if (r.Peek(u':')) {  // a time of day alone
        // The number just read was the hour, so the cursor goes back for ReadTime to read it
        // again.
        r.i = 0;
        if (!ReadTime(r, &f)) return false;
    } else {
        f.year = first;
        // After the first number r.i equals its digit count, so this demands a four-digit year:
        // 2024-1-5 passes, 99-1-5 does not.
        if (r.i != 4 || !r.Char(u'-') || !r.Number(1, 2, &f.month) || !r.Char(u'-') ||
            !r.Number(1, 2, &f.day))
            return false;
        if (r.Char(u' ') || r.Char(u'T')) {
            if (!ReadTime(r, &f)) return false;
        }
    }
    // Leftover text fails the whole parse, as the Z in 2024-01-05Z does.
    if (!r.AtEnd() || !Valid(f)) return false;
    if (out) *out = Compose(f);
    return true;
}

}  // namespace automation

using automation::Fields;

extern "C" {

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DOUBLE* pvtime) {
    if (!st || !pvtime) return FALSE;
    // Filled by position, so this must follow the member order of Fields. The weekday and
    // milliseconds of st are ignored.
    Fields f{st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond};
    if (!automation::Valid(f)) return FALSE;
    *pvtime = automation::Compose(f);
    return TRUE;
}

// st is written only once Decompose has succeeded. Milliseconds are 0 because the time was already
// rounded to whole seconds.
INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* st) {
    if (!st) return FALSE;
    Fields f;
    int dow = 0;
    if (!automation::Decompose(vtime, &f, &dow)) return FALSE;
    st->wYear = static_cast<WORD>(f.year);
    st->wMonth = static_cast<WORD>(f.month);
    st->wDayOfWeek = static_cast<WORD>(dow);
    st->wDay = static_cast<WORD>(f.day);
    st->wHour = static_cast<WORD>(f.hour);
    st->wMinute = static_cast<WORD>(f.minute);
    st->wSecond = static_cast<WORD>(f.second);
    st->wMilliseconds = 0;
    return TRUE;
}

}  // extern "C"

namespace {
// The time zone a SYSTEMTIME is given in.
enum class Zone { kUtc, kLocal };

void FillSystemTime(Zone zone, SYSTEMTIME* st) {
    if (!st) return;
    // One clock reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    if (zone == Zone::kLocal)
        localtime_r(&ts.tv_sec, &tm);
    else
        gmtime_r(&ts.tv_sec, &tm);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    st->wYear = static_cast<WORD>(tm.tm_year + 1900);
    st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st->wDay = static_cast<WORD>(tm.tm_mday);
    st->wHour = static_cast<WORD>(tm.tm_hour);
    st->wMinute = static_cast<WORD>(tm.tm_min);
    // Valid refuses a second of 60, so without this cap SystemTimeToVariantTime would fail on such
    // a reading.
    st->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // leap second
    st->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
}  // namespace

extern "C" void GetSystemTime(SYSTEMTIME* st) {
    FillSystemTime(Zone::kUtc, st);
}
extern "C" void GetLocalTime(SYSTEMTIME* st) {
    FillSystemTime(Zone::kLocal, st);
}
