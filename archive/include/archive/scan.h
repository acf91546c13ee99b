// The archive scan: finds every message below a list of sources (message files, folder trees,
// Maildirs, mbox files), reads them on a pool of threads and hands the records to a sink one at a
// time, in the order of the sources, whatever the number of threads.
//
// Memory is bounded by the threads and the folders in flight: the walk streams paths, a limited
// number of messages are read ahead of the sink, and no list of the whole archive is held.
// Nothing in the archive is ever written to.
//
// Walk order: the sources in the order given; below a folder every entry in byte order of its
// name, depth first. Hidden entries of a folder (name starting with ".") are skipped when they are
// folders; symbolic links are never followed (each one is skipped and counted); other files that
// are not regular (pipes, devices, sockets) are skipped and counted. A folder holding both "cur"
// and "new" folders is a Maildir: its "tmp" folder is skipped and the files of "cur" and "new"
// are Maildir messages. A regular file whose first bytes are "From " is an mbox: a line starting
// with "From " that begins the file or follows an empty line starts a message, which runs from
// the line after it up to the empty line before the next such line (or the end of the file, less
// a last empty line). ">From " lines stay as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/record.h"

namespace orvela::archive {

// A file the walk found (or a source that names one).
struct FileInfo {
    std::string path;
    SourceKind kind = SourceKind::kFile;  // File, Maildir or Mbox (the kind of its messages)
    int64_t size = 0;
    int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970
};

// What the scan does with a file it found (an index answers from what it holds).
struct FilePlan {
    enum class Action {
        kRead,      // read every message of the file
        kSkip,      // unchanged since the last scan: read nothing
        kReadFrom,  // an mbox that grew: read from `offset` (a "From " line), first index `index`
    };
    Action action = Action::kRead;
    int64_t offset = 0;
    int64_t index = 0;
};
using FilePlanner = std::function<FilePlan(const FileInfo&)>;

// How an mbox ended when it was read: enough to tell next time whether it only grew.
struct MboxEnd {
    int64_t last_from = 0;   // offset of the "From " line of its last message (0 with none)
    int64_t messages = 0;    // messages in the whole file (read now or before)
    int64_t read_size = 0;   // bytes of the file that were read
    uint64_t tail_hash = 0;  // TailHash of the file up to read_size
};

// The hash of the last 4 KiB (or fewer) before `end` of the open file `fd`; 0 when they cannot
// be read. An mbox whose tail still hashes the same is taken to have only grown.
uint64_t TailHash(int fd, int64_t end);

// Receives what the scan finds, in source order, on the thread that called Scan. An exception
// thrown by the sink stops the scan and leaves Scan.
class ScanSink {
  public:
    virtual ~ScanSink();
    // A file is about to be read (or skipped, as `plan` says); its records follow.
    virtual void FileStart(const FileInfo& file, const FilePlan& plan);
    virtual void Message(Record&& record) = 0;
    // The last record of an mbox was handed over.
    virtual void MboxDone(const FileInfo& file, const MboxEnd& end);
};

struct ScanSummary {
    int64_t messages = 0;        // records of messages that were read
    int64_t errors = 0;          // records of messages (or sources) that could not be read
    int64_t bytes = 0;           // bytes of the messages read
    int64_t files_skipped = 0;   // files left unread because the plan said so
    int64_t links_skipped = 0;   // symbolic links met in folders
    int64_t others_skipped = 0;  // pipes, devices and sockets met in folders
};

struct ScanOptions {
    int jobs = 0;  // threads reading messages; 0: one per core
    BodyText body = BodyText::kDrop;
    FilePlanner planner;  // none: read everything (called on the walking thread)
    // Called now and then (a few times a second) on the thread that called Scan.
    std::function<void(const ScanSummary&)> progress;
};

// Scans `sources` into `sink`. A source that cannot be read gives a record with its error.
ScanSummary Scan(const std::vector<std::string>& sources, const ScanOptions& options,
                 ScanSink* sink);

// One entry of a folder as the walk treats it.
struct FolderEntry {
    enum class Type {
        kFile,        // a regular file: `file` says what it is
        kFolder,      // a folder the walk goes into: `file.path`, and `file.kind` for its files
        kLink,        // a symbolic link: skipped and counted
        kOther,       // a pipe, device or socket: skipped and counted
        kUnreadable,  // could not be looked at: `error` says why
    };
    Type type = Type::kFile;
    FileInfo file;
    std::string error;
};

// Lists one folder as the walk sees it: its entries in byte order of their names, with hidden
// folders and a Maildir's "tmp" left out, and the kind of the files of each subfolder (the "cur"
// and "new" folders of a Maildir hold Maildir messages). `kind` is the kind of the folder's own
// files (File, or Maildir for a Maildir's "cur" or "new"). False with `*error` set when the folder
// cannot be read. The scan itself walks folders with this, so a caller that lists folders one by
// one (a cluster's workers) meets exactly the files that Scan would.
bool ListFolder(const std::string& path, SourceKind kind, std::vector<FolderEntry>* entries,
                std::string* error);

// Scans files that a listing found, each with its kind, in the order given: the same records as
// Scan gives for them when it finds them in their folders. A file that is gone or no longer
// regular gives a record with its error.
ScanSummary ScanListed(const std::vector<FileInfo>& files, const ScanOptions& options,
                       ScanSink* sink);

}  // namespace orvela::archive
