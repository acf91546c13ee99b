// Whether the registry's database files changed since they were last looked at: by a commit of
// any process, or by a file being replaced, removed or appearing at a database's path.
//
// Where the kernel can notify it, the files and every folder on their paths are watched with
// inotify, and a look costs one read that finds nothing (no path lookup, no file read). An inotify
// instance is one of a small number per user, so it is taken only by a process that looks often
// (kNotifyAfter looks); the first looks poll. Where it
// cannot (no inotify instance left for this user, a relative path, a symbolic link on the path, a
// folder that may not be watched, a file system whose changes may come from another machine), a
// look stats the file and reads SQLite's change counter from its header.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace registry {

class __attribute__((visibility("hidden"))) ChangeWatch {
  public:
    enum class Mode {
        kNotify,  // inotify where it can be had, polling where not
        kPoll,    // polling only
    };
    // The databases looked at: the user's and the machine's (an empty path names none).
    using Paths = std::array<std::string, 2>;

    // How many looks poll before inotify is set up (in Mode::kNotify).
    static constexpr uint32_t kNotifyAfter = 16;

    explicit ChangeWatch(Mode mode = Mode::kNotify, uint32_t notify_after = kNotifyAfter)
        : mode_(mode), notify_after_(notify_after) {}
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Whether the files at `paths` are those of the last look, at the same paths, unchanged: false
    // at the first look and after any change (a file that exists but cannot be read counts as
    // changed at every look, so that nothing read from it is kept). Not thread-safe: the caller
    // holds its own lock.
    bool Same(const Paths& paths);

    // In a child process after fork: the inotify instance is shared with the parent, whose events
    // the child must not read away. The child forgets it (and every file it held open) without
    // touching the parent's; its next look starts afresh.
    void ForgetAfterFork();

    // Whether the database at `paths[i]` is watched through inotify now (else it is polled).
    bool Notified(size_t i) const { return targets_[i].notified; }

  private:
    // One database as polled: the file last seen at its path, and its change counter.
    struct Polled {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        int fd = -1;
        uint32_t changes = 0;
    };
    struct Target {
        std::string path;
        bool notified = false;  // watched through inotify; else polled
        Polled polled;
    };
    // A watch of the inotify instance: a database file (no name: every event counts) or a
    // folder on a database's path (only events about the entry `name` count, besides the
    // folder's own removal or move).
    struct Watch {
        int wd;
        std::string name;
    };

    // Sets up the watches for every target afresh (after a change, or for new paths).
    void Arm();
    // Watches the file at path and every folder on its path; false when it must be polled.
    bool WatchPath(const std::string& path);
    // Whether changes to the file system that holds path are all made on this
    // machine, where inotify sees them.
    static bool LocalFileSystem(const char* path);
    // Reads the pending events: true when one tells of a change (or events were lost).
    bool ReadEvents();
    bool Relevant(int wd, uint32_t mask, const char* name) const;
    void DropNotify();
    // Brings the polled state up to the file at the path: false when it changed or cannot be
    // watched.
    static bool Poll(Target& t);
    static void Reset(Polled& p);

    Mode mode_;
    uint32_t notify_after_;
    uint32_t looks_ = 0;        // counted up to notify_after_
    int fd_ = -1;               // the inotify instance, or -1
    bool unavailable_ = false;  // inotify could not be had: every target is polled
    bool looked_ = false;       // targets_ hold the paths of a look
    std::array<Target, 2> targets_;
    std::vector<Watch> watches_;
};

}  // namespace registry
