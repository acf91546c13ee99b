#include "xfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvela {

namespace {

// Read buffer: large enough that a big message costs few system calls, but sized down to the file
// for the many small messages, whose every open would otherwise pay for a large allocation.
constexpr size_t kReadBufferMax = 256 * 1024;
constexpr size_t kReadBufferMin = 4 * 1024;
constexpr size_t kWriteBuffer = 64 * 1024;

[[noreturn]] void Throw(int error) {
    throw CXFileException(error != 0 ? error : EIO);
}

}  // namespace

CXFile::CXFile(const std::string& name, const char* mode) {
    const std::string_view m = mode != nullptr ? mode : "";
    if (m == "r" || m == "rt" || m == "rb") {
        m_writing = false;
    } else if (m == "w" || m == "wb") {
        m_writing = true;
    } else {
        Throw(EINVAL);
    }
    // A name with a NUL inside would silently open another file.
    if (name.find('\0') != std::string::npos) Throw(EINVAL);

    if (m_writing) {
        do {
            m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) Throw(errno);
        m_cap = kWriteBuffer;
        m_buf.reset(new char[m_cap]);
        return;
    }

    const struct stat st = openForReading(name);
    if (st.st_size > kMaxOffset) {
        ::close(m_fd);
        m_fd = -1;
        Throw(EOVERFLOW);
    }
    m_size = st.st_size;
    m_cap = static_cast<size_t>(
        std::clamp<int64_t>(m_size + 1, kReadBufferMin, static_cast<int64_t>(kReadBufferMax)));
}

CXFile::CXFile(const std::string& name, ForRange) {
    if (name.find('\0') != std::string::npos) Throw(EINVAL);
    openForReading(name);
    m_cap = kReadBufferMin;
}

CXFile::CXFile(const std::string& name, NotOver notOver) {
    if (name.find('\0') != std::string::npos) Throw(EINVAL);
    if (notOver.source.m_fd < 0) Throw(EBADF);
    m_writing = true;
    // Opened without truncating: the output is compared with the source first, since truncating
    // the source would lose it.
    do {
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) Throw(errno);
    struct stat out {
    }, in{};
    int error = 0;
    if (::fstat(m_fd, &out) != 0 || ::fstat(notOver.source.m_fd, &in) != 0) {
        error = errno;
    } else if (out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        error = EINVAL;
    } else if (S_ISREG(out.st_mode) && ::ftruncate(m_fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(m_fd);
        m_fd = -1;
        Throw(error);
    }
    m_cap = kWriteBuffer;
    m_buf.reset(new char[m_cap]);
}

struct stat CXFile::openForReading(const std::string& name) {
    m_writing = false;
    // Without blocking: opening a pipe that has no writer would wait for one. The flag changes
    // nothing for the regular files that are read.
    do {
        m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) Throw(errno);
    struct stat st {};
    int error = 0;
    if (::fstat(m_fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        // A pipe or a device such as /dev/zero never ends or blocks a read: nothing in it is a
        // message file.
        error = kErrorNotAFile;
    }
    if (error != 0) {
        ::close(m_fd);
        m_fd = -1;
        Throw(error);
    }
    m_regular = true;
    return st;
}

CXFile::~CXFile() {
    try {
        close();
    } catch (const CXFileException&) {
        // Nobody to tell; a writer that cares calls close() itself.
    }
}

void CXFile::close() {
    if (m_fd < 0) return;
    int error = 0;
    if (m_writing) {
        try {
            flush();
        } catch (const CXFileException& e) {
            error = e.error;
        }
    }
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR) error = errno;
    m_fd = -1;
    m_buf.reset();
    m_len = m_pos = 0;
    m_spill.clear();
    m_spill.shrink_to_fit();
    if (error != 0) Throw(error);
}

bool CXFile::fill() {
    if (m_eofAt >= 0 && m_bufStart + static_cast<int64_t>(m_len) >= m_eofAt) return false;
    m_bufStart += static_cast<int64_t>(m_len);
    m_len = m_pos = 0;
    return readMore();
}

bool CXFile::fillKeep() {
    if (m_pos > 0) {
        const size_t rest = m_len - m_pos;
        if (rest > 0) std::memmove(m_buf.get(), m_buf.get() + m_pos, rest);
        m_bufStart += static_cast<int64_t>(m_pos);
        m_len = rest;
        m_pos = 0;
    }
    return readMore();
}

bool CXFile::readMore() {
    if (m_fd < 0 || m_writing) Throw(EBADF);
    if (!m_buf) m_buf.reset(new char[m_cap]);
    if (m_len == m_cap) return false;
    const int64_t at = m_bufStart + static_cast<int64_t>(m_len);
    if (m_eofAt >= 0 && at >= m_eofAt) return false;
    if (at >= kMaxOffset) {
        // Nothing may lie at or past the last representable offset: the file grew after the
        // check at open time.
        char probe;
        ssize_t n;
        do {
            n = ::pread(m_fd, &probe, 1, at);
        } while (n < 0 && errno == EINTR);
        if (n < 0) Throw(errno);
        if (n > 0) Throw(EOVERFLOW);
        return false;
    }
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(m_cap - m_len), kMaxOffset - at));
    ssize_t n;
    do {
        n = ::pread(m_fd, m_buf.get() + m_len, want, at);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Throw(errno);
    m_len += static_cast<size_t>(n);
    if (m_regular && static_cast<size_t>(n) < want) m_eofAt = at + n;
    return n > 0;
}

