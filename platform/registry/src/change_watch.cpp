#include "change_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace registry {

namespace {

// A folder on a database's path: an entry made, removed or renamed in it (the next folder of the
// path, or the database itself), or the folder itself removed or moved away.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The database file: written (every commit writes it), its attributes or link count changed,
// removed or moved away.
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

// File systems whose every change is made through this machine's kernel, which reports it to
// inotify. A network file system's changes made on another machine are not reported: its
// databases are polled.
constexpr long kLocalFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x794C7630,  // overlayfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
};

// The change counter in the database header (bytes 24 to 27, big-endian).
bool ReadChangeCounter(int fd, uint32_t* counter) {
    unsigned char b[4];
    if (pread(fd, b, sizeof b, 24) != static_cast<ssize_t>(sizeof b)) return false;
    *counter = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
}

// Reads what is queued on the instance and drops it.
void Discard(int fd) {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

}  // namespace

ChangeWatch::~ChangeWatch() {
    DropNotify();
    for (Target& t : targets_) Reset(t.polled);
}

void ChangeWatch::Reset(Polled& p) {
    if (p.fd >= 0) close(p.fd);
    p = Polled{};
}

bool ChangeWatch::Same(const Paths& paths) {
    bool same = looked_;
    if (looks_ < notify_after_) ++looks_;
    if (!looked_ || targets_[0].path != paths[0] || targets_[1].path != paths[1]) {
        for (size_t i = 0; i < targets_.size(); ++i) {
            Reset(targets_[i].polled);
            targets_[i].path = paths[i];
        }
        looked_ = true;
        same = false;
        Arm();
    } else if (fd_ >= 0 && !watches_.empty() && ReadEvents()) {
        same = false;
        Arm();
    } else if (fd_ < 0 && looks_ == notify_after_ && mode_ == Mode::kNotify && !unavailable_) {
        // Often enough: watched from now on. What changed since the last poll is not known to
        // the new watches, so this look counts as a change.
        ++looks_;
        same = false;
        Arm();
    }
    for (Target& t : targets_)
        if (!t.notified) same = Poll(t) && same;
    return same;
}

void ChangeWatch::ForgetAfterFork() {
    // Closing the child's descriptor leaves the parent's instance, its watches and its queued
    // events as they are.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    watches_.clear();
    for (Target& t : targets_) {
        Reset(t.polled);
        t.notified = false;
    }
    looked_ = false;
}

void ChangeWatch::DropNotify() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    watches_.clear();
    for (Target& t : targets_) t.notified = false;
}

void ChangeWatch::Arm() {
    if (fd_ >= 0) {
        for (const Watch& w : watches_) inotify_rm_watch(fd_, w.wd);
        watches_.clear();
        // What the old watches queued is stale now; whatever the new ones see from here on
        // counts.
        Discard(fd_);
    }
    for (Target& t : targets_) {
        const bool was_polled = !t.notified;
        t.notified = false;
        if (mode_ == Mode::kPoll || unavailable_ || looks_ < notify_after_) continue;
        if (fd_ < 0) {
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd_ < 0) {
                // No instance left for this user (or none at all): polled from now on.
                unavailable_ = true;
                continue;
            }
        }
        t.notified = WatchPath(t.path);
        if (t.notified && was_polled) Reset(t.polled);
    }
}

bool ChangeWatch::LocalFileSystem(const char* path) {
    struct statfs fs {};
    if (statfs(path, &fs) != 0) return false;
    for (long type : kLocalFileSystems)
        if (static_cast<long>(fs.f_type) == type) return true;
    return false;
}

bool ChangeWatch::WatchPath(const std::string& path) {
    if (path.empty()) return true;  // names no file: nothing can change
    // A relative path is resolved from the working folder, which may change unseen.
    if (path[0] != '/') return false;
    std::string folder = "/";
    size_t at = 0;
    for (;;) {
        while (at < path.size() && path[at] == '/') ++at;
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(at, end - at);
        // A folder's own path, "." or ".." would need the path resolved first.
        if (name.empty() || name == "." || name == "..") return false;
        // The folder is watched before its entry is looked at, so a change to the entry from
        // here on is seen.
        int wd = inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
        // Gone or replaced since it was looked at: the watch of the folder above saw it.
        if (wd < 0) return errno == ENOENT || errno == ENOTDIR;
        watches_.push_back({wd, name});
        const std::string next = folder.size() == 1 ? folder + name : folder + "/" + name;
        struct stat st {};
        if (lstat(next.c_str(), &st) != 0) {
            // Missing: nothing at the path until this entry appears, which the watch sees. A
            // folder that may not be searched is polled.
            if (errno != ENOENT && errno != ENOTDIR) return false;
            return LocalFileSystem(folder.c_str());
        }
        // A symbolic link's target may change without an event about the link.
        if (S_ISLNK(st.st_mode)) return false;
        if (end == path.size()) {
            // A database that is not a regular file, or that may not be read, is polled (which
            // answers "changed" at every look).
            if (!S_ISREG(st.st_mode)) return false;
            wd = inotify_add_watch(fd_, next.c_str(), kFileEvents);
            if (wd < 0) return errno == ENOENT && LocalFileSystem(folder.c_str());
            watches_.push_back({wd, {}});
            return LocalFileSystem(next.c_str());
        }
        // A file where a folder should be: the path names nothing until that entry changes.
        if (!S_ISDIR(st.st_mode)) return LocalFileSystem(folder.c_str());
        folder = next;
        at = end;
    }
}

bool ChangeWatch::Relevant(int wd, uint32_t mask, const char* name) const {
    if (mask & IN_Q_OVERFLOW) return true;  // events were lost
    for (const Watch& w : watches_) {
        if (w.wd != wd) continue;
        if (w.name.empty()) return true;  // the database file itself
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) return true;
        if (name != nullptr && w.name == name) return true;
    }
    return false;  // another entry of a watched folder, or a watch removed before
}

bool ChangeWatch::ReadEvents() {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return false;
        if (n <= 0) {
            // The instance cannot be read: polled from now on.
            DropNotify();
            unavailable_ = true;
            return true;
        }
        for (const char* p = buf; p < buf + n;) {
            struct inotify_event event {};
            std::memcpy(&event, p, sizeof event);
            const char* name = event.len > 0 ? p + sizeof event : nullptr;
            if (Relevant(event.wd, event.mask, name)) return true;  // Arm reads the rest away
            p += sizeof event + event.len;
        }
    }
}

bool ChangeWatch::Poll(Target& t) {
    Polled& w = t.polled;
    struct stat st {};
    if (t.path.empty() || stat(t.path.c_str(), &st) != 0) {
        // A missing database answers nothing; one that appears later is a change.
        const bool same = !w.exists && w.fd < 0;
        Reset(w);
        return same;
    }
    if (!S_ISREG(st.st_mode)) {
        Reset(w);
        return false;
    }
    bool same = true;
    if (w.fd < 0 || !w.exists || w.dev != st.st_dev || w.ino != st.st_ino) {
        Reset(w);
        w.exists = true;
        w.dev = st.st_dev;
        w.ino = st.st_ino;
        // Without blocking: a pipe put in the database's place meanwhile would wait.
        w.fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        same = false;
    }
    uint32_t changes = 0;
    if (w.fd < 0 || !ReadChangeCounter(w.fd, &changes)) {
        Reset(w);
        return false;
    }
    if (changes != w.changes) same = false;
    w.changes = changes;
    return same;
}

}  // namespace registry
