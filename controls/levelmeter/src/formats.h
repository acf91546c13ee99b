// The capture formats of the meter: quality values (single bits, the same bits by which a capture
// device reports what it supports), their four-character codes ("1S08": 11025 Hz, stereo, 8-bit)
// and the PCM format a code stands for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sound/dxsound.h"

namespace lumometer {

// A PCM wave format: the record a wave header and a sound buffer carry.
using WaveFormat = sound::WaveFormat;

// Whether a value is one of the twelve quality values.
bool IsQuality(int32_t quality);

// The code of a quality value ("1M08" for 1), or empty for any other value.
std::string_view QualityCode(int32_t quality);

// The PCM format a code stands for: the rate from its first character (1, 2, 4 for 11025, 22050,
// 44100 Hz), the channels from its second ("M" 1, "S" 2) and the bits from its last two (8, 16);
// block align and byte rate follow. False, with *format untouched, for a code that names no
// format.
bool FormatFromCode(std::string_view code, WaveFormat* format);

// Whether a code is stereo ("S" as its second character).
inline bool IsStereoCode(std::string_view code) {
    return code.size() >= 2 && code[1] == 'S';
}

}  // namespace lumometer
