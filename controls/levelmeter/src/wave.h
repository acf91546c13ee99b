// Wave files as the meter writes and reads them: a 44-byte RIFF/WAVE header in front of the PCM
// bytes, and the arithmetic of recorded time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "enums.h"
#include "formats.h"

namespace lumometer {

constexpr size_t kWaveHeaderBytes = 44;

// The header of a PCM wave file holding `data_bytes` bytes of sound in `format`: "RIFF", 36 + D,
// "WAVE", "fmt ", 16, the format fields, "data", D; all numbers little-endian.
std::array<uint8_t, kWaveHeaderBytes> MakeWaveHeader(const WaveFormat& format, uint32_t data_bytes);

// The format named by the first 44 bytes of a file (missing bytes count as 0). A header without
// "RIFF" at 0, "WAVE" at 8 and a format size of at least 16 at offset 16 gives the all-zero
// format. The chunk tags and sizes play no further part: playback takes every byte after the
// first 44 as sound.
WaveFormat ParseWaveHeader(const uint8_t* bytes, size_t count);

// Bytes First to Last of a buffer, both included, as a new piece; positions outside the source
// give zero bytes. Every format is copied unchanged: wave files hold little-endian samples in
// the order they were captured.
std::vector<uint8_t> CopyRange(const std::vector<uint8_t>& source, int64_t first, int64_t last);

// The recorded time of `saved_bytes` bytes in `format`: for rtfcSimple one element, the seconds;
// for rtfcFull three, seconds, minutes and hours (the seconds truncated); for any other value
// none. A format without a byte rate (nothing captured yet) gives zeros.
std::vector<float> SavedTimeOf(double saved_bytes, const WaveFormat& format, int32_t time_format);

}  // namespace lumometer
