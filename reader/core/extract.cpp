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
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "codecs.h"
#include "text/ascii.h"
#include "workers.h"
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

// Memory that grows to the size asked and is not cleared: what it held is lost when it grows.
class Scratch {
  public:
    char* Room(std::size_t n) {
        if (n > size_) {
            data_.reset(new char[n]);
            size_ = n;
        }
        return data_.get();
    }

  private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Reads [start, end) window by window and hands each window to `sink`, which returns false to
// give up. False when a read fails or the file ends before `end`.
template <typename Sink>
bool ReadRange(int fd, int32_t start, int32_t end, Sink sink) {
    std::unique_ptr<char[]> window(new char[kWindow]);
    for (off_t pos = start; pos < end;) {
        const std::size_t want =
            std::min<std::size_t>(kWindow, static_cast<std::size_t>(end - pos));
        if (!ReadFully(fd, window.get(), want, pos) || !sink(window.get(), want)) return false;
        pos += static_cast<off_t>(want);
    }
    return true;
}

// A large range is decoded by several threads at once. It is cut into pieces of about
// split.piece bytes, each cut just after the first line feed within kCutReach bytes of its
// nominal place (less than a piece: cuts stay in order) so that a piece starts on a line, where
// a decoder is at rest, or at that place when the line is longer. Each worker takes the next piece,
// reads it and decodes it with a new decoder into memory of its own; then, in the pieces' order,
// checks that the decoder of the text before the cut is at rest (else it decodes the piece again
// from that decoder's state, which gives what one decoder reading the whole range would) and
// appends the bytes to the output file. The cut is found from the bytes themselves, so both pieces
// beside it find the same one.
constexpr std::size_t kCutReach = 4096;
// About 100 microseconds of spinning (a pause takes some 10 to 140 cycles).
constexpr int kSpins = 20000;

template <typename Decoder>
class PieceDecoder {
  public:
    PieceDecoder(int in, int out, int32_t start, int32_t end, std::size_t piece)
        : in_(in),
          out_(out),
          start_(start),
          end_(end),
          piece_(piece),
          reach_(std::min(kCutReach, piece - 1)),
          pieces_((static_cast<std::size_t>(end - start) + piece - 1) / piece) {}

    // Runs `workers` workers, the calling thread among them; fewer when a thread cannot be
    // started. False after a failed read or write, the code in errno.
    bool Run(unsigned workers) {
        RunOnThreads(workers, [this] { Work(); });
        if (failed_) {
            errno = error_;
            return false;
        }
        return true;
    }

    // The decoder that read the whole range.
    Decoder& Carry() { return carry_; }

  private:
    // Where the cut before piece k lies, found in the bytes [at, at + n) read from its nominal
    // place `at` onwards.
    off_t Cut(std::size_t k, const char* bytes, std::size_t n) const {
        const off_t at = start_ + static_cast<off_t>(k * piece_);
        if (k == 0) return start_;
        if (k == pieces_) return end_;
        const auto* lf = static_cast<const char*>(std::memchr(bytes, '\n', std::min(n, reach_)));
        return lf ? at + (lf - bytes) + 1 : at;
    }

