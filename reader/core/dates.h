// RFC 822 dates: the parser for the "date" header, its conversion into a system time, and the
// date and time zone that the Message object reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/oleauto.h"

namespace orvela {

// A broken-down time as written in a date header (wall-clock time in the sender's zone).
struct DateFields {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 1;    // day of the month, 1 to 31
    int month = 0;  // 0 for January to 11 for December
    int year = 70;  // years since 1900
};

// Parses an RFC 822 date. On success fills *fields and *zone (signed minutes east of Greenwich)
// and returns 0; on failure stores 1 January 1970 00:00:00 and zone 0 and returns -1. Either
// output may be null. The text ends at its first NUL byte, if it has one. A null `text` returns
// -1 without writing anything.
int ParseDate(std::string_view text, DateFields* fields, int32_t* zone);
int ParseDate(const char* text, DateFields* fields, int32_t* zone);

// Parses `text` with ParseDate and fills a system time (month 1 to 12, full year, day of week and
// milliseconds 0) from the result, the failure values included. Returns true when parsing
// succeeded. Either output may be null.
bool DateToSystemTime(std::string_view text, SYSTEMTIME* systemTime, int32_t* zone);

// The date of the first "date" header of `lines` as an automation date (days since 30 December
// 1899, the time of day as the fraction), the wall-clock time as written; 0 when the header is
// absent or cannot be read.
DATE HeaderDate(const std::vector<std::string>& lines);

// The zone offset in minutes of the first "date" header of `lines`; 0 when it is absent or
// cannot be read.
int32_t HeaderTimeZone(const std::vector<std::string>& lines);

}  // namespace orvela
