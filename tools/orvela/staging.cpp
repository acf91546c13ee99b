#include "staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "safe_names.h"

namespace orvela_cli {

StagedFile::~StagedFile() {
    Discard();
}

bool StagedFile::Create(int dir_fd, const std::string& dir_path) {
    Discard();
    dir_fd_ = dir_fd;
    // A file without a name, reachable by the reader through this process's descriptor link.
    fd_ = openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        if (access(path_.c_str(), W_OK) == 0) return true;
        close(fd_);
        fd_ = -1;
    }
    // Where the file system has no such files: a hidden one, never an existing name.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".orvela-part-%08x", static_cast<unsigned>(random()));
        fd_ = openat(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            hidden_ = name;
            path_ =
                (!dir_path.empty() && dir_path.back() == '/' ? dir_path : dir_path + "/") + name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool StagedFile::Publish(const std::string& name, NameNumbers& numbers, std::string* chosen) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    int& next = numbers[name];
    for (; next <= kMaxAlternative; ++next) {
        const std::string candidate = NumberedName(name, next);
        // A link is made only under a free name: one that exists (a file, a folder, a link,
        // even a dangling one) is never replaced or followed.
        const int linked =
            hidden_.empty()
                ? linkat(AT_FDCWD, path_.c_str(), dir_fd_, candidate.c_str(), AT_SYMLINK_FOLLOW)
                : linkat(dir_fd_, hidden_.c_str(), dir_fd_, candidate.c_str(), 0);
        if (linked == 0) {
            *chosen = candidate;
            ++next;
            Discard();
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

void StagedFile::Discard() {
    if (!hidden_.empty()) unlinkat(dir_fd_, hidden_.c_str(), 0);  // its published name stays
    hidden_.clear();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace orvela_cli
