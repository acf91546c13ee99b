/*
 * Lays out and reads back the 44-byte header at fixed offsets, and does the byte-range and time
 * sums for recorded sound. Writing and parsing share the byte helpers below, which shift values
 * instead of casting pointers, so the result depends on neither host byte order nor alignment.
 * Nothing here keeps state between calls.
 */
#include "wave.h"

#include <cmath>
#include <cstring>

namespace lumometer {

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

}  // namespace

std::array<uint8_t, kWaveHeaderBytes> MakeWaveHeader(const WaveFormat& format,
                                                     uint32_t data_bytes) {
    std::array<uint8_t, kWaveHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The 36 counts the header bytes after this field: 44 less the 8 of the tag and the size
    // itself.
    Put32(&h[4], 36 + data_bytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);
    Put16(&h[20], 1);
    Put16(&h[22], format.channels);
    Put32(&h[24], format.samples_per_sec);
    Put32(&h[28], format.avg_bytes_per_sec);
    Put16(&h[32], format.block_align);
    Put16(&h[34], format.bits_per_sample);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], data_bytes);
    return h;
}

WaveFormat ParseWaveHeader(const uint8_t* bytes, size_t count) {
    uint8_t h[kWaveHeaderBytes] = {};
    // A short file leaves the rest of h zero, so the fixed offsets below can be read whatever
    // count is.
    std::memcpy(h, bytes, count < kWaveHeaderBytes ? count : kWaveHeaderBytes);
    WaveFormat f;
    // Read as signed, so a size of 0x80000000 or more turns negative and fails the minimum of 16.
    int32_t format_size = int32_t(Get32(&h[16]));
    if (std::memcmp(&h[0], "RIFF", 4) != 0 || std::memcmp(&h[8], "WAVE", 4) != 0 ||
        format_size < 16)
        return f;
    f.format_tag = uint16_t(Get16(&h[20]));
    f.channels = uint16_t(Get16(&h[22]));
    f.samples_per_sec = Get32(&h[24]);
    f.avg_bytes_per_sec = Get32(&h[28]);
    f.block_align = uint16_t(Get16(&h[32]));
    f.bits_per_sample = uint16_t(Get16(&h[34]));
    return f;
}

std::vector<uint8_t> CopyRange(const std::vector<uint8_t>& source, int64_t first, int64_t last) {
    if (last < first) return {};
    std::vector<uint8_t> piece(size_t(last - first + 1), 0);
    // With first = -2 and last = 1, the piece is two zero bytes, then source bytes 0 and 1.
    for (int64_t i = first; i <= last; ++i)
        if (i >= 0 && size_t(i) < source.size()) piece[size_t(i - first)] = source[size_t(i)];
    return piece;
}

std::vector<float> SavedTimeOf(double saved_bytes, const WaveFormat& format, int32_t time_format) {
    // Starting from a double keeps the products out of 32-bit arithmetic; 2 channels at 11025 Hz
    // and 8 bits give 22050 bytes per second.
    double rate = double(format.channels) * format.samples_per_sec * format.bits_per_sample / 8;
    float seconds = rate > 0 ? float(saved_bytes / rate) : 0.0f;
    switch (time_format) {
        case rtfcSimple:
            return {seconds};
        case rtfcFull: {
            // Whole minutes and hours from the rounded seconds (halves to even), the seconds
            // from what is left of the unrounded value.
            int64_t t = int64_t(std::nearbyint(double(seconds)));
            int64_t m = t / 60;
            int64_t h = m / 60;
            // 3725 s gives m = 62, h = 1 and {5, 2, 1}. At 59.7 s, t rounds up to 60 and the
            // difference is -0.3; fabs keeps floor from making that -1, so the result is {0, 1,
            // 0}.
            float s = std::floor(std::fabs(seconds - float(m * 60)));
            return {s, float(std::llabs(m - h * 60)), float(h)};
        }
        default:
            return {};
    }
}

}  // namespace lumometer
