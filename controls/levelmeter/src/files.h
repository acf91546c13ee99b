// The files of the meter: the wave file played back, the wave file a recording is written to, and
// the temporary stream file that collects a recording while it runs. Failures are reported as the
// classic run-time error numbers with their descriptions (53 "File not found", 76 "Path not
// found", 75 "Path/File access error", ...), which the meter puts into its error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumometer {

struct FileError {
    int32_t number = 0;
    std::u16string description;
};

// The error of a failed system call: `notFound` is the number a missing file or folder gives
// (53 when reading a file, 76 when creating one).
FileError ErrorFromErrno(int error, int32_t notFound = 53);

// An open file, closed when it goes.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    // An existing regular file, for reading from its start.
    static bool OpenForReading(const std::string& path, File* file, FileError* error);
    // A regular file for writing from its start: created when missing, emptied when it exists.
    static bool CreateTruncated(const std::string& path, File* file, FileError* error);
    // A new file that no one else can have made or reached: made exclusively, readable and
    // writable by the owner only, never through a symbolic link. A file already at the path is
    // removed first (a stream left by an earlier run of this process id).
    static bool CreateExclusive(const std::string& path, File* file, FileError* error);

    bool is_open() const { return fd_ >= 0; }
    // Reads up to `count` bytes; *got falls short only at the end of the file.
    bool Read(uint8_t* buffer, size_t count, size_t* got, FileError* error);
    // Writes all `count` bytes; false with the error when the system refuses one (a full disk,
    // a file grown past its limit). `written`, when given, receives how many bytes went into the
    // file, on failure too.
    bool Write(const uint8_t* data, size_t count, FileError* error, size_t* written = nullptr);
    // The length of the file in bytes.
    bool Length(int64_t* length, FileError* error) const;
    // Closes; false (with the error) when the system reports a failure, such as a full disk
    // discovered late.
    bool Close(FileError* error = nullptr);

  private:
    int fd_ = -1;
};

// Every byte of a regular file.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, FileError* error);

// Removes a file; a missing file is no failure.
bool RemoveFile(const std::string& path, FileError* error = nullptr);

// Where this process keeps its temporary stream file: "stream-PID.lumo" in the folder
// "lumometer" of the user's runtime folder ($XDG_RUNTIME_DIR), or, without one, of the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache). Empty when the user has none of these folders
// (each must be an absolute path): there is then nowhere to record. Nothing is created here.
std::string StreamFilePath();

// Removes the stream files that processes no longer running left in the folder of
// `stream_path` (the takes of recordings whose wave file could not be written). Streams of
// running processes, this one's included, stay. Failures are ignored.
void RemoveStaleStreams(const std::string& stream_path);

// Makes sure the folder of a stream file exists, belongs to the user, is no symbolic link and is
// open to the owner only (made with mode 0700 when missing).
bool PrepareStreamFolder(const std::string& stream_path, FileError* error);

}  // namespace lumometer
