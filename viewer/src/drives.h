// The viewer's drives: on this platform a drive is a mounted file system. The list comes from the
// kernel's mount table, without the pseudo file systems that hold no files of a user (proc, sysfs,
// cgroups and the like) and without mounts inside the system's own trees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailpeek {

struct Drive {
    std::string mount_point;  // absolute, no trailing "/" except for the root itself
    std::string type;         // file system type, e.g. "ext4"
};

// The drives named by a mount table in the format of /proc/self/mounts, in table order. A mount
// point that is mounted again replaces the earlier entry at the place of the later one (the later
// mount is what a path there reaches). The table is read by the C library's mount-table reader
// (getmntent), which undoes the kernel's escapes of blank, tab, newline and backslash ("\040" for
// a blank); a line without a type field is left out.
std::vector<Drive> ParseMountTable(std::string_view table);

// The drives of this machine: ParseMountTable of /proc/self/mounts, keeping only mount points that
// are folders. When the table cannot be read, the root alone.
std::vector<Drive> ReadDrives();

// Index of the drive that holds `path` (an absolute, clean path): the one with the longest mount
// point that is `path` or a folder above it. -1 when none does.
int DriveOf(const std::vector<Drive>& drives, std::string_view path);

}  // namespace mailpeek
