#include "xfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "workers.h"

namespace orvela {

namespace {

// Read buffer: large enough that a big message costs few system calls, but sized down to the file
// for the many small messages, whose every open would otherwise pay for a large allocation.
constexpr size_t kReadBufferMax = 256 * 1024;
constexpr size_t kReadBufferMin = 4 * 1024;
constexpr size_t kWriteBuffer = 64 * 1024;

// One read buffer of a small file kept per thread for the next one: reading many small messages
// one after another then costs no allocation of a buffer per message.
constexpr size_t kSpareBufferMax = 64 * 1024;
struct SpareBuffer {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
};
thread_local SpareBuffer t_spare;

// A buffer of at least `capacity` bytes; `*capacity` becomes its size.
std::unique_ptr<char[]> NewReadBuffer(size_t* capacity) {
    if (t_spare.bytes && t_spare.capacity >= *capacity) {
        *capacity = t_spare.capacity;
        t_spare.capacity = 0;
        return std::move(t_spare.bytes);
    }
    return std::unique_ptr<char[]>(new char[*capacity]);
}

void KeepReadBuffer(std::unique_ptr<char[]> buffer, size_t capacity) {
    if (!buffer || capacity > kSpareBufferMax || capacity <= t_spare.capacity) return;
    t_spare.bytes = std::move(buffer);
    t_spare.capacity = capacity;
}

[[noreturn]] void Throw(int error) {
    throw CXFileException(error != 0 ? error : EIO);
}

bool IsSpecial(const struct stat& st) {
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool IsSpecialFile(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && IsSpecial(st);
}

bool IsSpecialFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && IsSpecial(st);
}

CXFile::CXFile(const std::string& name, const char* mode) {
    const std::string_view m = mode != nullptr ? mode : "";
    if (m == "r" || m == "rt" || m == "rb") {
        writing_ = false;
    } else if (m == "w" || m == "wb") {
        writing_ = true;
    } else {
        Throw(EINVAL);
    }
    // A name with a NUL inside would silently open another file.
    if (name.find('\0') != std::string::npos) Throw(EINVAL);

    if (writing_) {
        do {
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) Throw(errno);
        cap_ = kWriteBuffer;
        buf_.reset(new char[cap_]);
        return;
    }

    const struct stat st = OpenForReading(name);
    if (st.st_size > kMaxOffset) {
        ::close(fd_);
        fd_ = -1;
        Throw(EOVERFLOW);
    }
    size_ = st.st_size;
    cap_ = static_cast<size_t>(
        std::clamp<int64_t>(size_ + 1, kReadBufferMin, static_cast<int64_t>(kReadBufferMax)));
}

CXFile::CXFile(const std::string& name, ForRange) {
    if (name.find('\0') != std::string::npos) Throw(EINVAL);
    OpenForReading(name);
    cap_ = kReadBufferMin;
}

CXFile::CXFile(Window window) {
    if (window.offset < 0 || window.length < 0) Throw(EINVAL);
    if (window.length > kMaxOffset) Throw(EOVERFLOW);
    fd_ = ::fcntl(window.fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) Throw(errno);
    regular_ = true;
    window_offset_ = window.offset;
    window_end_ = window.length;
    size_ = window.length;
    cap_ = static_cast<size_t>(
        std::clamp<int64_t>(size_ + 1, kReadBufferMin, static_cast<int64_t>(kReadBufferMax)));
}

CXFile::CXFile(Memory content) {
    if (static_cast<int64_t>(content.bytes.size()) > kMaxOffset) Throw(EOVERFLOW);
    in_memory_ = true;
    regular_ = true;
    size_ = static_cast<int64_t>(content.bytes.size());
    eof_at_ = size_;
    cap_ = content.bytes.size();
    memory_ = content.bytes.data();
    len_ = content.bytes.size();
}

bool CXFile::HoldsWholeFile() const {
    return Readable() && !writing_ && (in_memory_ || buf_) && buf_start_ == 0 && eof_at_ >= 0 &&
           static_cast<int64_t>(len_) == eof_at_;
}

std::string_view CXFile::Content() const {
    return HoldsWholeFile() ? std::string_view(Bytes(), len_) : std::string_view();
}

std::unique_ptr<char[]> CXFile::TakeWholeFile(size_t* capacity) {
    if (in_memory_ || !HoldsWholeFile()) return nullptr;
    // The next read starts from the file's first byte, in a new buffer.
    buf_start_ = 0;
    len_ = pos_ = 0;
    eof_at_ = -1;
    *capacity = cap_;
    return std::move(buf_);
}

void CXFile::ReturnBuffer(std::unique_ptr<char[]> buffer, size_t capacity) {
    KeepReadBuffer(std::move(buffer), capacity);
}

CXFile::CXFile(const std::string& name, NotOver not_over) {
    if (name.find('\0') != std::string::npos) Throw(EINVAL);
    if (not_over.source.fd_ < 0) Throw(EBADF);
    writing_ = true;
    if (IsSpecialFile(name)) Throw(kErrorNotAFile);
    // Opened without truncating: the output is compared with the source first, since truncating
    // the source would lose it. Without blocking: a pipe put there since the check above would
    // wait for a reader.
    do {
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) Throw(errno == ENXIO ? kErrorNotAFile : errno);
    struct stat out {
    }, in{};
    int error = 0;
    // An empty file (a new one) is not truncated: on ext4 a truncation to 0 makes the close start
    // writing the new content back at once.
    if (::fstat(fd_, &out) != 0 || ::fstat(not_over.source.fd_, &in) != 0) {
        error = errno;
    } else if (IsSpecial(out)) {
        error = kErrorNotAFile;
    } else if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        error = EINVAL;
    } else if (S_ISREG(out.st_mode) && out.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        Throw(error);
    }
    cap_ = kWriteBuffer;
    buf_.reset(new char[cap_]);
}

struct stat CXFile::OpenForReading(const std::string& name) {
    writing_ = false;
    // Without blocking: opening a pipe that has no writer would wait for one. The flag changes
    // nothing for the regular files that are read.
    do {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) Throw(errno);
    struct stat st {};
    int error = 0;
    if (::fstat(fd_, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        // A pipe or a device such as /dev/zero never ends or blocks a read: nothing in it is a
        // message file.
        error = kErrorNotAFile;
    }
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        Throw(error);
    }
    regular_ = true;
    return st;
}

CXFile::~CXFile() {
    try {
        Close();
    } catch (const CXFileException&) {
        // Nobody to tell; a writer that cares calls Close() itself.
    }
}

void CXFile::Close() {
    if (in_memory_) {
        in_memory_ = false;
        memory_ = nullptr;
        len_ = pos_ = 0;
        return;
    }
    if (fd_ < 0) return;
    int error = 0;
    if (writing_) {
        try {
            Flush();
        } catch (const CXFileException& e) {
            error = e.error;
        }
    }
    if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
    fd_ = -1;
    if (writing_) {
        buf_.reset();
    } else {
        KeepReadBuffer(std::move(buf_), cap_);
    }
    len_ = pos_ = 0;
    spill_.clear();
    spill_.shrink_to_fit();
    if (error != 0) Throw(error);
}

bool CXFile::Fill() {
    if (eof_at_ >= 0 && buf_start_ + static_cast<int64_t>(len_) >= eof_at_) return false;
    buf_start_ += static_cast<int64_t>(len_);
    len_ = pos_ = 0;
    return ReadMore();
}

bool CXFile::FillKeep() {
    // At the end of the file nothing more can come: the buffer stays as it is, so that a small
    // file read whole stays whole in it.
    if (eof_at_ >= 0 && buf_start_ + static_cast<int64_t>(len_) >= eof_at_) return false;
    if (pos_ > 0) {
        const size_t rest = len_ - pos_;
        if (rest > 0) std::memmove(buf_.get(), buf_.get() + pos_, rest);
        buf_start_ += static_cast<int64_t>(pos_);
        len_ = rest;
        pos_ = 0;
    }
    return ReadMore();
}

bool CXFile::ReadMore() {
    if (!Readable() || writing_) Throw(EBADF);
    if (in_memory_) return false;
    if (!buf_) buf_ = NewReadBuffer(&cap_);
    if (len_ == cap_) return false;
    const int64_t at = buf_start_ + static_cast<int64_t>(len_);
    if (eof_at_ >= 0 && at >= eof_at_) return false;
    if (window_end_ >= 0 && at >= window_end_) {
        eof_at_ = window_end_;
        return false;
    }
    if (at >= kMaxOffset) {
        // Nothing may lie at or past the last representable offset: the file grew after the
        // check at open time.
        char probe;
        ssize_t n;
        do {
            n = ::pread(fd_, &probe, 1, at);
        } while (n < 0 && errno == EINTR);
        if (n < 0) Throw(errno);
        if (n > 0) Throw(EOVERFLOW);
        return false;
    }
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(cap_ - len_), Limit() - at));
    if (want == 0) {
        eof_at_ = at;
        return false;
    }
    ssize_t n;
    do {
        n = ::pread(fd_, buf_.get() + len_, want, window_offset_ + at);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Throw(errno);
    len_ += static_cast<size_t>(n);
    if (regular_ && static_cast<size_t>(n) < want) eof_at_ = at + n;
    return n > 0;
}

