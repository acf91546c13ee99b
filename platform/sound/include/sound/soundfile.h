// Reading sound files: every file libsndfile reads (wave files with any header layout, 8 to 32
// bits, integer or floating-point samples), as 16-bit PCM at the file's rate and channels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/dxsound.h"

struct sf_private_tag;

namespace sound {

// A sound file read in pieces, as interleaved little-endian 16-bit PCM: memory stays the same
// whatever the file's length. Floating-point samples are taken at their value (1.0 is full
// scale), not normalised to the file's peak.
class SoundFileReader final : public ClipSource {
  public:
    // The file at `path`, positioned at its first sample; null when it cannot be read or has no
    // channel, more than 8 channels, or a rate outside 1000 to 192000 samples per second.
    static std::shared_ptr<SoundFileReader> Open(const std::string& path);
    ~SoundFileReader() override;
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // The format of what Read gives: PCM, 16 bits, the file's rate and channels.
    const WaveFormat& format() const { return format_; }
    // The next samples, up to `count` bytes (whole frames); 0 at the end or on a read failure.
    size_t Read(BYTE* out, size_t count) override;

  private:
    SoundFileReader(sf_private_tag* file, const WaveFormat& format);

    sf_private_tag* file_;
    WaveFormat format_;
    std::vector<double> samples_;  // one piece, reused
};

// Every sample of the file at `path` as 16-bit PCM, and their format (as SoundFileReader reads
// them). False, both outputs untouched, when the file cannot be read or holds no sample.
bool ReadSoundFile(const std::string& path, WaveFormat* format, std::vector<BYTE>* pcm);

}  // namespace sound
