// Stand-in for the shell services' header while the shell library is not in the tree: the same
// declaration of the system sound player, so the control compiles against its final interface.
#pragma once

#include "automation/types.h"

extern "C" {
// Plays a wave file (8-bit path). flags 1: starts the sound and returns at once; flags 2: plays
// to the end before returning. TRUE when the sound played or started.
BOOL sndPlaySoundA(const char* path, UINT flags);
}
