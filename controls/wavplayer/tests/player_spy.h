// A sound player of the tests' own that the control binds to ahead of the shell's: it records
// every call and, when asked, hands it on to the real player.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "automation/types.h"

namespace player_spy {

struct PlayCall {
    std::string path;  // the bytes the player received
    UINT flags = 0;
    bool operator==(const PlayCall&) const = default;
};

inline void PrintTo(const PlayCall& c, std::ostream* os) {
    *os << "{\"" << c.path << "\", " << c.flags << "}";
}

// The calls since the last Reset, in order.
const std::vector<PlayCall>& Calls();
// Forgets the calls; `forward` says whether later calls reach the real player (else they play
// nothing and answer TRUE).
void Reset(bool forward = false);
// Whether the real player was found, for the calls to be handed on.
bool ForwardsToRealPlayer();

}  // namespace player_spy
