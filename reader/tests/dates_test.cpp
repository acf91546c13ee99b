// RFC 822 dates: fields, numeric and named zones, military letters, two-digit years, comments,
// the failures, and the date and zone of a message's "date" header.

#include "dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "headers.h"

namespace orvela {
namespace {

// One date text with what ParseDate should make of it. A failing case needs only the text and
// false, as the remaining members have defaults.
struct DateCase {
    std::string text;
    bool ok;
    // Expected on success: full year, month 1-12, day, hour, minute, second, zone in minutes.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Positive is ahead of GMT: +0200 is 120 and EST is -300. The single letters run from A at -60
    // to M at -720 without J, and from N at 60 to Y at 720. A name that is not known falls back to
    // its first letter, so CET gives the -180 of C and MEZ the -720 of M.
    int32_t zone = 0;
};

// Shows the date text in failure messages; found by argument-dependent lookup, so it belongs in
// the namespace of DateCase.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << '[' << c.text << ']';
}

DateCase Good(std::string text, int year, int month, int day, int hour, int minute, int second,
              int32_t zone) {
    // Fills the members by position, so the order of these arguments has to follow the order of
    // declaration in DateCase. Swapping two int members there would compile without complaint.
    return {std::move(text), true, year, month, day, hour, minute, second, zone};
}
DateCase Bad(std::string text) {
    return {std::move(text), false};
}

// Holds no state of its own; all the suites below feed the single test that follows.
class ParseDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTest, GivesFieldsAndZone) {
    const DateCase& c = GetParam();
    // No failure default is 11, and none is 12345 for the zone, so a parser that returned -1
    // without resetting its outputs would be caught.
    DateFields f{11, 11, 11, 11, 11, 11};
    int32_t zone = 12345;
    int result = ParseDate(c.text, &f, &zone);
    if (c.ok) {
        EXPECT_EQ(result, 0);
        // DateFields counts years from 1900 and months from 0, like struct tm, while the cases use
        // the written values: August 2000 is stored as 100 and 7.
        EXPECT_EQ(f.year + 1900, c.year);
        EXPECT_EQ(f.month + 1, c.month);
        EXPECT_EQ(f.day, c.day);
        EXPECT_EQ(f.hour, c.hour);
        EXPECT_EQ(f.minute, c.minute);
        EXPECT_EQ(f.second, c.second);
        EXPECT_EQ(zone, c.zone);
    } else {
        // A failure leaves 1 January 1970 00:00:00, zone 0.
        EXPECT_EQ(result, -1);
        // 1970 in years since 1900. Checking each field shows that parts read before the error,
        // such as a valid day and month, do not leak out.
        EXPECT_EQ(f.year, 70);
        EXPECT_EQ(f.month, 0);
        EXPECT_EQ(f.day, 1);
        EXPECT_EQ(f.hour, 0);
        EXPECT_EQ(f.minute, 0);
        EXPECT_EQ(f.second, 0);
        EXPECT_EQ(zone, 0);
    }
}

// The weekday and the seconds may be missing, and missing seconds count as 0. A zone may follow
// the time without a space, as in "07:08:09-0800", which gives -(8 * 60) = -480. Names of months
// and zones are read in any mix of case.
INSTANTIATE_TEST_SUITE_P(
    Dates, ParseDateTest,
    ::testing::Values(
        Good("Tue, 15 Aug 2000 14:30:05 +0200", 2000, 8, 15, 14, 30, 5, 120),
        Good("15 aug 00 14:30 EDT", 2000, 8, 15, 14, 30, 0, -240),
        Good("1 Jan 99 10:00:00 -0500 (EST)", 1999, 1, 1, 10, 0, 0, -300),
        Good("1 OCT 2000 10:00:00 GMT", 2000, 10, 1, 10, 0, 0, 0),
        Good("31 dEc 1999 23:59:59 +0000", 1999, 12, 31, 23, 59, 59, 0),
        Good("Sat,01 Feb 2003 0:0:0 UT", 2003, 2, 1, 0, 0, 0, 0),
        Good("1 Jan 2000 10:00:5 GMT", 2000, 1, 1, 10, 0, 5, 0),
        Good("Mon, 3 Mar 2003 07:08:09-0800", 2003, 3, 3, 7, 8, 9, -480),
        // Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999; longer years stay.
        Good("1 Jan 49 10:00 GMT", 2049, 1, 1, 10, 0, 0, 0),
        Good("1 Jan 50 10:00 GMT", 1950, 1, 1, 10, 0, 0, 0),
        Good("1 Jan 0 10:00 GMT", 2000, 1, 1, 10, 0, 0, 0),
        Good("1 Jan 999 10:00 GMT", 999, 1, 1, 10, 0, 0, 0),
        Good("1 Jan 20001 10:00 GMT", 2000, 1, 1, 1, 0, 0, 0),
        // Letters T to Z before the month are passed over.
        Good("15 Tu Aug 2000 10:00 GMT", 2000, 8, 15, 10, 0, 0, 0)));

