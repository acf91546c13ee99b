// The entries of a folder by their names' bytes, whatever the names: the file dialog and the
// viewer's lists show every folder and file through it (Qt's own listing takes UTF-8 names only).
#pragma once

#include <string>
#include <vector>

namespace host {

enum class EntryKind { kFolders, kFiles };

// The names (the file system's bytes) of the folders or the files in `folder`, a link counted as
// what it leads to, hidden ones (a leading ".") left out; of the files, those that match one of
// `patterns` (shell wildcards, case ignored; none: every file). Sorted by name, ASCII case
// ignored; none when the folder cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder, EntryKind kind,
                                       const std::vector<std::string>& patterns = {});

}  // namespace host
