// File access of the message reader: one open file, read line by line or by byte range through a
// large buffer, or written as a stream of bytes.
//
// Message files are not loaded whole for their own sake. Every read opens the file again by name
// with a CXFile, walks it forward and closes it; a small file that one read brought in whole may be
// kept by its reader and read again from memory (CXFile::Memory), without opening it again. Offsets
// are signed 32-bit byte offsets, so a message file of 2^31 bytes or more is refused at open time
// with EOVERFLOW instead of being read with offsets that would wrap.
//
// Line rule (modes "r", "rt", "rb"): a line ends at LF; a CR right before that LF belongs to the
// terminator. Neither is part of the line. A CR anywhere else (a lone CR, or a CR before the end of
// a file without a final LF) is kept in the line, and so is every NUL byte. The last line of a file
// needs no terminator. A line of any length is read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace orvela {

// The one exception that file operations throw; `error` is the operating system's error code of
// the failed call (errno: ENOENT for a missing file, EACCES, EISDIR, EOVERFLOW ...). It is always
// caught inside the library and turned into a result code.
// The error of a file that is neither a regular file nor a folder. No operating-system code says
// that, so the reader has one of its own, above the range of system codes; it is also a value of
// the LastError of a message (ERR_NOT_A_FILE).
inline constexpr int32_t kErrorNotAFile = 516;

// Whether `name` exists and is neither a regular file nor a folder (a pipe, a device or a
// socket): an output that a writer could block on for ever or never finish. The writers refuse it
// with kErrorNotAFile before opening it; IsSpecialFile(fd) checks an output opened since.
bool IsSpecialFile(const std::string& name);
bool IsSpecialFile(int fd);

// Fills buf with the n bytes at offset pos of fd. False when a read fails (its errno) or the file
// ends first (EIO).
bool ReadFully(int fd, char* buf, size_t n, int64_t pos);

class CXFileException : public std::exception {
  public:
    explicit CXFileException(int32_t error) noexcept : error(error) {}
    const char* what() const noexcept override { return "message file operation failed"; }

    int32_t error;
};

class CXFile {
  public:
    // Offsets at or above this are not representable; files reaching it are refused for reading.
    static constexpr int64_t kMaxOffset = INT32_MAX;

    // Opens `name` at once. Modes: "r"/"rt"/"rb" read (the same on this platform; the line rule
    // above applies to ReadLine in each of them), "w"/"wb" create or truncate and write.
    // Throws CXFileException with errno on failure, EOVERFLOW for a file of 2^31 bytes or more,
    // EINVAL for an unknown mode.
    CXFile(const std::string& name, const char* mode);
    // Opens `name` for reading a byte range that the caller already knows (from an earlier read of
    // the same file). The file's size is not asked for, so size() is 0 and nothing is refused at
    // open time; no read reaches past kMaxOffset in any case.
    struct ForRange {};
    CXFile(const std::string& name, ForRange);
    // Reads the `length` bytes at `offset` of the open file `fd` (one message inside an mbox) as if
    // they were a file of their own: offsets, Tell, Seek, size() and the end of the file are those
    // of the range, so every reader of a message file gives the same results for the range as for
    // the same bytes copied into a file alone. Nothing is copied: the descriptor is duplicated and
    // read in place; `fd` stays the caller's. The range may lie anywhere in a file of any size,
    // but may itself hold at most kMaxOffset bytes (EOVERFLOW). Throws EINVAL for a negative offset
    // or length, errno when the descriptor cannot be duplicated.
    struct Window {
        int fd;
        int64_t offset;
        int64_t length;
    };
    explicit CXFile(Window window);
    // Reads `bytes`, the whole content of a file read earlier (see HoldsWholeFile), as that file:
    // the bytes are read where they are (they must outlive the CXFile), no descriptor is held and
    // no system call is made. size() is their count.
    struct Memory {
        std::string_view bytes;
    };
    explicit CXFile(Memory content);
    // Creates or truncates `name` for writing, like mode "wb", unless it is the same file as
    // `source` (open for reading) under any name: a hard or symbolic link, or the same path.
    // Then it throws EINVAL before anything is truncated, and `source` stays as it was.
    struct NotOver {
        const CXFile& source;
    };
    CXFile(const std::string& name, NotOver not_over);
    ~CXFile();  // closes; a write error during the final flush is lost: call Close() to see it
    CXFile(const CXFile&) = delete;
    CXFile& operator=(const CXFile&) = delete;

    // Reads the next line into `*out` (without its terminator). False at end of file, with `*out`
    // empty. Throws on a read error.
    bool ReadLine(std::string* out);

    // Like ReadLine without a copy: `*line` views the line and stays valid until the next read,
    // seek or close. Only the first `keep` bytes of a longer line are kept in the view (the rest is
    // skipped, not stored); LastLineLength() gives the whole length. Scanners that only look at
    // the start of a line pass a small `keep` so that a huge line costs no memory.
    bool ReadLineView(size_t keep, std::string_view* line);
    bool ReadLineView(std::string_view* line);  // the whole line
    int64_t LastLineLength() const { return last_length_; }

