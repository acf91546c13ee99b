// Drives are the mounted file systems of the kernel's mount table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "drives.h"

namespace mailpeek {
namespace {

using Mounts = std::vector<std::pair<std::string, std::string>>;

// Flattens a Drive to its mount point and type, so that one EXPECT_EQ compares the contents and
// the order of a parsed table together.
Mounts Parsed(const std::string& table) {
    Mounts got;
    for (const Drive& d : ParseMountTable(table)) got.emplace_back(d.mount_point, d.type);
    return got;
}

TEST(MountTable, ReadsTheDrivesOfATableInOrder) {
    // Options long enough to overflow a line buffer of the mount-table reader.
    const std::string long_options = "rw,lowerdir=" + std::string(20000, 'l') + " 0 0\n";
    // The path, not just the type, decides what is left out: tmpfs at /run and /dev/shm goes,
    // tmpfs at /tmp stays. In the replacement case /data/ loses its slash, matches the earlier
    // /data and takes the later place, so / comes first. An escape is a backslash with three octal
    // digits: \040 becomes a space, while \04 stays as written.
    const struct Case {
        const char* what;
        std::string table;
        Mounts drives;
    } cases[] = {
        {"pseudo file systems and system trees are left out",
         "proc /proc proc rw,relatime 0 0\n"
         "sysfs /sys sysfs rw 0 0\n"
         "/dev/vda1 / ext4 rw,relatime 0 0\n"
         "devtmpfs /dev devtmpfs rw 0 0\n"
         "tmpfs /dev/shm tmpfs rw 0 0\n"
         "tmpfs /run tmpfs rw 0 0\n"
         "tmpfs /run/user/1000 tmpfs rw 0 0\n"
         "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
         "tmpfs /tmp tmpfs rw 0 0\n"
         "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
         "server:/export /mnt/share nfs4 rw 0 0\n"
         "binfmt_misc /proc/sys/fs/binfmt_misc binfmt_misc rw 0 0\n"
         "overlay /var/lib/box overlay rw 0 0\n"
         "short line\n"
         "\n",
         {{"/", "ext4"},
          {"/tmp", "tmpfs"},
          {"/media/usb stick", "vfat"},
          {"/mnt/share", "nfs4"},
          {"/var/lib/box", "overlay"}}},
        {"a later mount of the same point replaces the earlier one",
         "/dev/a /data ext4 rw 0 0\n"
         "/dev/b / ext4 rw 0 0\n"
         "/dev/c /data/ xfs rw 0 0\n",
         {{"/", "ext4"}, {"/data", "xfs"}}},
        {"escapes are undone only when whole",
         "a /m/tab\\011x ext4 rw 0 0\n"
         "b /m/back\\134slash ext4 rw 0 0\n"
         "c /m/cut\\04 ext4 rw 0 0\n",
         {{"/m/tab\tx", "ext4"}, {"/m/back\\slash", "ext4"}, {"/m/cut\\04", "ext4"}}},
        {"a line of long options does not run into the next line",
         "overlay /var/lib/box overlay " + long_options + "/dev/b /data ext4 rw 0 0\n",
         {{"/var/lib/box", "overlay"}, {"/data", "ext4"}}},
        {"an empty table has no drives", "", {}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text
    // tells which one it was.
    for (const Case& c : cases) EXPECT_EQ(Parsed(c.table), c.drives) << c.what;
}

TEST(DriveOf, TheLongestMountPointAboveThePathHoldsIt) {
    // The drive numbers in the cases below are positions in this vector, with -1 for no drive.
    const std::vector<Drive> drives = {{"/", "ext4"}, {"/work", "ext4"}, {"/work/data", "xfs"}};
    // A mount point has to end at a path separator to count: /workshop begins with the letters of
    // /work but belongs to /, and /work/database belongs to /work, not to /work/data. A relative
    // path has no mount point above it, even with / in the list.
    struct Case {
        const char* path;
        int drive;
    } cases[] = {{"/", 0},         {"/etc", 0},       {"/work", 1},        {"/work/src", 1},
                 {"/workshop", 0}, {"/work/data", 2}, {"/work/data/x", 2}, {"/work/database", 1},
                 {"relative", -1}};
    for (const Case& c : cases) EXPECT_EQ(DriveOf(drives, c.path), c.drive) << c.path;
    // Without a root drive there is nothing to fall back on.
    EXPECT_EQ(DriveOf({{"/work", "ext4"}}, "/etc"), -1);
}

TEST(Drives, ThisMachineHasAtLeastOneFolderDrive) {
    const auto drives = ReadDrives();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(drives.empty());
    for (const Drive& d : drives) {
        EXPECT_EQ(d.mount_point.front(), '/') << d.mount_point;
        EXPECT_TRUE(std::filesystem::is_directory(d.mount_point)) << d.mount_point;
    }
}

}  // namespace
}  // namespace mailpeek
