#include "drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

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

// "\040" and the like back to their bytes.
std::string Unescape(std::string_view field) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

bool Shown(const Drive& d) {
    if (d.mount_point.empty() || d.mount_point.front() != '/') return false;
    if (std::find(kPseudoTypes.begin(), kPseudoTypes.end(), d.type) != kPseudoTypes.end())
        return false;
    return std::none_of(kSystemTrees.begin(), kSystemTrees.end(),
                        [&](std::string_view tree) { return IsAtOrBelow(d.mount_point, tree); });
}

}  // namespace

std::vector<Drive> ParseMountTable(std::string_view table) {
    std::vector<Drive> drives;
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mount_point, type;
        if (!(fields >> device >> mount_point >> type)) continue;
        Drive d{Unescape(mount_point), type};
        while (d.mount_point.size() > 1 && d.mount_point.back() == '/') d.mount_point.pop_back();
        if (!Shown(d)) continue;
        std::erase_if(drives, [&](const Drive& e) { return e.mount_point == d.mount_point; });
        drives.push_back(std::move(d));
    }
    return drives;
}

std::vector<Drive> ReadDrives() {
    std::ifstream in("/proc/self/mounts");
    std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Drive> drives = ParseMountTable(table);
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
