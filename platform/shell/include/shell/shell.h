// The shell services of the desktop: the system sound player and the document opener.
#pragma once

#include "automation/types.h"

// Plays a wave file (8-bit path, the file system's bytes). flags 1: starts the sound and returns
// at once (a later call replaces a sound still playing). flags 2: plays to the end before
// returning, and plays nothing when the file cannot be played. Other flag values: see header.
// Returns TRUE (1) when the sound played / started, FALSE (0) otherwise.
//
// Flag bits: SND_ASYNC (1) as above, without it the call plays to the end; SND_NODEFAULT (2) is
// always in effect (there is no default sound: a file that cannot be played plays nothing);
// SND_NOSTOP (0x10) returns FALSE instead of replacing a sound still playing. Any other bit
// (a sound in memory, an alias, looping) is not offered: FALSE, nothing played. A null path
// stops the sound playing and returns TRUE. Every file that libsndfile reads plays, of any
// length: it is read in pieces while it plays, so memory stays small and flag 1 returns before
// more than its first piece is read. A sound still playing stops when the process ends.
BOOL sndPlaySoundA(LPCSTR path, UINT flags);

constexpr UINT SND_SYNC = 0x0000;
constexpr UINT SND_ASYNC = 0x0001;
constexpr UINT SND_NODEFAULT = 0x0002;
constexpr UINT SND_NOSTOP = 0x0010;

// Opens a document or address with the desktop's default handler (xdg-open, or $PLATFORM_OPENER),
// as an argument vector, never through a shell; waits up to 5 s for the opener; result > 32 when
// it started and exited 0 (Windows convention), else an error code <= 32.
//
// The opener runs as `OPENER FILE` (a FILE starting with "-" is passed as "./FILE" so it cannot
// read as an option). `verb` null, empty or "open"; any other verb gives SE_ERR_NOASSOC.
// `parameters` and `show` are not used, `owner` neither. `folder` becomes the opener's working
// folder: a Windows folder ("c:\", "C:\Temp") maps to the same path from "/", a missing or empty
// folder is ignored. An opener still running after 5 s counts as started. Results: 42 started;
// SE_ERR_FNF (2) no file given, the opener not found, or the opener reported a missing file
// (exit 2); SE_ERR_ACCESSDENIED (5) the opener may not run; SE_ERR_NOASSOC (31) any other exit
// status or a refused verb; 0 the opener could not be started for want of resources.
INT_PTR ShellExecuteA(ULONGLONG owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                      INT show);

constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
constexpr INT SW_SHOWNORMAL = 1;
