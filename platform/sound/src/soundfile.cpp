// Sound files through libsndfile.
#include "sound/soundfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sound {

namespace {

// Frames read from the file at a time.
constexpr size_t kPieceFrames = 4096;

}  // namespace

std::shared_ptr<SoundFileReader> SoundFileReader::Open(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
        info.samplerate > 192000 || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }
    const WaveFormat format =
        PcmFormat(static_cast<DWORD>(info.samplerate), static_cast<WORD>(info.channels), 16);
    return std::shared_ptr<SoundFileReader>(new SoundFileReader(file, format));
}

SoundFileReader::SoundFileReader(sf_private_tag* file, const WaveFormat& format)
    : file_(file), format_(format) {}

SoundFileReader::~SoundFileReader() {
    sf_close(file_);
}

size_t SoundFileReader::Read(BYTE* out, size_t count) {
    const size_t channels = format_.channels;
    size_t done = 0;
    while (done + format_.block_align <= count) {
        const size_t frames = std::min(kPieceFrames, (count - done) / format_.block_align);
        samples_.resize(frames * channels);
        // Read as numbers in [-1, 1) (integer samples divided by their full scale, so 8 and
        // 16-bit samples come back exactly) and scaled back to 16 bits here: the library's own
        // conversion of floating-point samples to integers is either unscaled or scaled to the
        // file's peak.
        const sf_count_t got =
            sf_readf_double(file_, samples_.data(), static_cast<sf_count_t>(frames));
        if (got <= 0) break;
        const size_t values = static_cast<size_t>(got) * channels;
        for (size_t i = 0; i < values; ++i) {
            const double scaled = std::nearbyint(samples_[i] * 32768.0);
            const auto v = static_cast<int16_t>(scaled > 32767    ? 32767
                                                : scaled < -32768 ? -32768
                                                                  : scaled);
            out[done + 2 * i] = static_cast<BYTE>(v & 0xFF);
            out[done + 2 * i + 1] = static_cast<BYTE>((static_cast<uint16_t>(v) >> 8) & 0xFF);
        }
        done += values * 2;
        if (static_cast<size_t>(got) < frames) break;
    }
    return done;
}

bool ReadSoundFile(const std::string& path, WaveFormat* format, std::vector<BYTE>* pcm) {
    std::shared_ptr<SoundFileReader> reader = SoundFileReader::Open(path);
    if (!reader) return false;
    std::vector<BYTE> bytes;
    const size_t piece = kPieceFrames * reader->format().block_align;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        const size_t got = reader->Read(bytes.data() + at, piece);
        bytes.resize(at + got);
        if (got < piece) break;
    }
    if (bytes.empty()) return false;
    *format = reader->format();
    *pcm = std::move(bytes);
    return true;
}

}  // namespace sound
