// Saving a file whole: a reader sees the old content or the new one, never a part, and a failed
// save leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Writes `contents` as the file at `path`.
//
// The new content goes into a fresh file beside the one it replaces, is flushed to the disk and
// then renamed over it, so the old file stays whole until the new one is complete.
//  - An existing file keeps its permission bits (and its owner and group where this process may
//    set them); a new file gets the permissions that the process's umask allows (0666 & ~umask).
//  - A file that nobody may write (no write bit, e.g. 0444), or that this process may not write,
//    is refused: read-only means read-only, even though the folder would allow a replacement.
//  - A symbolic link is followed to its final target, which is replaced beside itself; the link
//    stays a link. A dangling link creates its target.
//  - Only a regular file is replaced.
// On failure returns false with "PATH: reason" in *error (the reason is the system's text, such
// as "Permission denied", or "the file is read-only"); nothing is left behind.
bool SaveFileWhole(const std::string& path, std::string_view contents, std::string* error);

}  // namespace host
