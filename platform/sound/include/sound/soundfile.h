// Reading sound files: every file libsndfile reads (wave files with any header layout, 8 to 32
// bits, integer or floating-point samples), as 16-bit PCM at the file's rate and channels.
#pragma once

#include <string>
#include <vector>

#include "sound/dxsound.h"

namespace sound {

// The samples of the file at `path` as interleaved little-endian 16-bit PCM, and their format.
// Floating-point samples are taken at their value (1.0 is full scale), not normalised to the
// file's peak. False, both outputs untouched, when the file cannot be read or has no channel,
// more than 8 channels, or a rate outside 1000 to 192000 samples per second.
bool ReadSoundFile(const std::string& path, WaveFormat* format, std::vector<BYTE>* pcm);

}  // namespace sound