    // From the start of a line (the file's start, or just after a line was read), passes over
    // whole lines until one begins with `prefix`, and stays at that line's first byte: true.
    // False at the end of the file, or at the first line that begins at or after offset
    // `stop_at` when no line before it begins with the prefix. Much faster than reading the lines
    // one by one when few lines begin with the prefix's first byte (a boundary delimiter in
    // base64 content).
    bool SkipToLinePrefix(std::string_view prefix,
                          int64_t stop_at = std::numeric_limits<int64_t>::max());

    // Reads up to `n` bytes from the current position; returns the count, less than `n` only at
    // end of file. Throws on a read error.
    size_t Read(void* dst, size_t n);
    // Seek(offset) then Read(dst, n).
    size_t ReadAt(int32_t offset, void* dst, size_t n);

    // Current position as a byte offset from the start of the file. After ReadLine it is just past
    // the line's terminator (CR LF counts two bytes).
    int32_t Tell() const;
    // Moves to an absolute offset (0 .. kMaxOffset); moving past the end is allowed, reads there
    // give nothing. Throws EINVAL for a negative offset, EOVERFLOW beyond kMaxOffset.
    void Seek(int64_t offset);
    void SeekFromCurrent(int64_t n) { Seek(static_cast<int64_t>(Tell()) + n); }

    // Whether the reads so far brought the whole file, from its first byte to its end, into the
    // buffer at once (a small file); Content() then views it until the next read, seek or close.
    bool HoldsWholeFile() const;
    std::string_view Content() const;
    // Hands the buffer that holds the whole file over to the caller, without a copy: its first
    // Content().size() bytes (taken before) are the file, `*capacity` its size in bytes. Null when
    // the file is not held whole. Reads after it read the file again.
    std::unique_ptr<char[]> TakeWholeFile(size_t* capacity);
    // Gives a buffer taken with TakeWholeFile back when its bytes are no longer needed: the next
    // small file read on this thread reads into it instead of a new one.
    static void ReturnBuffer(std::unique_ptr<char[]> buffer, size_t capacity);

    // Size of a file opened for reading, as seen when it was opened.
    int32_t size() const { return static_cast<int32_t>(size_); }

    // Writes all `n` bytes (buffered; the buffer is flushed when full, by seek and by close).
    // Throws when fewer could be written.
    void Write(const void* bytes, size_t n);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

    // Flushes pending output and closes; throws if the flush or the close fails (the descriptor is
    // released in any case). Closing a closed file does nothing.
    void Close();
    bool IsOpen() const { return fd_ >= 0 || in_memory_; }

  private:
    bool Fill();      // next buffer load for reading; false at end of file
    bool FillKeep();  // moves the unread bytes to the front and reads more after them
    bool ReadMore();  // reads into the free end of the buffer; false when nothing came
    // Goes to offset `at` when a line begins there (the byte before it ends a line), else to the
    // start of the next line, or to the end of the file.
    void ToLineStart(int64_t at);
    // Opens without blocking and refuses what is not a regular file; returns the file's status.
    struct stat OpenForReading(const std::string& name);
    void Flush();  // pending output to the file
    // The offset that reads never reach: the end of a window, or kMaxOffset.
    int64_t Limit() const { return window_end_ >= 0 ? window_end_ : kMaxOffset; }

    // Whether reads are possible: an open descriptor, or content held in memory.
    bool Readable() const { return fd_ >= 0 || in_memory_; }

    int fd_ = -1;
    bool writing_ = false;
    bool in_memory_ = false;  // the whole file is in memory_ (Memory): nothing is read
    int64_t size_ = 0;
    // Where a short read of a regular file found its end (-1: not yet). Reads from there on give
    // nothing without asking the system again, and the buffer that holds the file's last bytes is
    // kept, so that a walk that goes back to the start of a small file reads it only once.
    int64_t eof_at_ = -1;
    bool regular_ = false;
    int64_t window_offset_ = 0;  // where byte 0 of this file lies in the descriptor's file
    int64_t window_end_ = -1;    // for a window: its length; reads stop there (-1: no window)
    // The bytes read: buf_, or the caller's bytes of a Memory file.
    const char* Bytes() const { return in_memory_ ? memory_ : buf_.get(); }

    std::unique_ptr<char[]> buf_;
    const char* memory_ = nullptr;  // the bytes of a Memory file
    size_t cap_ = 0;
    int64_t buf_start_ = 0;  // file offset of buf_[0]
    size_t len_ = 0;         // bytes held in buf_ (read) or pending (write)
    size_t pos_ = 0;         // read position within buf_
    int64_t last_length_ = 0;
    std::string spill_;  // a line that crosses buffer loads is gathered here
};

}  // namespace orvela
