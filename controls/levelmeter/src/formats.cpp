/*
 * Maps a quality value to its four-character code through one table, and parses such a code into a
 * PCM format. The two steps are chained by passing the code on; an unknown quality gives an empty
 * code, which FormatFromCode refuses by its length.
 */
#include "formats.h"

namespace lumometer {

namespace {

struct QualityEntry {
    int32_t quality;
    std::string_view code;
};

constexpr QualityEntry kCodes[] = {
    {1, "1M08"},  {2, "1S08"},   {4, "1M16"},   {8, "1S16"},   {16, "2M08"},   {32, "2S08"},
    {64, "2M16"}, {128, "2S16"}, {256, "4M08"}, {512, "4S08"}, {1024, "4M16"}, {2048, "4S16"},
};

}  // namespace

bool IsQuality(int32_t quality) {
    return !QualityCode(quality).empty();
}

std::string_view QualityCode(int32_t quality) {
    for (const QualityEntry& e : kCodes)
        if (e.quality == quality) return e.code;
    return {};
}

bool FormatFromCode(std::string_view code, WaveFormat* format) {
    if (code.size() != 4) return false;
    DWORD rate = 0;
    switch (code[0]) {
        case '1':
            rate = 11025;
            break;
        case '2':
            rate = 22050;
            break;
        case '4':
            rate = 44100;
            break;
        default:
            return false;
    }
    // Zero marks an unknown letter or depth and is refused below, before *format is written.
    // "2S16" gives 22050 Hz, 2 channels and 16 bits.
    WORD channels = code[1] == 'M' ? 1 : code[1] == 'S' ? 2 : 0;
    std::string_view bits = code.substr(2);
    WORD depth = bits == "08" ? 8 : bits == "16" ? 16 : 0;
    if (!channels || !depth) return false;
    *format = sound::PcmFormat(rate, channels, depth);
    return true;
}

}  // namespace lumometer
