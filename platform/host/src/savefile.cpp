// Saving a file whole: written beside its target, flushed, then renamed over it.
#include "host/savefile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace host {

namespace {

constexpr int kMaxLinkHops = 40;  // as the system allows when it follows links itself

bool Fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return false;
}

// The file that `path` names once every symbolic link is followed: `path` itself when it is no
// link or does not exist. A relative link is read from the folder of the link.
bool FollowLinks(const std::string& path, std::string* target, int* error_number) {
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return *error_number = errno, false;
            *target = at;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char buffer[PATH_MAX];
        ssize_t n = readlink(at.c_str(), buffer, sizeof buffer);
        if (n < 0) return *error_number = errno, false;
        if (n == 0 || size_t(n) >= sizeof buffer) return *error_number = ENAMETOOLONG, false;
        std::string link(buffer, size_t(n));
        if (link.front() != '/') {
            size_t slash = at.rfind('/');
            link = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + link;
        }
        at = std::move(link);
    }
    *error_number = ELOOP;
    return false;
}

// Creates a new file of an unpredictable name beside `target` with `mode` (less the umask).
int CreateBeside(const std::string& target, mode_t mode, std::string* temp) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target + ".saving-";
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *temp = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Flushes the folder's entry of a renamed file; a failure here loses nothing already renamed.
void SyncFolderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool SaveFileWhole(const std::string& path, std::string_view contents, std::string* error) {
    if (path.empty()) return Fail(error, path, std::strerror(ENOENT));
    std::string target;
    int number = 0;
    if (!FollowLinks(path, &target, &number)) return Fail(error, path, std::strerror(number));

    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Fail(error, path, std::strerror(errno));
    if (exists) {
        if (S_ISDIR(old.st_mode)) return Fail(error, path, std::strerror(EISDIR));
        if (!S_ISREG(old.st_mode)) return Fail(error, path, "not a regular file");
        if ((old.st_mode & 0222) == 0) return Fail(error, path, "the file is read-only");
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Fail(error, path, std::strerror(errno));
    }

    std::string temp;
    int fd = CreateBeside(target, exists ? 0600 : 0666, &temp);
    if (fd < 0) return Fail(error, path, std::strerror(errno));
    auto give_up = [&](int e) {
        if (fd >= 0) close(fd);
        unlink(temp.c_str());
        return Fail(error, path, std::strerror(e));
    };
    if (exists) {
        // The owner and group where this process may set them, else the group alone; when
        // neither may be set the new file is this process's own, as any new file would be.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            int ignored = fchown(fd, uid_t(-1), old.st_gid);
            (void)ignored;
        }
        // After the owner: changing the owner clears the set-id bits.
        if (fchmod(fd, old.st_mode & 07777) != 0) return give_up(errno);
    }
    if (!WriteAll(fd, contents) || fsync(fd) != 0) return give_up(errno);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return give_up(errno);
    if (rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
    SyncFolderOf(target);
    return true;
}

}  // namespace host
