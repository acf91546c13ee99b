/*
 * Walks mail sources (folders, Maildirs, mboxes and single files), has each message read into a
 * record, and hands the records to a sink in source order whatever the number of threads. One
 * thread runs the Walker, which turns sources into numbered steps; a pool of workers calls
 * ReadRecord on the message steps; the calling thread takes finished steps by number and calls the
 * sink. The three sides share a ring of slots under one mutex, and its size bounds how far the
 * walk runs ahead. A source that cannot be read travels the same way as a step carrying a failure,
 * so it too ends as a record in its place.
 */
#include "archive/scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvela::archive {

ScanSink::~ScanSink() = default;
// FileStart and MboxDone do nothing by default, so a sink with no use for file boundaries can
// leave them out.
void ScanSink::FileStart(const FileInfo&, const FilePlan&) {}
void ScanSink::MboxDone(const FileInfo&, const MboxEnd&) {}

namespace {

// An open file descriptor shared by the messages of one mbox while they are read.
class SharedFd {
  public:
    // Takes ownership: after this the caller must not close `fd` itself.
    explicit SharedFd(int fd) : fd_(fd) {}
    ~SharedFd() { ::close(fd_); }
    // Two copies would close the same descriptor number twice, perhaps after it had been given to
    // another file, so sharing goes through shared_ptr.
    SharedFd(const SharedFd&) = delete;
    SharedFd& operator=(const SharedFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One step of the scan, in source order.
struct Item {
    enum class Kind { kFileStart, kMessage, kMboxDone };
    Kind kind = Kind::kMessage;
    uint64_t seq = 0;                    // position in source order
    FileInfo file;                       // FileStart, MboxDone
    FilePlan plan;                       // FileStart
    MboxEnd end;                         // MboxDone
    MessageSource source;                // Message
    std::shared_ptr<SharedFd> mbox;      // Message in an mbox
    std::optional<std::string> failure;  // Message: a source that cannot be read, and why
    Record record;                       // Message, once read
};

// Seconds and nanoseconds in one integer, so that two times compare in one step: 2 s and 5 ns give
// 2000000005.
int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool IsHidden(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

// The letters after ":2," of a Maildir file name.
std::string MaildirFlags(std::string_view name) {
    // "1700000000.1.host:2,FS" gives "FS"; a name without ":2," gives an empty string, as does one
    // that ends right after it.
    const size_t at = name.rfind(":2,");
    return at == std::string_view::npos ? std::string() : std::string(name.substr(at + 3));
}

std::string_view BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Walks the sources and hands each step to `emit`, which returns false when the scan stops.
class Walker {
  public:
    Walker(const FilePlanner& planner, std::function<bool(Item&&)> emit)
        : planner_(planner), emit_(std::move(emit)) {}

    bool Source(std::string path);
    // A file a listing found, read with the kind the listing gave it.
    bool Listed(const FileInfo& file);

    // Counted on the walk thread while it runs; ScanWith copies them into the summary after
    // joining that thread.
    std::atomic<int64_t> links_skipped{0};
    std::atomic<int64_t> others_skipped{0};
    std::atomic<int64_t> files_skipped{0};

  private:
    // In these methods, as in Source and Listed, false means that the scan is stopping, not that
    // something could not be read; callers pass it straight up.
    bool Folder(const std::string& path, SourceKind kind);
    bool RegularFile(const std::string& path, const struct stat& st, SourceKind kind);
    bool Mbox(const std::string& path, int fd, const FileInfo& file, const FilePlan& plan);
    // Turns an unreadable path into a step of its own and returns what emit_ says, so one bad file
    // or folder does not end the walk.
    bool Failure(const std::string& path, std::string why) {
        Item item;
        item.source.path = path;
        item.failure = std::move(why);
        return emit_(std::move(item));
    }

    const FilePlanner& planner_;
    std::function<bool(Item&&)> emit_;
};

// Trailing slashes go so that joined paths hold no double slash: "mail//" becomes "mail", while
// "/" alone is kept.
bool Walker::Source(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A source named by the user is followed even when it is a symbolic link.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failure(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Folder(path, SourceKind::kFile);
    if (S_ISREG(st.st_mode)) return RegularFile(path, st, SourceKind::kFile);
    return Failure(path, "not a regular file");
}

// Takes a fresh stat, so the size and time recorded are those of now, and a file that vanished
// after the listing becomes a failure step.
bool Walker::Listed(const FileInfo& file) {
    // As for a named source, a link put in the file's place since it was listed is followed.
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) return Failure(file.path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Failure(file.path, "not a regular file");
    return RegularFile(file.path, st, file.kind);
}

// Goes depth first in the order ListFolder gives, which is what fixes the source order of the
// records. Links and special files found here are just counted, whereas the same things named as a
// source go through Source and are followed or reported.
bool Walker::Folder(const std::string& path, SourceKind kind) {
    std::vector<FolderEntry> entries;
    std::string error;
    if (!ListFolder(path, kind, &entries, &error)) return Failure(path, error);
    for (const FolderEntry& e : entries) {
        bool go_on = true;
        switch (e.type) {
            case FolderEntry::Type::kLink:
                links_skipped++;
                break;
            case FolderEntry::Type::kOther:
                others_skipped++;
                break;
            case FolderEntry::Type::kUnreadable:
                go_on = Failure(e.file.path, e.error);
                break;
            case FolderEntry::Type::kFolder:
                go_on = Folder(e.file.path, e.file.kind);
                break;
            case FolderEntry::Type::kFile:
                go_on = Listed(e.file);
                break;
        }
        if (!go_on) return false;
    }
    return true;
}

// Opens plain files to tell an mbox from a single message, asks the planner, announces the file,
// and then emits one message or lets Mbox cut the file up. Until Mbox takes the descriptor over,
// each early return has to close it.
bool Walker::RegularFile(const std::string& path, const struct stat& st, SourceKind kind) {
    FileInfo file;
    file.path = path;
    file.kind = kind;
    file.size = st.st_size;
    file.mtime_ns = MtimeNs(st);
    int fd = -1;
    // Files from a Maildir are one message each by their place, so they are not examined for a
    // "From " line.
    if (kind == SourceKind::kFile) {
        // An mbox is known by its first line.
        do {
            // The path may have become a pipe since the stat; O_NONBLOCK keeps the open from
            // waiting for a writer. A failed open is not reported here: the file goes on as a
            // single message, and its record comes from ReadRecord.
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            char head[5];
            const ssize_t n = ::pread(fd, head, sizeof head, 0);
            // A file shorter than five bytes cannot match and stays a single message.
            if (n == 5 && std::memcmp(head, "From ", 5) == 0) {
                file.kind = SourceKind::kMbox;
            } else {
                ::close(fd);
                fd = -1;
            }
        }
    }
    FilePlan plan;
    // The planner runs after the check above, so it sees the final kind, kMbox included. Without a
    // planner the default plan applies.
    if (planner_) plan = planner_(file);
    Item start;
    start.kind = Item::Kind::kFileStart;
    start.file = file;
    start.plan = plan;
    // Sent before the skip below is acted on, so the sink hears of skipped files too, and ahead of
    // any message of this file.
    if (!emit_(std::move(start))) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (plan.action == FilePlan::Action::kSkip) {
        files_skipped++;
        if (fd >= 0) ::close(fd);
        return true;
    }
    // From here the descriptor belongs to Mbox.
    if (file.kind == SourceKind::kMbox) return Mbox(path, fd, file, plan);
    Item item;
    item.source.path = path;
    item.source.kind = kind;
    // Only the base name is searched, so a ":2," in a folder's name is not taken for flags.
    if (kind == SourceKind::kMaildir) item.source.maildir_flags = MaildirFlags(BaseName(path));
    return emit_(std::move(item));
}

// Cuts the mbox into messages while reading it once, front to back, in blocks.
bool Walker::Mbox(const std::string& path, int fd, const FileInfo& file, const FilePlan& plan) {
    // Each message step holds a share, so the file stays open after this function returns, until
    // the last worker is done with it.
    auto shared = std::make_shared<SharedFd>(fd);
    constexpr size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    // When resuming, the offset is that of a "From " line and the index is that of the message
    // after it, so numbering continues where the earlier walk stood.
    const bool resume = plan.action == FilePlan::Action::kReadFrom;
    int64_t index = resume ? plan.index : 0;
    int64_t at = resume ? plan.offset : 0;  // file offset of the next unread byte
    MboxEnd end;
    end.messages = index;

    // The line being looked at: where it starts, its first bytes, whether it has ended.
    int64_t line_start = at;
    // Five bytes are enough to know a "From " line. They are kept outside the block buffer because
    // a line may straddle two blocks: "Fr" at the end of one and "om " at the start of the next
    // still add up here.
    char head[5];
    size_t head_len = 0;
    int64_t line_len = 0;
    // Without this a "From " line at the very start, or at the offset resumed from, would not
    // count as a separator.
    bool prev_empty = true;  // the start of the walk counts as following an empty line
    int64_t prev_start = -1;
    int64_t msg_start = -1;
    int64_t last_from = resume ? plan.offset : 0;

    // Emits the bytes from `from` up to but not including `to`; the index advances even when the
    // range is empty.
    auto emit_message = [&](int64_t from, int64_t to) {
        Item item;
        item.source.path = path;
        item.source.kind = SourceKind::kMbox;
        item.source.offset = from;
        item.source.length = to - from;
        item.source.index = index++;
        item.mbox = shared;
        return emit_(std::move(item));
    };
    // A whole line has been seen; `next` is the offset after its terminator.
    auto line_done = [&](int64_t next) {
        // A line holding just "\r" is the empty line of a file with CRLF endings.
        const bool empty = line_len == 0 || (line_len == 1 && head[0] == '\r');
        const bool from = head_len == 5 && std::memcmp(head, "From ", 5) == 0;
        bool go_on = true;
        // A "From " line counts as a separator only after an empty line; elsewhere it is body
        // text. The message before it ends where that empty line starts. With the empty line at
        // 208 and the separator at 209, a message begun at 48 gets 208 - 48 = 160 bytes, and the
        // next begins after the separator's own line.
        if (from && prev_empty) {
            if (msg_start >= 0)
                go_on = emit_message(msg_start, prev_start >= 0 ? prev_start : line_start);
            msg_start = next;
            last_from = line_start;
        }
        // Moves the window on by one line; prev_start must take line_start before that is
        // overwritten.
        prev_empty = empty;
        prev_start = line_start;
        line_start = next;
        head_len = 0;
        line_len = 0;
        return go_on;
    };
    for (;;) {
        ssize_t n;
        do {
            // pread names its offset and leaves the descriptor's file position alone, which
            // matters because workers are given the same descriptor while this loop runs.
            n = ::pread(fd, buf.get(), kBlock, at);
        } while (n < 0 && errno == EINTR);
        // Messages already emitted stand, but the one still open is dropped and no kMboxDone
        // follows, so the sink is not told that the mbox was walked to its end.
        if (n < 0) return Failure(path, std::strerror(errno));
        if (n == 0) break;
        const char* p = buf.get();
        const char* stop = p + n;
        while (p < stop) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', stop - p));
            const char* piece_end = nl != nullptr ? nl : stop;
            const size_t piece = static_cast<size_t>(piece_end - p);
            if (head_len < 5) {
                const size_t take = std::min(piece, 5 - head_len);
                std::memcpy(head + head_len, p, take);
                head_len += take;
            }
            line_len += static_cast<int64_t>(piece);
            // The line goes on in the next block; head_len and line_len carry its state over.
            if (nl == nullptr) break;
            // `at` is still the offset of the block's first byte here; it advances only once the
            // whole block is used.
            const int64_t next = at + (nl + 1 - buf.get());
            if (!line_done(next)) return false;
            p = nl + 1;
        }
        at += n;
    }
    // The last line, if it had no terminator.
    if (line_len > 0 && !line_done(at)) return false;
    if (msg_start >= 0) {
        // A last empty line separates, as it would before a next message.
        const int64_t stop = prev_empty && prev_start >= msg_start ? prev_start : at;
        if (!emit_message(msg_start, stop)) return false;
    }
    // Offset of the last separator line, so that a later scan can start again at that message,
    // which may have grown. If none was found it stays at the starting offset.
    end.last_from = last_from;
    end.messages = index;
    // What was actually read, which may differ from file.size if the file changed after the stat.
    end.read_size = at;
    end.tail_hash = TailHash(fd, at);
    Item done;
    done.kind = Item::Kind::kMboxDone;
    done.file = file;
    done.end = end;
    return emit_(std::move(done));
}

}  // namespace

bool ListFolder(const std::string& path, SourceKind kind, std::vector<FolderEntry>* entries,
                std::string* error) {
    struct Named {
        std::string name;
        unsigned char type;
    };
    // All names are taken and the folder is closed before anything else, so the recursion in
    // Walker::Folder holds no open folder per level.
    std::vector<Named> names;
    {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            *error = std::strerror(errno);
            return false;
        }
        while (const dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            names.push_back({std::string(name), e->d_type});
        }
        ::closedir(dir);
    }
    // readdir gives no fixed order; sorting by bytes makes the scan order, and with it the output,
    // repeatable.
    std::sort(names.begin(), names.end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });
    bool has_cur = false, has_new = false;
    for (const Named& e : names) {
        if (e.name == "cur" && e.type == DT_DIR) has_cur = true;
        if (e.name == "new" && e.type == DT_DIR) has_new = true;
    }
    // Both "cur" and "new" must be folders here; one alone is an ordinary folder name.
    const bool maildir = has_cur && has_new;
    entries->clear();
    for (Named& e : names) {
        FolderEntry entry;
        // Avoids "//name" for entries of the root folder.
        entry.file.path = path == "/" ? "/" + e.name : path + "/" + e.name;
        entry.file.kind = kind;
        struct stat st {};
        // Regular files need the lstat for size and time, unknown types to learn the type; for the
        // others the type is enough. lstat does not follow links, so a link is recognised as one.
        if (e.type == DT_UNKNOWN || e.type == DT_REG) {
            if (::lstat(entry.file.path.c_str(), &st) != 0) {
                entry.type = FolderEntry::Type::kUnreadable;
                entry.error = std::strerror(errno);
                // The entry is kept with its error, so that one bad name does not lose the rest of
                // the folder.
                entries->push_back(std::move(entry));
                continue;
            }
            e.type = S_ISDIR(st.st_mode)   ? DT_DIR
                     : S_ISLNK(st.st_mode) ? DT_LNK
                     : S_ISREG(st.st_mode) ? DT_REG
                                           : DT_FIFO;
        }
        if (e.type == DT_LNK) {
            entry.type = FolderEntry::Type::kLink;
        } else if (e.type == DT_DIR) {
            // Hidden folders and a Maildir's "tmp" are left out without being counted. The dot
            // rule is for folders alone: a regular file named ".x.eml" is listed.
            if (IsHidden(e.name) || (maildir && e.name == "tmp")) continue;
            entry.type = FolderEntry::Type::kFolder;
            // Files take the kind of the folder they are in, so this is what marks the messages of
            // "cur" and "new". Any other folder, even one nested inside "cur", falls back to
            // kFile.
            entry.file.kind = maildir && (e.name == "cur" || e.name == "new") ? SourceKind::kMaildir
                                                                              : SourceKind::kFile;
        } else if (e.type == DT_REG) {
            entry.type = FolderEntry::Type::kFile;
            entry.file.size = st.st_size;
            entry.file.mtime_ns = MtimeNs(st);
        } else {
            entry.type = FolderEntry::Type::kOther;
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

// Hashes up to 4096 bytes that end at `end`: for 10000 the range is 5904 to 10000, for 100 it is
// the whole 100 bytes. A read that fails or comes up short gives 0.
uint64_t TailHash(int fd, int64_t end) {
    char tail[4096];
    const int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(sizeof tail));
    const ssize_t n = ::pread(fd, tail, static_cast<size_t>(end - from), from);
    if (n != end - from) return 0;
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (ssize_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(tail[i]);
        h *= 1099511628211ull;
    }
    return h;
}

namespace {

// Runs a scan whose walk `walk` hands its files to the walker it is given, in order.
ScanSummary ScanWith(const std::function<void(Walker&)>& walk, const ScanOptions& options,
                     ScanSink* sink) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    const int jobs = options.jobs > 0
                         ? options.jobs
                         : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Steps walked ahead of the sink: enough to keep every thread busy while one slow message is
    // read, few enough that memory stays small.
    const uint64_t window = static_cast<uint64_t>(jobs) * 64;

    std::mutex mutex;
    std::condition_variable walker_cv, worker_cv, sink_cv;
    // Borrowed pointers: the ring owns the items, and an item stays in its slot until a worker has
    // marked it ready.
    std::deque<Item*> todo;
    std::vector<std::unique_ptr<Item>> ring(window);
    std::vector<bool> ready(window, false);
    // Steps consumed up to but not including produced are in flight. That difference never exceeds
    // window, so no two of them share a slot. With 2 jobs the window is 128, and step 130 goes
    // into slot 2 only once step 2 has been consumed.
    uint64_t produced = 0, consumed = 0;
    bool walk_done = false, stop = false;
    std::exception_ptr walk_error;

    Walker walker(options.planner, [&](Item&& item) {
        auto owned = std::make_unique<Item>(std::move(item));
        std::unique_lock lock(mutex);
        walker_cv.wait(lock, [&] { return stop || produced - consumed < window; });
        // The false travels up through the Walker and ends the walk.
        if (stop) return false;
        const uint64_t seq = produced++;
        Item* raw = owned.get();
        raw->seq = seq;
        ring[seq % window] = std::move(owned);
        // Only messages with something to read go to the workers; file boundaries and failures are
        // ready at once but still wait their turn in the ring.
        if (raw->kind == Item::Kind::kMessage && !raw->failure) {
            todo.push_back(raw);
            worker_cv.notify_one();
        } else {
            ready[seq % window] = true;
            // The sink waits for this one slot only. A later slot needs no signal, because the
            // sink checks the next slot itself before it waits.
            if (seq == consumed) sink_cv.notify_one();
        }
        return true;
    });

    std::thread walk_thread([&] {
        try {
            walk(walker);
        } catch (...) {
            // This lock must end with the block, since the mutex is taken again just below. Steps
            // emitted before the exception are still delivered; it is rethrown after that.
            std::lock_guard lock(mutex);
            walk_error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        walk_done = true;
        worker_cv.notify_all();
        sink_cv.notify_all();
    });

    std::vector<std::thread> workers;
    for (int i = 0; i < jobs; ++i) {
        workers.emplace_back([&] {
            for (;;) {
                Item* item;
                {
                    std::unique_lock lock(mutex);
                    worker_cv.wait(lock, [&] { return stop || walk_done || !todo.empty(); });
                    // After the walk is done the workers first empty the queue; a stop leaves the
                    // queued items unread.
                    if (stop || todo.empty()) return;
                    item = todo.front();
                    todo.pop_front();
                }
                // Runs without the lock, so slow messages are read side by side. The item is this
                // worker's alone until it is marked ready.
                item->record =
                    ReadRecord(item->source, item->mbox ? item->mbox->get() : -1, options.body);
                // Gives up the share in the mbox now, not when the sink gets to the item, so the
                // file can close sooner.
                item->mbox.reset();
                std::lock_guard lock(mutex);
                // Once the lock is released the sink may take and destroy the item, so it must not
                // be touched after this block.
                ready[item->seq % window] = true;
                if (item->seq == consumed) sink_cv.notify_one();
            }
        });
    }

    // Has to run before the function is left by any path: the threads use its locals, and
    // destroying a joinable std::thread ends the program. The sink's own condition needs no
    // signal, as that thread is the one running this.
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        walker_cv.notify_all();
        worker_cv.notify_all();
        walk_thread.join();
        for (std::thread& t : workers) t.join();
    };

    ScanSummary summary;
    auto last_progress = std::chrono::steady_clock::now();
    try {
        for (;;) {
            std::unique_ptr<Item> item;
            {
                std::unique_lock lock(mutex);
                // The time limit lets the progress call below run even while a slow message holds
                // up the next step; `item` is then null for that round.
                sink_cv.wait_for(lock, std::chrono::milliseconds(200), [&] {
                    return ready[consumed % window] || (walk_done && consumed == produced);
                });
                if (ready[consumed % window]) {
                    item = std::move(ring[consumed % window]);
                    // The slot must be cleared before consumed moves on, since the walker may
                    // reuse it as soon as it gets the lock.
                    ready[consumed % window] = false;
                    consumed++;
                    walker_cv.notify_one();
                } else if (walk_done && consumed == produced) {
                    break;
                }
            }
            if (item) {
                // The sink is called without the lock, so a slow sink does not hold up the readers
                // until the window is full.
                switch (item->kind) {
                    case Item::Kind::kFileStart:
                        sink->FileStart(item->file, item->plan);
                        break;
                    case Item::Kind::kMboxDone:
                        sink->MboxDone(item->file, item->end);
                        break;
                    case Item::Kind::kMessage:
                        // No worker saw this item, so its record is still blank and gets its
                        // source and error here.
                        if (item->failure) {
                            item->record.source = std::move(item->source);
                            item->record.error = std::move(item->failure);
                        }
                        if (item->record.error) {
                            summary.errors++;
                        } else {
                            summary.messages++;
                            summary.bytes += item->record.size;
                        }
                        sink->Message(std::move(item->record));
                        break;
                }
            }
            if (options.progress) {
                const auto now = std::chrono::steady_clock::now();
                if (now - last_progress >= std::chrono::milliseconds(200)) {
                    last_progress = now;
                    options.progress(summary);
                }
            }
        }
    } catch (...) {
        // An exception from the sink or from the progress call stops the walk and the workers
        // before it goes on to the caller.
        finish();
        throw;
    }
    finish();
    if (walk_error) std::rethrow_exception(walk_error);
    summary.files_skipped = walker.files_skipped;
    summary.links_skipped = walker.links_skipped;
    summary.others_skipped = walker.others_skipped;
    return summary;
}

}  // namespace

ScanSummary Scan(const std::vector<std::string>& sources, const ScanOptions& options,
                 ScanSink* sink) {
    return ScanWith(
        [&](Walker& walker) {
            // An unreadable source does not end this loop, since its failure step returns true. A
            // file reached through two sources is scanned twice.
            for (const std::string& source : sources)
                if (!walker.Source(source)) break;
        },
        options, sink);
}

ScanSummary ScanListed(const std::vector<FileInfo>& files, const ScanOptions& options,
                       ScanSink* sink) {
    return ScanWith(
        [&](Walker& walker) {
            for (const FileInfo& file : files)
                if (!walker.Listed(file)) break;
        },
        options, sink);
}

}  // namespace orvela::archive
