// RFC 822 dates: the parser for the "date" header and the date and time zone of a message's
// header block. The results are plain fields; the Message object turns them into an automation
// date.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "headers.h"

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

// The date of the first "date" header of `lines`, the wall-clock time as written. nullopt when
// the header is absent, cannot be read or names a day that the calendar does not have (30
// February).
std::optional<DateFields> HeaderDate(const HeaderLines& lines);

// The zone offset in minutes of the first "date" header of `lines`; 0 when it is absent or
// cannot be read.
int32_t HeaderTimeZone(const HeaderLines& lines);

}  // namespace orvela
