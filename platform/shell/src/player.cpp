// The system sound player: a wave file read whole (any file libsndfile reads, whatever its
// header holds), played as 16-bit samples through the sound layer's one-shot clips. One
// sound at a time per process: a new call stops the sound still playing.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "automation/codepage.h"
#include "shell/shell.h"
#include "sound/dxsound.h"
#include "sound/soundfile.h"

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
        if (!sound::ReadSoundFile(automation::AnsiToFileName(path), &format, &pcm)) return FALSE;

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
