/*
 * Opens, reads, writes and removes the meter's files through POSIX calls and reports failures as
 * classic error numbers with their texts. The three opening functions share one helper that
 * accepts regular files only, and the File they fill then owns the descriptor until it is closed
 * or moved away. For a recording, StreamFilePath only names the stream; PrepareStreamFolder has to
 * make a missing folder before CreateExclusive can succeed there. The error pointer may be null,
 * in which case only the bool result tells of a failure.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "host/error.h"

namespace lumometer {

namespace {

constexpr char kStreamPrefix[] = "stream-";
constexpr char kStreamSuffix[] = ".lumo";

FileError Classic(int32_t number) {
    return FileError{number, host::DescribeErrorNumber(number)};
}

void Report(FileError* error, FileError what) {
    if (error) *error = std::move(what);
}

// Returns false in every case, so a caller can report and leave in one statement.
bool Fail(FileError* error, int errnum, int32_t notFound = 53) {
    Report(error, ErrorFromErrno(errnum, notFound));
    return false;
}

// Opens and checks that the result is a regular file (a FIFO or a device is no wave file; the
// non-blocking open keeps a FIFO without a writer from hanging the caller).
bool OpenRegular(const std::string& path, int flags, mode_t mode, int32_t notFound, int* fd,
                 FileError* error) {
    // An embedded NUL would end the C string early, and open would then act on a different,
    // shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) {
        Report(error, Classic(52));
        return false;
    }
    int f = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (f < 0) return Fail(error, errno, notFound);
    struct stat st;
    // The check uses the descriptor, not the path, so it concerns the very file that was opened
    // even if the name changes meanwhile.
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(f);
        Report(error, Classic(75));
        return false;
    }
    // Non-blocking mode was wanted for the open alone; the descriptor handed out goes back to
    // blocking mode.
    int fl = fcntl(f, F_GETFL);
    if (fl >= 0) fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
    *fd = f;
    return true;
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileError ErrorFromErrno(int error, int32_t notFound) {
    return Classic(host::ErrorNumberFromErrno(error, notFound));
}

// The source is left at -1, so its destructor closes nothing and the descriptor has one owner.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool File::OpenForReading(const std::string& path, File* file, FileError* error) {
    int fd = -1;
    if (!OpenRegular(path, O_RDONLY, 0, 53, &fd, error)) return false;
    *file = File();
    file->fd_ = fd;
    return true;
}

bool File::CreateTruncated(const std::string& path, File* file, FileError* error) {
    int fd = -1;
    if (!OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, 76, &fd, error)) return false;
    *file = File();
    file->fd_ = fd;
    return true;
}

bool File::CreateExclusive(const std::string& path, File* file, FileError* error) {
    // O_EXCL refuses an existing name, so the old file goes first. If the name reappears in
    // between, the open fails instead of reusing that file.
    if (!RemoveFile(path, error)) return false;
    int fd = -1;
    if (!OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, 76, &fd, error))
        return false;
    *file = File();
    file->fd_ = fd;
    return true;
}

bool File::Read(uint8_t* buffer, size_t count, size_t* got, FileError* error) {
    *got = 0;
    if (fd_ < 0) {
        Report(error, Classic(52));
        return false;
    }
    // One read may return less than asked: for a count of 10, pieces of 4 and 6 take two rounds.
    // Only a return of 0 means the end of the file.
    while (*got < count) {
        ssize_t n = read(fd_, buffer + *got, count - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(error, errno);
        if (n == 0) break;
        *got += size_t(n);
    }
    return true;
}

bool File::Write(const uint8_t* data, size_t count, FileError* error, size_t* written) {
    size_t done = 0;
    if (written) *written = 0;
    if (fd_ < 0) {
        Report(error, Classic(52));
        return false;
    }
    while (done < count) {
        ssize_t n = write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would keep the loop turning without progress, so it
        // counts as EIO.
        if (n <= 0) return Fail(error, n < 0 ? errno : EIO);
        done += size_t(n);
        if (written) *written = done;
    }
    return true;
}

bool File::Length(int64_t* length, FileError* error) const {
    struct stat st;
    if (fd_ < 0) {
        Report(error, Classic(52));
        return false;
    }
    if (fstat(fd_, &st) != 0) return Fail(error, errno);
    *length = int64_t(st.st_size);
    return true;
}

bool File::Close(FileError* error) {
    if (fd_ < 0) return true;
    // The member is cleared before the close, so a second Close, or the destructor, does nothing.
    // EINTR passes as success and is not retried, because Linux has already released the number
    // and another open may hold it.
    int fd = std::exchange(fd_, -1);
    if (close(fd) != 0 && errno != EINTR) return Fail(error, errno);
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, FileError* error) {
    File f;
    if (!File::OpenForReading(path, &f, error)) return false;
    // Cleared only after a successful open: a failed open keeps the old contents, a failed read
    // leaves the bytes read so far.
    bytes->clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t got = 0;
        if (!f.Read(chunk, sizeof chunk, &got, error)) return false;
        bytes->insert(bytes->end(), chunk, chunk + got);
        // A short chunk marks the end. A file of exactly 65536 bytes needs a second round, which
        // gets 0.
        if (got < sizeof chunk) break;
    }
    return f.Close(error);
}

bool RemoveFile(const std::string& path, FileError* error) {
    if (path.empty()) return true;
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    return Fail(error, errno);
}

std::string StreamFilePath() {
    std::string base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        base = runtime;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return {};  // no folder of the user's: recording reports the failure
    }
    // For process 41 and a runtime folder /run/user/1000 this gives
    // /run/user/1000/lumometer/stream-41.lumo.
    return base + "/lumometer/" + kStreamPrefix + std::to_string(getpid()) + kStreamSuffix;
}

void RemoveStaleStreams(const std::string& stream_path) {
    const int folder =
        open(FolderOf(stream_path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    DIR* entries = fdopendir(folder);
    if (!entries) {
        // fdopendir takes over the descriptor only on success, when closedir releases it; here it
        // is still ours to close.
        close(folder);
        return;
    }
    const std::string_view prefix = kStreamPrefix, suffix = kStreamSuffix;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view name = entry->d_name;
        // Prefix and suffix take 7 and 5 characters, so a name needs at least 13 to hold a digit.
        // In "stream-41.lumo", with 14, the middle is the 2 characters "41".
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string_view digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        // The number must fill the whole middle, so "41x" is skipped. Zero and negative values
        // must not reach kill, where they address process groups.
        if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
            pid == getpid())
            continue;
        // Only a process that is certainly gone leaves its stream behind: one that lives (or
        // that we may not signal) may still be recording.
        if (kill(pid, 0) != 0 && errno == ESRCH) unlinkat(folder, entry->d_name, 0);
    }
    closedir(entries);
}

bool PrepareStreamFolder(const std::string& stream_path, FileError* error) {
    std::string folder = FolderOf(stream_path);
    // The parent (the runtime or cache folder) may itself be missing: the cache folder is made
    // on first use, as the user's own.
    std::string parent = FolderOf(folder);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, errno, 76);
    // EEXIST also comes back when a file or a link has this name, so the checks below decide what
    // is really there.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, errno, 76);
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test and
    // gives error 75.
    if (lstat(folder.c_str(), &st) != 0) return Fail(error, errno, 76);
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        Report(error, Classic(75));
        return false;
    }
    // Any group or other bit triggers the change: 0755 & 077 is 055, while 0700 gives 0 and is
    // left alone.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return Fail(error, errno);
    return true;
}

}  // namespace lumometer
