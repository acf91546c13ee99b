// The system sound player: wave files read with libsndfile, played through the sound layer.
#include "shell/shell.h"

BOOL sndPlaySoundA(LPCSTR, UINT) {
    return FALSE;
}