bool CXFile::skipToLinePrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.size() > m_cap / 2) {
        // A prefix that may not fit the buffer: line by line.
        std::string_view line;
        for (;;) {
            const int64_t at = m_bufStart + static_cast<int64_t>(m_pos);
            if (!readLineView(line, prefix.size())) return false;
            if (line == prefix) {
                seek(at);
                return true;
            }
        }
    }
    const char first = prefix[0];
    bool atLineStart = true;   // m_pos is the first byte of a line
    bool afterNewline = true;  // the byte before m_buf[0] ends a line
    for (;;) {
        if (atLineStart) {
            while (m_len - m_pos < prefix.size() && fillKeep()) {
            }
            const size_t avail = m_len - m_pos;
            if (avail < prefix.size()) {
                // The rest of the file is shorter than the prefix.
                m_pos = m_len;
                return false;
            }
            if (std::memcmp(m_buf.get() + m_pos, prefix.data(), prefix.size()) == 0) return true;
            ++m_pos;
            atLineStart = false;
        }
        // Only lines that begin with the prefix's first byte are looked at; in encoded content
        // that byte may not occur at all, and the search covers a whole buffer in one call.
        const char* base = m_buf.get();
        size_t from = m_pos;
        while (from < m_len) {
            const char* hit =
                static_cast<const char*>(std::memchr(base + from, first, m_len - from));
            if (hit == nullptr) break;
            const size_t at = static_cast<size_t>(hit - base);
            if (at > 0 ? base[at - 1] == '\n' : afterNewline) {
                m_pos = at;
                atLineStart = true;
                break;
            }
            from = at + 1;
        }
        if (atLineStart) continue;
        afterNewline = m_len > 0 && base[m_len - 1] == '\n';
        m_pos = m_len;
        if (!fill()) return false;
    }
}

bool CXFile::readLineView(std::string_view& line, size_t keep) {
    m_spill.clear();
    int64_t length = 0;  // bytes of the line before its LF, a CR included
    bool any = false;
    bool ended = false;  // found the LF
    char last = 0;
    for (;;) {
        if (m_pos == m_len && !fill()) break;
        const char* p = m_buf.get() + m_pos;
        const size_t avail = m_len - m_pos;
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
        const size_t n = nl != nullptr ? static_cast<size_t>(nl - p) : avail;
        if (!any && nl != nullptr) {
            // The usual case: the whole line lies in the buffer and is viewed where it is.
            m_pos += n + 1;
            size_t len = n;
            if (len > 0 && p[len - 1] == '\r') --len;
            m_lastLength = static_cast<int64_t>(len);
            line = std::string_view(p, std::min(len, keep));
            return true;
        }
        any = true;
        if (n > 0) {
            last = p[n - 1];
            // Keep one byte beyond `keep`, which may be the CR of a CR LF split from its LF.
            const size_t room =
                keep == SIZE_MAX ? n : keep + 1 - std::min(keep + 1, m_spill.size());
            m_spill.append(p, std::min(n, room));
            length += static_cast<int64_t>(n);
        }
        m_pos += n;
        if (nl != nullptr) {
            ++m_pos;
            ended = true;
            break;
        }
    }
    if (!any) {
        line = {};
        m_lastLength = 0;
        return false;
    }
    if (ended && length > 0 && last == '\r') --length;
    m_lastLength = length;
    if (static_cast<int64_t>(m_spill.size()) > length) m_spill.resize(static_cast<size_t>(length));
    if (m_spill.size() > keep) m_spill.resize(keep);
    line = m_spill;
    return true;
}