// Comments may stand between any two parts, even between the sign and the digits of a zone: "+
// (sign first) 0130" is 1 * 60 + 30 = 90. They nest, and a backslash keeps a parenthesis from
// closing one. A comment left open swallows the rest of the text, so "(GMT" leaves no zone and the
// date fails.
INSTANTIATE_TEST_SUITE_P(
    Comments, ParseDateTest,
    ::testing::Values(
        Good("1 Jan 2000 10:00 (note) GMT", 2000, 1, 1, 10, 0, 0, 0),
        Good("(1999 Dec) 15 (x) Aug (7) 2000 (8) 14:30 (w) +0200", 2000, 8, 15, 14, 30, 0, 120),
        Good("15 Aug 2000 14:30:05 (Jan +0100 (nested) x) -0100", 2000, 8, 15, 14, 30, 5, -60),
        Good("15 Aug 2000 14:30 (a\\) b) EST", 2000, 8, 15, 14, 30, 0, -300),
        Good("15 Aug 2000 14:30 + (sign first) 0130", 2000, 8, 15, 14, 30, 0, 90),
        Bad("15 Aug 2000 14:30 (GMT"), Bad("(15 Aug 2000 14:30 GMT)")));

// Four digits are needed and further ones are ignored: +01000 is read as +0100, which is 60, while
// +100 and +01 fail. The value is hours * 60 + minutes with the sign put on the sum, so -9999
// gives -(5940 + 99) = -6039.
INSTANTIATE_TEST_SUITE_P(
    NumericZones, ParseDateTest,
    ::testing::Values(Good("1 Jan 2000 10:00 -0000", 2000, 1, 1, 10, 0, 0, 0),
                      Good("1 Jan 2000 10:00 -0130", 2000, 1, 1, 10, 0, 0, -90),
                      Good("1 Jan 2000 10:00 +01000", 2000, 1, 1, 10, 0, 0, 60),
                      // The minutes are not range-checked.
                      Good("1 Jan 2000 10:00 +0099", 2000, 1, 1, 10, 0, 0, 99),
                      Good("1 Jan 2000 10:00 -9999", 2000, 1, 1, 10, 0, 0, -6039),
                      Bad("1 Jan 2000 10:00 +100"), Bad("1 Jan 2000 10:00 +01"),
                      Bad("1 Jan 2000 10:00 -"), Bad("1 Jan 2000 10:00 +01x00")));

