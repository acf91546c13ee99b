// Writing a part's content to a file. See extract.h for the contract.
//
// The range is read with pread in windows of kWindow bytes and each window goes straight to the
// output file, raw or through a streaming decoder, so a part of any size costs a few MiB at most.
// A uuencoded block is read line by line through CXFile, like every other line-wise read.
#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs.h"
#include "text/ascii.h"
#include "xfile.h"

namespace orvela {

namespace {

constexpr std::size_t kWindow = std::size_t{1} << 20;

class Fd {
  public:
    Fd() = default;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd) { fd_ = fd; }
    int get() const { return fd_; }
    // Closes now, so that a failure of the last write-back is seen.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Whether the open output file is the message file itself under some name (the same path, a
// hard or symbolic link). The message is known by its descriptor, or by its name when it could
// not be opened.
bool IsMessageItself(int out, int in, const std::string& message_file) {
    struct stat o {
    }, m{};
    if (::fstat(out, &o) != 0) return false;
    if (in >= 0 ? ::fstat(in, &m) != 0 : ::stat(message_file.c_str(), &m) != 0) return false;
    return o.st_dev == m.st_dev && o.st_ino == m.st_ino;
}

// Opens the message file and creates the output file; both are attempted, so the output file
// exists (empty) even when the message cannot be read. An output that is the message file itself
// is refused before anything is truncated (EINVAL). Then checks that the message is a regular
// file and that [start, end) is a non-empty range inside it whose offsets fit in 32 bits.
bool OpenFiles(const std::string& message_file, const std::string& output_file, int32_t start,
               int32_t end, Fd& in, Fd& out) {
    // Without blocking: a pipe put in the message's place would wait for a writer.
    in.reset(::open(message_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int open_error = errno;
    // An output that is a pipe or a device is refused before it is opened, since a write to it
    // may never end; one put there since the check fails to open without a reader (ENXIO) or is
    // caught by its status.
    if (IsSpecialFile(output_file)) {
        errno = kErrorNotAFile;
        return false;
    }
    out.reset(::open(output_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    const int out_error = errno == ENXIO ? kErrorNotAFile : errno;
    if (out.get() >= 0 && IsSpecialFile(out.get())) {
        out.Close();
        errno = kErrorNotAFile;
        return false;
    }
    if (out.get() >= 0) {
        if (IsMessageItself(out.get(), in.get(), message_file)) {
            out.Close();
            errno = EINVAL;
            return false;
        }
        // An empty file (a new one) is not truncated: on ext4 a truncation to 0 makes the close
        // start writing the new content back at once, which costs the writer that much time.
        struct stat o {};
        if (::fstat(out.get(), &o) == 0 && S_ISREG(o.st_mode) && o.st_size > 0 &&
            ::ftruncate(out.get(), 0) != 0)
            return false;
    }
    if (in.get() < 0) {
        errno = open_error;
        return false;
    }
    if (out.get() < 0) {
        errno = out_error;
        return false;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (st.st_size > CXFile::kMaxOffset) {
        errno = EOVERFLOW;
        return false;
    }
    if (start < 0 || end <= start || end > st.st_size) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// A failed system call ends a writer: its error code goes to *error (when given) and stays in
// errno.
bool SystemFailure(int32_t* error) {
    const int code = errno != 0 ? errno : EIO;
    if (error) *error = code;
    errno = code;
    return false;
}

// A writer starts with no error to report.
void ClearError(int32_t* error) {
    if (error) *error = 0;
}

// Reads [start, end) window by window and hands each window to `sink`, which returns false to
// give up. False when a read fails or the file ends before `end`.
template <typename Sink>
bool ReadRange(int fd, int32_t start, int32_t end, Sink sink) {
    std::unique_ptr<char[]> window(new char[kWindow]);
    off_t pos = start;
    while (pos < end) {
        const std::size_t want =
            std::min<std::size_t>(kWindow, static_cast<std::size_t>(end - pos));
        const ssize_t got = ::pread(fd, window.get(), want, pos);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file shrank under us
            return false;
        }
        if (!sink(window.get(), static_cast<std::size_t>(got))) return false;
        pos += got;
    }
    return true;
}

// Runs the range through a streaming decoder into the output file. True when everything was read
// and written and the decoder found the text well formed.
template <typename Decoder>
bool DecodeRangeToFile(const std::string& message_file, const std::string& output_file,
                       int32_t start, int32_t end, int32_t* error) {
    ClearError(error);
    Fd in, out;
    if (!OpenFiles(message_file, output_file, start, end, in, out)) return SystemFailure(error);
    Decoder decoder;
    std::vector<char> buffer;
    auto room = [&](std::size_t n) -> char* {
        const std::size_t need = decoder.MaxOutput(n);
        if (buffer.size() < need) buffer.resize(need);
        return buffer.data();
    };
    const bool complete = ReadRange(in.get(), start, end, [&](const char* data, std::size_t n) {
        char* o = room(n);
        return WriteAll(out.get(), o, decoder.Feed(data, n, o));
    });
    if (!complete) return SystemFailure(error);
    char* o = room(0);
    if (!WriteAll(out.get(), o, decoder.Finish(o))) return SystemFailure(error);
    if (!out.Close()) return SystemFailure(error);
    return !decoder.Bad();
}

// Uuencoded characters stand for (ch - 32) & 63, so space and "`" both stand for 0.
inline unsigned UuValue(std::string_view line, std::size_t i) {
    return i < line.size() ? (static_cast<unsigned char>(line[i]) - 32u) & 63u : 0u;
}

// Decodes one uuencoded line into out (at most 63 bytes); returns the byte count. Characters
// missing from a short line (trailing spaces lost in transit, an empty line) count as 0.
std::size_t UudecodeLine(std::string_view line, unsigned char* out) {
    const std::size_t count = UuValue(line, 0);
    std::size_t n = 0;
    for (std::size_t i = 1; n < count; i += 4) {
        const unsigned s0 = UuValue(line, i), s1 = UuValue(line, i + 1), s2 = UuValue(line, i + 2),
                       s3 = UuValue(line, i + 3);
        out[n++] = static_cast<unsigned char>(s0 << 2 | s1 >> 4);
        if (n < count) out[n++] = static_cast<unsigned char>(s1 << 4 | s2 >> 2);
        if (n < count) out[n++] = static_cast<unsigned char>(s2 << 6 | s3);
    }
    return n;
}

}  // namespace

TransferEncoding MapTransferEncoding(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        TransferEncoding value;
    } kNames[] = {
        {"7bit", TransferEncoding::kSevenBit},
        {"8bit", TransferEncoding::kEightBit},
        {"quoted-printable", TransferEncoding::kQuotedPrintable},
        {"base64", TransferEncoding::kBase64},
        {"binary", TransferEncoding::kBinary},
        {"uuencoded", TransferEncoding::kUuencoded},
        {"binhex", TransferEncoding::kBinHex},
    };
    for (const auto& entry : kNames) {
        if (text::EqualsIgnoreCase(name, entry.name)) return entry.value;
    }
    return TransferEncoding::kUnknown;
}

bool CopyRangeToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                     int32_t end, int32_t* error) {
    ClearError(error);
    Fd in, out;
    if (!OpenFiles(message_file, output_file, start, end, in, out)) return SystemFailure(error);
    // The kernel copies the range itself where it can (no round trip through this process's
    // memory; on a file system that shares blocks, none copied at all); where it cannot for these
    // two files, the rest goes window by window.
    off_t pos = start;
    while (pos < end) {
        const ssize_t n = ::copy_file_range(in.get(), &pos, out.get(), nullptr,
                                            static_cast<std::size_t>(end - pos), 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            errno = EIO;  // the file shrank under us
            return SystemFailure(error);
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EPERM && errno != ETXTBSY)
            return SystemFailure(error);
        break;
    }
    const bool complete =
        ReadRange(in.get(), static_cast<int32_t>(pos), end,
                  [&](const char* data, std::size_t n) { return WriteAll(out.get(), data, n); });
    return complete && out.Close() ? true : SystemFailure(error);
}

bool DecodeBase64ToFile(const std::string& message_file, const std::string& output_file,
                        int32_t start, int32_t end, int32_t* error) {
    return DecodeRangeToFile<Base64Decoder>(message_file, output_file, start, end, error);
}

bool DecodeQPToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                    int32_t end, int32_t* error) {
    return DecodeRangeToFile<QPDecoder>(message_file, output_file, start, end, error);
}

bool UudecodeToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                    int32_t end, int32_t* error) {
    ClearError(error);
    try {
        CXFile in(message_file, "rt");
        if (start < 0 || end < start || end > in.size()) throw CXFileException(EINVAL);
        CXFile out(output_file, CXFile::NotOver{in});
        in.SeekFromCurrent(start);
        // A data line holds at most 1 + 84 characters; "end" needs three.
        constexpr std::size_t kKeep = 128;
        std::string_view line;
        unsigned char bytes[64];
        while (in.Tell() < end && in.ReadLineView(kKeep, &line)) {
            if (line.substr(0, 3) == "end") break;
            out.Write(bytes, UudecodeLine(line, bytes));
        }
        out.Close();
        return true;
    } catch (const CXFileException& e) {
        if (error) *error = e.error;
        return false;
    }
}

}  // namespace orvela