bool ReadFully(int fd, char* buf, size_t n, int64_t pos) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, buf, n, pos);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file ends before
            return false;
        }
        buf += got;
        n -= static_cast<size_t>(got);
        pos += got;
    }
    return true;
}

namespace {

// A search for a line prefix over at least this many bytes of a file is shared among threads.
constexpr int64_t kSharedSearchFrom = int64_t{8} << 20;
constexpr int64_t kSearchChunk = int64_t{256} << 10;

// The first line start p in [from, to) at which the file's bytes begin with `prefix` wholly
// before `end` (`from` counts as a line start); the bytes of the file are those of fd from
// `base` on. Threads take chunks of the range in order, so every chunk before the one that finds
// p has been searched by the time all are done. -1 when there is none; -2 when a read failed or
// came short (the file changed), so that the caller searches again itself.
int64_t FindLinePrefix(int fd, int64_t base, int64_t from, int64_t to, int64_t end,
                       std::string_view prefix) {
    const int64_t chunks = (to - from + kSearchChunk - 1) / kSearchChunk;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> found{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> failed{false};
    RunOnThreads(UsableProcessors(4), [&] {
        std::unique_ptr<char[]> buf(new (std::nothrow) char[kSearchChunk + prefix.size() + 1]);
        if (!buf) {
            failed = true;
            return;
        }
        for (;;) {
            const int64_t k = next.fetch_add(1);
            const int64_t lo = from + k * kSearchChunk;
            if (k >= chunks || failed || lo >= found) return;
            const int64_t hi = std::min(to, lo + kSearchChunk);
            // From the byte before the chunk's first line start to the end of a prefix at its
            // last byte.
            const int64_t read_from = lo > from ? lo - 1 : lo;
            const int64_t read_to = std::min(end, hi + static_cast<int64_t>(prefix.size()) - 1);
            if (!ReadFully(fd, buf.get(), static_cast<size_t>(read_to - read_from),
                           base + read_from)) {
                failed = true;
                return;
            }
            const char* b = buf.get();
            const size_t last = static_cast<size_t>(hi - read_from);
            for (size_t i = static_cast<size_t>(lo - read_from); i < last; ++i) {
                const auto* hit = static_cast<const char*>(std::memchr(b + i, prefix[0], last - i));
                if (hit == nullptr) break;
                i = static_cast<size_t>(hit - b);
                const int64_t p = read_from + static_cast<int64_t>(i);
                if ((p == from || b[i - 1] == '\n') &&
                    p + static_cast<int64_t>(prefix.size()) <= end &&
                    std::memcmp(hit, prefix.data(), prefix.size()) == 0) {
                    int64_t seen = found.load();
                    while (p < seen && !found.compare_exchange_weak(seen, p)) {
                    }
                    return;  // later chunks hold only later lines
                }
            }
        }
    });
    if (failed) return -2;
    const int64_t at = found.load();
    return at == std::numeric_limits<int64_t>::max() ? -1 : at;
}

}  // namespace

void CXFile::ToLineStart(int64_t at) {
    char before = '\n';
    if (at > 0) {
        Seek(at - 1);
        if (Read(&before, 1) != 1) return;  // the end of the file
    } else {
        Seek(at);
    }
    std::string_view rest;
    if (before != '\n') ReadLineView(1, &rest);
}

bool CXFile::SkipToLinePrefix(std::string_view prefix, int64_t stop_at) {
    if (prefix.empty() || prefix.size() > cap_ / 2) {
        // A prefix that may not fit the buffer: line by line.
        std::string_view line;
        for (;;) {
            const int64_t at = buf_start_ + static_cast<int64_t>(pos_);
            if (at >= stop_at || !ReadLineView(prefix.size(), &line)) return false;
            if (line == prefix) {
                Seek(at);
                return true;
            }
        }
    }
    // Over a long stretch of a regular file read from a descriptor the search is shared among
    // threads, each reading chunks of its own.
    const int64_t from = buf_start_ + static_cast<int64_t>(pos_);
    const int64_t end = std::min(size_, Limit());
    const int64_t to = std::min(stop_at, end);
    if (fd_ >= 0 && regular_ && !in_memory_ && to - from >= kSharedSearchFrom &&
        UsableProcessors(4) > 1) {
        const int64_t at = FindLinePrefix(fd_, window_offset_, from, to, end, prefix);
        if (at >= 0) {
            Seek(at);
            return true;
        }
        if (at == -1) {
            // None before `to`: on to the first line that begins there or after it.
            ToLineStart(to);
            return false;
        }
    }
    const char first = prefix[0];
    bool at_line_start = true;  // pos_ is the first byte of a line
    bool after_newline = true;  // the byte before buf_[0] ends a line
    for (;;) {
        if (at_line_start) {
            if (buf_start_ + static_cast<int64_t>(pos_) >= stop_at) return false;
            while (len_ - pos_ < prefix.size() && FillKeep()) {
            }
            const size_t avail = len_ - pos_;
            if (avail < prefix.size()) {
                // The rest of the file is shorter than the prefix.
                pos_ = len_;
                return false;
            }
            if (std::memcmp(Bytes() + pos_, prefix.data(), prefix.size()) == 0) return true;
            ++pos_;
            at_line_start = false;
        }
        // Only lines that begin with the prefix's first byte are looked at; in encoded content
        // that byte may not occur at all, and the search covers a whole buffer in one call. It
        // goes no further than stop_at.
        const char* base = Bytes();
        const int64_t stop_in_buffer = stop_at - buf_start_;
        const size_t bound = stop_in_buffer < static_cast<int64_t>(len_)
                                 ? std::max(pos_, static_cast<size_t>(stop_in_buffer))
                                 : len_;
        size_t from = pos_;
        while (from < bound) {
            const char* hit =
                static_cast<const char*>(std::memchr(base + from, first, bound - from));
            if (hit == nullptr) break;
            const size_t at = static_cast<size_t>(hit - base);
            if (at > 0 ? base[at - 1] == '\n' : after_newline) {
                pos_ = at;
                at_line_start = true;
                break;
            }
            from = at + 1;
        }
        if (at_line_start) continue;
        if (bound < len_) {
            // At stop_at: stays at the first line that begins there or after it.
            ToLineStart(buf_start_ + static_cast<int64_t>(bound));
            return false;
        }
        after_newline = len_ > 0 && base[len_ - 1] == '\n';
        pos_ = len_;
        if (!Fill()) return false;
    }
}

bool CXFile::ReadLineView(size_t keep, std::string_view* line) {
    spill_.clear();
    int64_t length = 0;  // bytes of the line before its LF, a CR included
    bool any = false;
    bool ended = false;  // found the LF
    char last = 0;
    for (;;) {
        if (pos_ == len_ && !Fill()) break;
        const char* p = Bytes() + pos_;
        const size_t avail = len_ - pos_;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
        const size_t n = nl != nullptr ? static_cast<size_t>(nl - p) : avail;
        if (!any && nl != nullptr) {
            // The usual case: the whole line lies in the buffer and is viewed where it is.
            pos_ += n + 1;
            size_t len = n;
            if (len > 0 && p[len - 1] == '\r') --len;
            last_length_ = static_cast<int64_t>(len);
            *line = std::string_view(p, std::min(len, keep));
            return true;
        }
        any = true;
        if (n > 0) {
            last = p[n - 1];
            // Keep one byte beyond `keep`, which may be the CR of a CR LF split from its LF.
            const size_t room = keep == SIZE_MAX ? n : keep + 1 - std::min(keep + 1, spill_.size());
            spill_.append(p, std::min(n, room));
            length += static_cast<int64_t>(n);
        }
        pos_ += n;
        if (nl != nullptr) {
            ++pos_;
            ended = true;
            break;
        }
    }
    if (!any) {
        *line = {};
        last_length_ = 0;
        return false;
    }
    if (ended && length > 0 && last == '\r') --length;
    last_length_ = length;
    if (static_cast<int64_t>(spill_.size()) > length) spill_.resize(static_cast<size_t>(length));
    if (spill_.size() > keep) spill_.resize(keep);
    *line = spill_;
    return true;
}

bool CXFile::ReadLineView(std::string_view* line) {
    return ReadLineView(SIZE_MAX, line);
}

bool CXFile::ReadLine(std::string* out) {
    std::string_view line;
    const bool got = ReadLineView(&line);
    out->assign(line.data(), line.size());
    return got;
}

size_t CXFile::Read(void* dst, size_t n) {
    if (!Readable() || writing_) Throw(EBADF);
    char* out = static_cast<char*>(dst);
    size_t done = 0;
    while (done < n) {
        if (pos_ < len_) {
            const size_t take = std::min(n - done, len_ - pos_);
            std::memcpy(out + done, Bytes() + pos_, take);
            pos_ += take;
            done += take;
            continue;
        }
        const int64_t at = buf_start_ + static_cast<int64_t>(len_);
        if (eof_at_ >= 0 && at >= eof_at_) break;
        if (n - done >= cap_ && at < kMaxOffset) {
            // Large reads go straight to the caller's memory.
            const size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(n - done), Limit() - at));
            if (want == 0) {
                eof_at_ = at;
                break;
            }
            ssize_t got;
            do {
                got = ::pread(fd_, out + done, want, window_offset_ + at);
            } while (got < 0 && errno == EINTR);
            if (got < 0) Throw(errno);
            if (regular_ && static_cast<size_t>(got) < want) eof_at_ = at + got;
            if (got == 0) break;
            buf_start_ = at + got;
            len_ = pos_ = 0;
            done += static_cast<size_t>(got);
            continue;
        }
        if (!Fill()) break;
    }
    return done;
}