// Named zones by their first three letters, in any case; the military letters in upper case.
INSTANTIATE_TEST_SUITE_P(NamedZones, ParseDateTest,
                         ::testing::Values(Good("1 Jan 2000 10:00 UT", 2000, 1, 1, 10, 0, 0, 0),
                                           Good("1 Jan 2000 10:00 utc", 2000, 1, 1, 10, 0, 0, 0),
                                           Good("1 Jan 2000 10:00 U", 2000, 1, 1, 10, 0, 0, 480),
                                           Good("1 Jan 2000 10:00 UX", 2000, 1, 1, 10, 0, 0, 480),
                                           Good("1 Jan 2000 10:00 Z", 2000, 1, 1, 10, 0, 0, 0),
                                           Good("1 Jan 2000 10:00 cst", 2000, 1, 1, 10, 0, 0, -360),
                                           Good("1 Jan 2000 10:00 CdT", 2000, 1, 1, 10, 0, 0, -300),
                                           Good("1 Jan 2000 10:00 CET", 2000, 1, 1, 10, 0, 0, -180),
                                           Good("1 Jan 2000 10:00 c", 2000, 1, 1, 10, 0, 0, -180),
                                           Good("1 Jan 2000 10:00 EDT", 2000, 1, 1, 10, 0, 0, -240),
                                           Good("1 Jan 2000 10:00 est", 2000, 1, 1, 10, 0, 0, -300),
                                           Good("1 Jan 2000 10:00 E", 2000, 1, 1, 10, 0, 0, -300),
                                           Good("1 Jan 2000 10:00 GMT+1", 2000, 1, 1, 10, 0, 0, 0),
                                           Good("1 Jan 2000 10:00 G", 2000, 1, 1, 10, 0, 0, -420),
                                           Good("1 Jan 2000 10:00 MST", 2000, 1, 1, 10, 0, 0, -420),
                                           Good("1 Jan 2000 10:00 mdt", 2000, 1, 1, 10, 0, 0, -360),
                                           Good("1 Jan 2000 10:00 MEZ", 2000, 1, 1, 10, 0, 0, -720),
                                           Good("1 Jan 2000 10:00 PST", 2000, 1, 1, 10, 0, 0, -480),
                                           Good("1 Jan 2000 10:00 Pdt", 2000, 1, 1, 10, 0, 0, -420),
                                           Good("1 Jan 2000 10:00 P", 2000, 1, 1, 10, 0, 0, 180),
                                           Good("1 Jan 2000 10:00 A", 2000, 1, 1, 10, 0, 0, -60),
                                           Good("1 Jan 2000 10:00 B", 2000, 1, 1, 10, 0, 0, -120),
                                           Good("1 Jan 2000 10:00 D", 2000, 1, 1, 10, 0, 0, -240),
                                           Good("1 Jan 2000 10:00 F", 2000, 1, 1, 10, 0, 0, -360),
                                           Good("1 Jan 2000 10:00 H", 2000, 1, 1, 10, 0, 0, -480),
                                           Good("1 Jan 2000 10:00 I", 2000, 1, 1, 10, 0, 0, -540),
                                           Good("1 Jan 2000 10:00 K", 2000, 1, 1, 10, 0, 0, -600),
                                           Good("1 Jan 2000 10:00 L", 2000, 1, 1, 10, 0, 0, -660),
                                           Good("1 Jan 2000 10:00 N", 2000, 1, 1, 10, 0, 0, 60),
                                           Good("1 Jan 2000 10:00 O", 2000, 1, 1, 10, 0, 0, 120),
                                           Good("1 Jan 2000 10:00 Q", 2000, 1, 1, 10, 0, 0, 240),
                                           Good("1 Jan 2000 10:00 R", 2000, 1, 1, 10, 0, 0, 300),
                                           Good("1 Jan 2000 10:00 S", 2000, 1, 1, 10, 0, 0, 360),
                                           Good("1 Jan 2000 10:00 T", 2000, 1, 1, 10, 0, 0, 420),
                                           Good("1 Jan 2000 10:00 V", 2000, 1, 1, 10, 0, 0, 540),
                                           Good("1 Jan 2000 10:00 W", 2000, 1, 1, 10, 0, 0, 600),
                                           Good("1 Jan 2000 10:00 X", 2000, 1, 1, 10, 0, 0, 660),
                                           Good("1 Jan 2000 10:00 Y", 2000, 1, 1, 10, 0, 0, 720),
                                           Bad("1 Jan 2000 10:00 J"), Bad("1 Jan 2000 10:00 z"),
                                           Bad("1 Jan 2000 10:00 a"), Bad("1 Jan 2000 10:00 k"),
                                           Bad("1 Jan 2000 10:00 y")));

// A zone is required, so a date that is complete up to the seconds still fails without one. The
// ranges end at 23, 59 and 59, which refuses a leap second written as 60. A colon after the
// minutes promises seconds, so "10:00: GMT" fails. "of" fails because only the letters T to Z are
// passed over before the month.
INSTANTIATE_TEST_SUITE_P(
    Failures, ParseDateTest,
    ::testing::Values(Bad(""), Bad("Tuesday"), Bad("1 Jan 2000 10:00:00"),
                      Bad("2000-01-01 10:00:00 +0000"), Bad("Jan 1 2000 10:00:00 GMT"),
                      Bad("0 Jan 2000 10:00 GMT"), Bad("32 Jan 2000 10:00 GMT"),
                      Bad("1 Jan 2000 24:00 GMT"), Bad("1 Jan 2000 10:60 GMT"),
                      Bad("1 Jan 2000 10:00:60 GMT"), Bad("1 Mai 2000 10:00 GMT"),
                      Bad("1 of Jan 2000 10:00 GMT"), Bad("1 Ja"), Bad("1 Jan"), Bad("1 Jan 2000"),
                      Bad("1 Jan 2000 10 GMT"), Bad("1 Jan 2000 10:"), Bad("1 Jan 2000 10:00: GMT"),
                      Bad("1 Jan 2000 10:00 ")));

// Absent text differs from bad text: the outputs keep their values instead of being reset to 1970.
// The cast gives the null pointer the type of a C string, as ParseDate is also called with
// std::string.
TEST(ParseDate, NullTextWritesNothing) {
    DateFields f{1, 2, 3, 4, 5, 6};
    int32_t zone = 7;
    EXPECT_EQ(ParseDate(static_cast<const char*>(nullptr), &f, &zone), -1);
    // The first initializer is the second and the last one the year, so these two checks cover
    // both ends of the struct.
    EXPECT_EQ(f.second, 1);
    EXPECT_EQ(f.year, 6);
    EXPECT_EQ(zone, 7);
}