bool CXFile::readLine(std::string& out) {
    std::string_view line;
    const bool got = readLineView(line);
    out.assign(line.data(), line.size());
    return got;
}

size_t CXFile::read(void* dst, size_t n) {
    if (m_fd < 0 || m_writing) Throw(EBADF);
    char* out = static_cast<char*>(dst);
    size_t done = 0;
    while (done < n) {
        if (m_pos < m_len) {
            const size_t take = std::min(n - done, m_len - m_pos);
            std::memcpy(out + done, m_buf.get() + m_pos, take);
            m_pos += take;
            done += take;
            continue;
        }
        const int64_t at = m_bufStart + static_cast<int64_t>(m_len);
        if (m_eofAt >= 0 && at >= m_eofAt) break;
        if (n - done >= m_cap && at < kMaxOffset) {
            // Large reads go straight to the caller's memory.
            const size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(n - done), kMaxOffset - at));
            ssize_t got;
            do {
                got = ::pread(m_fd, out + done, want, at);
            } while (got < 0 && errno == EINTR);
            if (got < 0) Throw(errno);
            if (m_regular && static_cast<size_t>(got) < want) m_eofAt = at + got;
            if (got == 0) break;
            m_bufStart = at + got;
            m_len = m_pos = 0;
            done += static_cast<size_t>(got);
            continue;
        }
        if (!fill()) break;
    }
    return done;
}

size_t CXFile::readAt(int32_t offset, void* dst, size_t n) {
    seek(offset);
    return read(dst, n);
}

int32_t CXFile::tell() const {
    if (m_fd < 0) Throw(EBADF);
    const int64_t at = m_bufStart + static_cast<int64_t>(m_writing ? m_len : m_pos);
    if (at > kMaxOffset) Throw(EOVERFLOW);
    return static_cast<int32_t>(at);
}

void CXFile::seek(int64_t offset) {
    if (m_fd < 0) Throw(EBADF);
    if (offset < 0) Throw(EINVAL);
    if (offset > kMaxOffset) Throw(EOVERFLOW);
    if (m_writing) {
        flush();
        if (::lseek(m_fd, offset, SEEK_SET) < 0) Throw(errno);
        m_bufStart = offset;
        return;
    }
    if (offset >= m_bufStart && offset <= m_bufStart + static_cast<int64_t>(m_len)) {
        m_pos = static_cast<size_t>(offset - m_bufStart);
        return;
    }
    m_bufStart = offset;
    m_len = m_pos = 0;
}

void CXFile::flush() {
    size_t done = 0;
    while (done < m_len) {
        const ssize_t n = ::write(m_fd, m_buf.get() + done, m_len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            // Drop what could not be written so that a later close does not try again.
            m_bufStart += static_cast<int64_t>(done);
            m_len = 0;
            Throw(error);
        }
        done += static_cast<size_t>(n);
    }
    m_bufStart += static_cast<int64_t>(m_len);
    m_len = 0;
}

void CXFile::write(const void* bytes, size_t n) {
    if (m_fd < 0 || !m_writing) Throw(EBADF);
    const char* p = static_cast<const char*>(bytes);
    if (m_len + n <= m_cap) {
        std::memcpy(m_buf.get() + m_len, p, n);
        m_len += n;
        if (m_len == m_cap) flush();
        return;
    }
    flush();
    if (n < m_cap) {
        std::memcpy(m_buf.get(), p, n);
        m_len = n;
        return;
    }
    // A large block goes out at once instead of through the buffer.
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(m_fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            m_bufStart += static_cast<int64_t>(done);
            Throw(w < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(w);
    }
    m_bufStart += static_cast<int64_t>(n);
}

}  // namespace orvela
