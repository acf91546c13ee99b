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

bool FormatFromCode(std::string_view code, PcmFormat* format) {
    if (code.size() != 4) return false;
    PcmFormat f;
    f.formatTag = 1;
    switch (code[0]) {
        case '1':
            f.samplesPerSec = 11025;
            break;
        case '2':
            f.samplesPerSec = 22050;
            break;
        case '4':
            f.samplesPerSec = 44100;
            break;
        default:
            return false;
    }
    if (code[1] == 'M')
        f.channels = 1;
    else if (code[1] == 'S')
        f.channels = 2;
    else
        return false;
    std::string_view bits = code.substr(2);
    if (bits == "08")
        f.bitsPerSample = 8;
    else if (bits == "16")
        f.bitsPerSample = 16;
    else
        return false;
    f.blockAlign = uint16_t(f.bitsPerSample * f.channels / 8);
    f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
    *format = f;
    return true;
}

}  // namespace lumometer
