// Automation dates (DATE): days since 30 December 1899 (day 0); the fraction is the time of day.
// For dates before day 0 the integer part counts back and the fraction still counts forward from
// that day's midnight: -1.25 is 29 December 1899, 06:00. Valid dates lie in the years 100 to 9999.
//
// Text form used when a date is turned into a string and back (VariantChangeType):
//   "YYYY-MM-DD"            a whole day
//   "YYYY-MM-DD HH:MM:SS"   a day with a time of day (a "T" may stand for the blank when reading)
//   "HH:MM:SS"              a time of day alone, on day 0 (written for dates in (-1, 1) that are
//                           not whole days; the date 0.0 itself is written "1899-12-30")
// Reading also accepts "HH:MM" and "YYYY-MM-DD HH:MM", surrounding blanks, and one- or two-digit
// months, days, hours, minutes and seconds. Times are rounded to whole seconds.
#pragma once

#include <string>
#include <string_view>

#include "automation/oleauto.h"

namespace automation {

constexpr DATE kMinDate = -657434.0;  // 1 January 100
constexpr DATE kMaxDate = 2958466.0;  // 1 January 10000, excluded

std::u16string DateToText(DATE date);
// False for text of another form, for invalid dates and times, and for years outside 100..9999.
bool DateFromText(std::u16string_view text, DATE* out);

}  // namespace automation
