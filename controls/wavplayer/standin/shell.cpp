// Stand-in sound player: plays nothing, so the control links and runs until the shell library
// is in the tree.
#include "shell/shell.h"

extern "C" BOOL sndPlaySoundA(const char*, UINT) {
    return FALSE;
}
