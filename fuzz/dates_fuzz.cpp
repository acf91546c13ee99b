// The date parser and its conversions; results must stay in their ranges.
#include <cstdint>
#include <optional>
#include <string>

#include "dates.h"
#include "fuzz_common.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    DateFields f;
    int32_t zone = 0;
    if (ParseDate(std::string_view(text), &f, &zone) == 0) {
        if (f.month < 0 || f.month > 11) __builtin_trap();
    }
    ParseDate(text.c_str(), nullptr, nullptr);
    std::vector<std::string> lines{"Date: " + text.substr(0, text.find('\n'))};
    // A header date names a day of the calendar.
    if (std::optional<DateFields> d = HeaderDate(lines)) {
        if (d->month < 0 || d->month > 11 || d->day < 1 || d->day > 31) __builtin_trap();
    }
    HeaderTimeZone(lines);
    return 0;
}
