#include "drives.h"

#include <mntent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace mailpeek {
namespace {

// Kernel file systems that describe the running system rather than hold files.
constexpr std::array<std::string_view, 22> kPseudoTypes = {
    "proc",       "sysfs",      "devtmpfs",  "devpts",         "cgroup",      "cgroup2",
    "mqueue",     "securityfs", "debugfs",   "tracefs",        "pstore",      "bpf",
    "configfs",   "fusectl",    "hugetlbfs", "autofs",         "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs",       "selinuxfs", "fuse.gvfsd-fuse"};

// Trees where only the system mounts things (runtime state, devices, kernel views).
constexpr std::array<std::string_view, 4> kSystemTrees = {"/proc", "/sys", "/dev", "/run"};

bool IsAtOrBelow(std::string_view path, std::string_view folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    if (path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool Shown(const Drive& d) {
    if (d.mount_point.empty() || d.mount_point.front() != '/') return false;
    if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), d.type) != kPseudoTypes.end())
        return false;
    return std::none_of(kSystemTrees.begin(), kSystemTrees.end(),
                        [&](std::string_view tree) { return IsAtOrBelow(d.mount_point, tree); });
}

// The drives of the table that `table` reads, which is closed afterwards.
std::vector<Drive> ReadTable(FILE* table) {
    std::vector<Drive> drives;
    if (!table) return drives;
    // getmntent_r drops the part of a line that does not fit the buffer: that is the options
    // (an overlay's can run to kilobytes), not the first three fields that we keep.
    std::vector<char> buffer(16384);
    mntent entry{};
    while (getmntent_r(table, &entry, buffer.data(), static_cast<int>(buffer.size()))) {
        // A line without a type field names no file system.
        if (!entry.mnt_type || !*entry.mnt_type) continue;
        Drive d{entry.mnt_dir, entry.mnt_type};
        while (d.mount_point.size() > 1 && d.mount_point.back() == '/') d.mount_point.pop_back();
        if (!Shown(d)) continue;
        std::erase_if(drives, [&](const Drive& e) { return e.mount_point == d.mount_point; });
        drives.push_back(std::move(d));
    }
    endmntent(table);
    return drives;
}

}  // namespace

std::vector<Drive> ParseMountTable(std::string_view table) {
    if (table.empty()) return {};
    // fmemopen reads the caller's bytes in place; getmntent only reads.
    return ReadTable(fmemopen(const_cast<char*>(table.data()), table.size(), "r"));
}

std::vector<Drive> ReadDrives() {
    std::vector<Drive> drives = ReadTable(setmntent("/proc/self/mounts", "r"));
    std::erase_if(drives, [](const Drive& d) {
        struct stat st {};
        return stat(d.mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    });
    if (drives.empty()) drives.push_back({"/", ""});
    return drives;
}

int DriveOf(const std::vector<Drive>& drives, std::string_view path) {
    int best = -1;
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string& mp = drives[i].mount_point;
        if (!IsAtOrBelow(path, mp)) continue;
        if (best < 0 || mp.size() > drives[best].mount_point.size()) best = static_cast<int>(i);
    }
    return best;
}

}  // namespace mailpeek