    void Fail(int code) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!failed_.load()) error_ = code != 0 ? code : EIO;
            failed_.store(true);
        }
        turn_.notify_all();
    }

    // Waits until piece k is next to be written; false when a worker failed. A turn usually
    // comes within the time another piece takes to write, so the wait first spins a while: waking
    // a sleeping thread costs more than that on a virtual machine.
    bool AwaitTurn(std::size_t k) {
        for (int spin = 0; spin < kSpins; ++spin) {
            if (committed_.load(std::memory_order_acquire) == k) return true;
            if (failed_.load(std::memory_order_relaxed)) return false;
            Pause();
        }
        std::unique_lock<std::mutex> guard(lock_);
        turn_.wait(guard, [&] {
            return failed_.load() || committed_.load(std::memory_order_acquire) == k;
        });
        return !failed_.load();
    }

    void PassTurn() {
        committed_.fetch_add(1, std::memory_order_release);
        { std::lock_guard<std::mutex> guard(lock_); }  // a waiter is asleep or sees the count
        turn_.notify_all();
    }

    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    void Work() {
        try {
            Scratch in, out;
            for (;;) {
                const std::size_t k = next_.fetch_add(1);
                if (k >= pieces_) return;
                // The piece's nominal bytes and those in which the next cut is looked for.
                const off_t at = start_ + static_cast<off_t>(k * piece_);
                const std::size_t n = static_cast<std::size_t>(
                    std::min<off_t>(end_, at + static_cast<off_t>(piece_ + reach_)) - at);
                char* bytes = in.Room(n);
                if (!ReadFully(in_, bytes, n, at)) return Fail(errno);
                const off_t from = Cut(k, bytes, n);
                const std::size_t next_nominal = std::min(piece_, n);
                const off_t to = Cut(k + 1, bytes + next_nominal, n - next_nominal);
                const char* text = bytes + (from - at);
                const std::size_t len = static_cast<std::size_t>(to - from);
                Decoder piece;
                char* decoded = out.Room(piece.MaxOutput(len));
                std::size_t produced = piece.Feed(text, len, decoded);
                if (!AwaitTurn(k)) return;
                // This worker's turn: the text before the cut has been decoded into carry_.
                if (carry_.AtRest()) {
                    piece.ContinueAfter(carry_);
                } else {
                    piece = carry_;
                    decoded = out.Room(piece.MaxOutput(len));
                    produced = piece.Feed(text, len, decoded);
                }
                if (!WriteAll(out_, decoded, produced)) return Fail(errno);
                carry_ = std::move(piece);
                PassTurn();
            }
        } catch (const std::bad_alloc&) {
            Fail(ENOMEM);
        }
    }

    const int in_, out_;
    const off_t start_, end_;
    const std::size_t piece_, reach_, pieces_;
    std::atomic<std::size_t> next_{0};
    std::mutex lock_;
    std::condition_variable turn_;
    std::atomic<std::size_t> committed_{0};  // the pieces written so far, in order
    std::atomic<bool> failed_{false};
    int error_ = 0;
    Decoder carry_;
};

// Runs the range through a streaming decoder into the output file. True when everything was read
// and written and the decoder found the text well formed.
template <typename Decoder>
bool DecodeRangeToFile(const std::string& message_file, const std::string& output_file,
                       int32_t start, int32_t end, int32_t* error, const DecodeSplit& split) {
    ClearError(error);
    Fd in, out;
    if (!OpenFiles(message_file, output_file, start, end, in, out)) return SystemFailure(error);
    Scratch buffer;
    Decoder decoder;
    if (split.workers > 1 && split.piece > 0 &&
        static_cast<std::size_t>(end - start) >= split.parallel_from) {
        PieceDecoder<Decoder> pieces(in.get(), out.get(), start, end, split.piece);
        if (!pieces.Run(split.workers)) return SystemFailure(error);
        decoder = std::move(pieces.Carry());
    } else {
        const bool complete = ReadRange(in.get(), start, end, [&](const char* data, std::size_t n) {
            char* o = buffer.Room(decoder.MaxOutput(n));
            return WriteAll(out.get(), o, decoder.Feed(data, n, o));
        });
        if (!complete) return SystemFailure(error);
    }
    char* tail = buffer.Room(decoder.MaxOutput(0));
    if (!WriteAll(out.get(), tail, decoder.Finish(tail))) return SystemFailure(error);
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

DecodeSplit DecodeSplit::ForThisMachine() {
    // The processors this process may run on, at most four: writing the output takes its turn
    // piece by piece, so more workers mostly wait. Pieces of 512 KiB: a worker's piece and its
    // output stay in its processor's own cache (1 MiB pieces took a third more time on two cores).
    return DecodeSplit{std::size_t{512} << 10, std::size_t{8} << 20, UsableProcessors(4)};
}

bool DecodeToFile(TransferEncoding encoding, const std::string& message_file,
                  const std::string& output_file, int32_t start, int32_t end, int32_t* error,
                  const DecodeSplit& split) {
    switch (encoding) {
        case TransferEncoding::kBase64:
            return DecodeRangeToFile<Base64Decoder>(message_file, output_file, start, end, error,
                                                    split);
        case TransferEncoding::kQuotedPrintable:
            return DecodeRangeToFile<QPDecoder>(message_file, output_file, start, end, error,
                                                split);
        default:
            errno = EINVAL;
            return SystemFailure(error);
    }
}

bool DecodeBase64ToFile(const std::string& message_file, const std::string& output_file,
                        int32_t start, int32_t end, int32_t* error) {
    return DecodeToFile(TransferEncoding::kBase64, message_file, output_file, start, end, error,
                        DecodeSplit::ForThisMachine());
}

bool DecodeQPToFile(const std::string& message_file, const std::string& output_file, int32_t start,
                    int32_t end, int32_t* error) {
    return DecodeToFile(TransferEncoding::kQuotedPrintable, message_file, output_file, start, end,
                        error, DecodeSplit::ForThisMachine());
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