TEST(ParseDate, OutputsMayBeAbsentAndTextEndsAtNul) {
    // Either output may be null on its own or together with the other; the return value then still
    // tells whether the text is a date.
    EXPECT_EQ(ParseDate("1 Jan 2000 10:00 GMT", nullptr, nullptr), 0);
    int32_t zone = 1;
    // The length 21 is given so that the string really contains the NUL and the GMT after it;
    // built from the literal alone it would end at the NUL. Parsing stops there, finds no zone and
    // fails.
    EXPECT_EQ(ParseDate(std::string("1 Jan 2000 10:00 \0GMT", 21), nullptr, &zone), -1);
    // The starting 1 was replaced by the failure value 0, so a failed parse writes the zone even
    // when the fields are absent.
    EXPECT_EQ(zone, 0);
}

// ---- the date header of a message -----------------------------------------------------------

TEST(HeaderDate, ReadsTheFirstDateHeader) {
    // One set of header lines with the date and zone expected from it. The zone is compared for
    // cases without a date too, so its default of 0 is an expectation and not just a filler.
    struct Case {
        HeaderLines lines;
        bool found;
        // Expected when found: full year, month 1-12, day, hour, minute, second.
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int32_t zone = 0;
    };
    // The header name matches in any case, and a line that starts with a tab continues the one
    // before it. "Date:15 Aug" is not found because no space follows the colon, nor is "X-Date",
    // which merely ends in the name. When the first of two Date lines lacks its zone, the valid
    // second one does not stand in for it. 1900 has no 29 February because a century year needs to
    // be divisible by 400.
    const Case cases[] = {
        {{"Date: Tue, 15 Aug 2000 14:30:05 +0200"}, true, 2000, 8, 15, 14, 30, 5, 120},
        {{"Subject: x", "date: Tue, 15 Aug 2000", "\t14:30:05 -0500 (EST)"},
         true,
         2000,
         8,
         15,
         14,
         30,
         5,
         -300},
        {{"DATE: 15 Aug 2000 00:00 Z"}, true, 2000, 8, 15, 0, 0, 0, 0},
        // The wall-clock time as written: the zone is not applied.
        {{"Date: 15 Aug 2000 23:00 -1200"}, true, 2000, 8, 15, 23, 0, 0, -720},
        // 29 February only in a leap year; 31 April never.
        {{"Date: 29 Feb 2000 12:00 GMT"}, true, 2000, 2, 29, 12, 0, 0, 0},
        {{"Date: 29 Feb 1900 12:00 GMT"}, false},
        {{"Date: 31 Apr 2001 12:00 GMT"}, false},
        // Only the first occurrence counts.
        {{"Date: 15 Aug 2000 14:30", "Date: 15 Aug 2000 14:30 GMT"}, false},
        {{"Date: someday"}, false},
        {{"Date:15 Aug 2000 14:30 GMT"}, false},
        {{"X-Date: 15 Aug 2000 14:30 GMT"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // Names the failing case in the messages. The empty case has to be handled apart, since
        // there is no first line to read.
        SCOPED_TRACE(c.lines.empty() ? "(no lines)" : c.lines[0]);
        const std::optional<DateFields> f = HeaderDate(c.lines);
        // A mismatch ends the whole test, later cases included. If it passes, the optional holds a
        // value exactly when the case lists a date, so the block below can read it.
        ASSERT_EQ(f.has_value(), c.found);
        if (f) {
            EXPECT_EQ(f->year + 1900, c.year);
            EXPECT_EQ(f->month + 1, c.month);
            EXPECT_EQ(f->day, c.day);
            EXPECT_EQ(f->hour, c.hour);
            EXPECT_EQ(f->minute, c.minute);
            EXPECT_EQ(f->second, c.second);
        }
        // Outside the block on purpose: HeaderTimeZone is asked for every case, and where no date
        // can be read it has to give 0.
        EXPECT_EQ(HeaderTimeZone(c.lines), c.zone);
    }
    // A day the calendar does not have still carries its zone.
    EXPECT_EQ(HeaderTimeZone({"Date: 31 Apr 2001 12:00 EST"}), -300);
    // The answer 0 is the same as for GMT, so the zone alone does not tell whether a date was
    // there; HeaderDate does.
    EXPECT_EQ(HeaderTimeZone({"Date: someday"}), 0);
    EXPECT_EQ(HeaderTimeZone({}), 0);
}

}  // namespace
}  // namespace orvela
