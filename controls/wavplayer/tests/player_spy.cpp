#include "player_spy.h"

#include <dlfcn.h>

#include "shell/shell.h"

namespace player_spy {

namespace {

std::vector<PlayCall> calls;
bool forwarding = false;

using Player = BOOL (*)(const char*, UINT);

// The player this one stands in front of: the shell library's own definition (under its C++
// name, or a plain C one), looked up in that library rather than by the process's order.
Player RealPlayer() {
    static const Player kReal = [] {
        void* shell = dlopen(BUILD_LIB_DIR "/libplatform-shell.so", RTLD_NOW | RTLD_LOCAL);
        if (!shell) return Player(nullptr);
        void* found = dlsym(shell, "_Z13sndPlaySoundAPKcj");
        if (!found) found = dlsym(shell, "sndPlaySoundA");
        return reinterpret_cast<Player>(found);
    }();
    return kReal;
}

}  // namespace

const std::vector<PlayCall>& Calls() {
    return calls;
}

bool ForwardsToRealPlayer() {
    return RealPlayer() != nullptr;
}

void Reset(bool forward) {
    calls.clear();
    forwarding = forward;
}

}  // namespace player_spy

BOOL sndPlaySoundA(LPCSTR path, UINT flags) {
    player_spy::calls.push_back({path ? path : "", flags});
    if (!player_spy::forwarding) return TRUE;
    player_spy::Player real = player_spy::RealPlayer();
    return real ? real(path, flags) : FALSE;
}
