// The system sound player: a wave file (any file libsndfile reads, whatever its header holds)
// streamed from disk in pieces as 16-bit samples through the sound layer's one-shot clips, so
// that a sound of any length takes the same small memory and starts at once. One sound at a time
// per process: a new call stops the sound still playing, and so does the end of the process.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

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

void StopAtExit();

// Made once and left for the process's end: a clip may still be playing then, and is stopped
// before the process goes.
Player& ThePlayer() {
    static Player* player = [] {
        std::atexit(StopAtExit);
        return new Player;
    }();
    return *player;
}

// Takes the sound playing (if any) and stops it; the caller releases it outside the lock.
std::shared_ptr<sound::Clip> StopCurrent(Player& player) {
    std::shared_ptr<sound::Clip> stopped = std::move(player.current);
    if (stopped) stopped->Stop();
    return stopped;
}

void StopAtExit() {
    Player& player = ThePlayer();
    std::lock_guard lock(player.mutex);
    StopCurrent(player);
}

}  // namespace

BOOL sndPlaySoundA(LPCSTR path, UINT flags) {
    try {
        Player& player = ThePlayer();
        std::shared_ptr<sound::Clip> replaced;
        if (!path) {
            std::lock_guard lock(player.mutex);
            replaced = StopCurrent(player);
            return TRUE;
        }
        if (flags & ~kOfferedFlags) return FALSE;

        std::shared_ptr<sound::SoundFileReader> reader =
            sound::SoundFileReader::Open(automation::AnsiToFileName(path));
        if (!reader) return FALSE;
        const sound::WaveFormat format = reader->format();

        std::shared_ptr<sound::Clip> clip;
        {
            std::lock_guard lock(player.mutex);
            if ((flags & SND_NOSTOP) && player.current && !player.current->Finished()) return FALSE;
            replaced = StopCurrent(player);
            if (FAILED(sound::PlayClip(format, std::move(reader), &clip))) return FALSE;
            player.current = clip;
        }
        // The stopped sound lets go of its file and its connection before this one is waited for.
        replaced = nullptr;
        if (!(flags & SND_ASYNC)) clip->Wait();
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
