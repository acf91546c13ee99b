// The desktop's document opener, for builds of the uploader in a tree that does not have the
// shell library yet (platform-shell). Same declaration and contract as the shell's own header.
#pragma once

#include <cstdint>

#include "automation/types.h"

using INT_PTR = intptr_t;
using LPCSTR = const char*;

// Opens a document or address with the desktop's default handler (xdg-open, or $PLATFORM_OPENER),
// as an argument vector, never through a shell; waits up to 5 s for the opener; result > 32 when
// it started and exited 0, else an error code <= 32.
INT_PTR ShellExecuteA(ULONGLONG owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder,
                      INT show);
