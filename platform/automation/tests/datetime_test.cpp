// Automation dates, system time, last error.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "automation/datetime.h"
#include "automation/variant.h"

namespace {

// Checks the conversions between calendar fields, day numbers and text, then the clock calls and
// the per-thread error value. Day 0 is 1899-12-30, and the time of day is a fraction added to the
// size of the number, so -1.25 is 06:00 on the day before day 0. Make narrows its arguments
// without checking them, which lets the tests build impossible dates, and it leaves wDayOfWeek at
// 0.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

TEST(Dates, KnownValuesBothWays) {
    struct Case {
        SYSTEMTIME st;
        double date;
        int day_of_week;
    } cases[] = {
        {Make(1899, 12, 30), 0.0, 6},
        {Make(1899, 12, 31), 1.0, 0},
        {Make(1900, 1, 1, 12), 2.5, 1},
        {Make(1899, 12, 29, 6), -1.25, 5},  // the fraction counts forward on negative dates
        {Make(1899, 12, 28, 18), -2.75, 4},
        {Make(2024, 2, 29, 13, 45, 30), 45351.0 + 49530.0 / 86400.0, 4},
        {Make(1, 1, 1) /*placeholder*/, 0, 0},
    };
    // The last row gets its real content here, before the loop reads it. Year 100 is the first one
    // accepted; 99-12-31 is refused further down.
    cases[6] = {Make(100, 1, 1), automation::kMinDate, 5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // No case expects -999, so a call that reports success without storing a date is noticed.
        double d = -999;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &d));
        EXPECT_DOUBLE_EQ(d, c.date);
        SYSTEMTIME back{};
        // Converts the expected date and not d, so an error in one direction cannot cancel out an
        // error in the other.
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, 0);
        // Make left the weekday at 0, so this value must have been worked out from the date; 0 is
        // Sunday.
        EXPECT_EQ(back.wDayOfWeek, c.day_of_week);
    }
}

TEST(Dates, MillisecondsIgnoredInRoundedOut) {
    SYSTEMTIME st = Make(2024, 2, 29, 13, 45, 30, 999);
    double d;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    // 13:45:30 is 13 * 3600 + 45 * 60 + 30 = 49530 seconds; the 999 milliseconds add nothing.
    EXPECT_DOUBLE_EQ(d, 45351.0 + 49530.0 / 86400.0);

    SYSTEMTIME out{};
    // The way back rounds to the nearest second: 49530.6 becomes 49531, which is 13:45:31.
    ASSERT_TRUE(VariantTimeToSystemTime(45351.0 + 49530.6 / 86400.0, &out));
    EXPECT_EQ(out.wSecond, 31);
    // Half a second before midnight rounds into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(45351.0 + 86399.6 / 86400.0, &out));
    // 86399.6 rounds to 86400 seconds, a full day, so the carry must go through the end of
    // February in a leap year.
    EXPECT_EQ(out.wMonth, 3);
    EXPECT_EQ(out.wDay, 1);
    EXPECT_EQ(out.wHour, 0);
    EXPECT_EQ(out.wSecond, 0);
}

TEST(Dates, InvalidDatesAreRefused) {
    // Each entry breaks a single limit. Days past the end of a month are refused and not carried
    // over: 2023-02-29 does not become March 1.
    const SYSTEMTIME bad[] = {
        Make(2024, 13, 1),          Make(2024, 0, 1), Make(2023, 2, 29),    Make(2024, 2, 31),
        Make(2024, 4, 31),          Make(2024, 1, 0), Make(2024, 1, 1, 24), Make(2024, 1, 1, 0, 60),
        Make(2024, 1, 1, 0, 0, 60), Make(99, 12, 31), Make(10000, 1, 1),
    };
    for (const auto& st : bad) {
        double d = 123.0;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &d))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour;
        // A refused date leaves the caller's variable as it was.
        EXPECT_EQ(d, 123.0);
    }
    SYSTEMTIME out{};
    // The upper limit is exclusive: kMaxDate itself fails, while one second less is the last
    // second of 9999. NaN has to be refused as well.
    EXPECT_FALSE(VariantTimeToSystemTime(automation::kMaxDate, &out));
    EXPECT_FALSE(VariantTimeToSystemTime(automation::kMinDate - 1, &out));
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &out));
    EXPECT_TRUE(VariantTimeToSystemTime(automation::kMaxDate - 1.0 / 86400, &out));
    EXPECT_EQ(out.wYear, 9999);
    EXPECT_EQ(out.wSecond, 59);
}

TEST(Dates, TextForm) {
    using automation::DateFromText;
    using automation::DateToText;
    EXPECT_EQ(DateToText(0.0), u"1899-12-30");
    EXPECT_EQ(DateToText(45351.0), u"2024-02-29");
    EXPECT_EQ(DateToText(45351.0 + 49530.0 / 86400.0), u"2024-02-29 13:45:30");
    // A date on day 0 is written as a time alone, and midnight as a date alone; 0.0 is both and is
    // written as the date.
    EXPECT_EQ(DateToText(0.25), u"06:00:00");
    EXPECT_EQ(DateToText(-1.25), u"1899-12-29 06:00:00");

    struct {
        const char16_t* text;
        bool ok;
        double date;
    } cases[] = {
        {u"2024-02-29 13:45:30", true, 45351.0 + 49530.0 / 86400.0},
        {u" 2024-2-9T1:02 ", true, 45331.0 + 3720.0 / 86400.0},
        {u"06:00:00", true, 0.25},
        {u"1899-12-29 06:00:00", true, -1.25},
        {u"2024-02-30", false, 0},
        {u"24-02-10", false, 0},
        {u"2024/02/10", false, 0},
        {u"2024-02-10 25:00", false, 0},
        {u"2024-02-10 10:00 PM", false, 0},
        {u"", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at -1, and is compared only for texts that are accepted. In the second row 1:02
        // is 3600 + 120 = 3720 seconds.
        double d = -1;
        EXPECT_EQ(DateFromText(c.text, &d), c.ok)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_DOUBLE_EQ(d, c.date);
        }
    }
    // Through VariantChangeType both ways.
    automation::Variant v = automation::Variant::FromDate(-1.25);
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    ASSERT_EQ(v.ChangeType(VT_DATE), S_OK);
    // An exact comparison is possible because -1.25 has an exact binary form.
    EXPECT_EQ(v.Raw().date, -1.25);
}

TEST(SystemTime, ClockGivesAValidDate) {
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_GE(utc.wYear, 2024);
    EXPECT_LT(utc.wMilliseconds, 1000);
    double d;
    EXPECT_TRUE(SystemTimeToVariantTime(&utc, &d));
    EXPECT_TRUE(SystemTimeToVariantTime(&local, &d));
}

TEST(LastError, PerThread) {
    SetLastError(5);
    // Starts at 1 so that the 0 expected below must come from the new thread, whose error value is
    // separate from the 5 set here.
    DWORD other = 1;
    std::thread t([&] {
        other = GetLastError();
        SetLastError(7);
    });
    // The join must come before other is read, since the thread writes it through a reference.
    t.join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 5u);
    Sleep(0);
    Sleep(1);
    SetLastError(0);
}

}  // namespace
