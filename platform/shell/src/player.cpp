// The system sound player: a wave file read whole with libsndfile (any file it reads, whatever
// its header holds), played as 16-bit samples through the sound layer's one-shot clips. One
// sound at a time per process: a new call stops the sound still playing.
#include <sndfile.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/shell.h"
#include "sound/dxsound.h"

namespace {

constexpr UINT kOfferedFlags = SND_ASYNC | SND_NODEFAULT | SND_NOSTOP;

struct Player {
    std::mutex mutex;
    std::shared_ptr<sound::Clip> current;
};

// Made once and left for the process's end: a clip may still be playing then.
Player& ThePlayer() {
    static Player* player = new Player;
    return *player;
}

// The samples of a wave file as 16-bit PCM; false when the file is no sound we can play.
bool ReadSound(LPCSTR path, sound::WaveFormat* format, std::vector<BYTE>* pcm) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return false;
    const bool playable = info.channels >= 1 && info.channels <= 8 && info.samplerate >= 1000 &&
                          info.samplerate <= 192000 && info.frames >= 0;
    if (!playable) {
        sf_close(file);
        return false;
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    if (got < 0 || (got == 0 && info.frames > 0)) return false;
    samples.resize(static_cast<size_t>(got) * info.channels);
    *format =
        sound::PcmFormat(static_cast<DWORD>(info.samplerate), static_cast<WORD>(info.channels), 16);
    pcm->resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        (*pcm)[2 * i] = static_cast<BYTE>(v & 0xFF);
        (*pcm)[2 * i + 1] = static_cast<BYTE>(v >> 8);
    }
    return true;
}

}  // namespace

BOOL sndPlaySoundA(LPCSTR path, UINT flags) {
    try {
        Player& player = ThePlayer();
        std::shared_ptr<sound::Clip> replaced;
        if (!path) {
            std::lock_guard lock(player.mutex);
            replaced = std::move(player.current);
            if (replaced) replaced->Stop();
            return TRUE;
        }
        if (flags & ~kOfferedFlags) return FALSE;

        sound::WaveFormat format;
        std::vector<BYTE> pcm;
        if (!ReadSound(path, &format, &pcm)) return FALSE;

        std::shared_ptr<sound::Clip> clip;
        {
            std::lock_guard lock(player.mutex);
            if ((flags & SND_NOSTOP) && player.current && !player.current->Finished()) return FALSE;
            replaced = std::move(player.current);
            if (replaced) replaced->Stop();
            if (FAILED(sound::PlayClip(format, std::move(pcm), &clip))) return FALSE;
            player.current = clip;
        }
        if (!(flags & SND_ASYNC)) clip->Wait();
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