size_t CXFile::ReadAt(int32_t offset, void* dst, size_t n) {
    Seek(offset);
    return Read(dst, n);
}

int32_t CXFile::Tell() const {
    if (!Readable()) Throw(EBADF);
    const int64_t at = buf_start_ + static_cast<int64_t>(writing_ ? len_ : pos_);
    if (at > kMaxOffset) Throw(EOVERFLOW);
    return static_cast<int32_t>(at);
}

void CXFile::Seek(int64_t offset) {
    if (!Readable()) Throw(EBADF);
    if (offset < 0) Throw(EINVAL);
    if (offset > kMaxOffset) Throw(EOVERFLOW);
    if (in_memory_) {
        // The content never leaves the buffer; a position past its end reads nothing.
        const bool inside = offset <= eof_at_;
        buf_start_ = inside ? 0 : offset;
        len_ = inside ? static_cast<size_t>(eof_at_) : 0;
        pos_ = inside ? static_cast<size_t>(offset) : 0;
        return;
    }
    if (writing_) {
        Flush();
        if (::lseek(fd_, offset, SEEK_SET) < 0) Throw(errno);
        buf_start_ = offset;
        return;
    }
    if (offset >= buf_start_ && offset <= buf_start_ + static_cast<int64_t>(len_)) {
        pos_ = static_cast<size_t>(offset - buf_start_);
        return;
    }
    buf_start_ = offset;
    len_ = pos_ = 0;
}

void CXFile::Flush() {
    size_t done = 0;
    while (done < len_) {
        const ssize_t n = ::write(fd_, buf_.get() + done, len_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Drop what could not be written so that a later close does not try again.
            buf_start_ += static_cast<int64_t>(done);
            len_ = 0;
            Throw(error);
        }
        done += static_cast<size_t>(n);
    }
    buf_start_ += static_cast<int64_t>(len_);
    len_ = 0;
}

void CXFile::Write(const void* bytes, size_t n) {
    if (fd_ < 0 || !writing_) Throw(EBADF);
    const char* p = static_cast<const char*>(bytes);
    if (len_ + n <= cap_) {
        std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
        if (len_ == cap_) Flush();
        return;
    }
    Flush();
    if (n < cap_) {
        std::memcpy(buf_.get(), p, n);
        len_ = n;
        return;
    }
    // A large block goes out at once instead of through the buffer.
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            buf_start_ += static_cast<int64_t>(done);
            Throw(w < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(w);
    }
    buf_start_ += static_cast<int64_t>(n);
}

}  // namespace orvela
