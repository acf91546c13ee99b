// Sound files through libsndfile.
#include "sound/soundfile.h"

#include <sndfile.h>

#include <cmath>
#include <utility>

namespace sound {

bool ReadSoundFile(const std::string& path, WaveFormat* format, std::vector<BYTE>* pcm) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
        info.samplerate > 192000 || info.frames < 0) {
        sf_close(file);
        return false;
    }
    // Read as numbers in [-1, 1) (integer samples divided by their full scale, so 8 and 16-bit
    // samples come back exactly) and scaled back to 16 bits here: the library's own conversion
    // of floating-point samples to integers is either unscaled or scaled to the file's peak.
    std::vector<double> samples(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    if (got < 0 || (got == 0 && info.frames > 0)) return false;
    samples.resize(static_cast<size_t>(got) * info.channels);
    std::vector<BYTE> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double scaled = std::nearbyint(samples[i] * 32768.0);
        const auto v = static_cast<int16_t>(scaled > 32767    ? 32767
                                            : scaled < -32768 ? -32768
                                                              : scaled);
        bytes[2 * i] = static_cast<BYTE>(v & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    }
    *format = PcmFormat(static_cast<DWORD>(info.samplerate), static_cast<WORD>(info.channels), 16);
    *pcm = std::move(bytes);
    return true;
}

}  // namespace sound
