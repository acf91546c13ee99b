// The document opener: the desktop's default handler started from an argument vector.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "automation/codepage.h"
#include "shell/shell.h"
#include "text/ascii.h"

extern char** environ;

namespace {

constexpr INT_PTR kStarted = 42;
constexpr int kWaitMilliseconds = 5000;

// A Windows folder ("c:\", "D:\Data\x") names the same path from the root here; backslashes
// are separators. A folder that does not exist is no folder.
std::string WorkingFolder(LPCSTR folder) {
    if (!folder || !*folder) return {};
    std::string path = automation::AnsiToFileName(folder);
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return path;
}

bool IsOpenVerb(LPCSTR verb) {
    if (!verb || !*verb) return true;
    return text::EqualsIgnoreCase(verb, "open");
}

// The child's exit status, or -1 when it is still running after the wait (it is then reaped in
// the background) or its status cannot be known.
int WaitForExit(pid_t pid, int milliseconds) {
    int status = 0;
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, milliseconds);
        } while (ready < 0 && errno == EINTR);
        close(fd);
        if (ready == 0) {
            std::thread([pid] {
                int s;
                while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return -1;
        }
    }
#endif
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::thread([pid] {
                int s;
                while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

INT_PTR ResultOfStatus(int status) {
    if (status < 0) return kStarted;
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case 0:
                return kStarted;
            case 2:
                return SE_ERR_FNF;
            default:
                return SE_ERR_NOASSOC;
        }
    }
    return SE_ERR_NOASSOC;
}

}  // namespace

INT_PTR ShellExecuteA(ULONGLONG, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR folder, INT) {
    if (!IsOpenVerb(verb)) return SE_ERR_NOASSOC;
    if (!file || !*file) return SE_ERR_FNF;

    const char* configured = std::getenv("PLATFORM_OPENER");
    std::string opener = configured && *configured ? configured : "xdg-open";
    // An argument that starts with "-" would read as an option of the opener.
    // The 8-bit name in the file system's bytes (the same bytes under the UTF-8 code page).
    const std::string name = automation::AnsiToFileName(file);
    std::string target = name[0] == '-' ? "./" + name : name;
    std::vector<char*> argv{opener.data(), target.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    const std::string cwd = WorkingFolder(folder);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default signal dispositions and an empty mask, whatever the
    // host has set up for its own threads.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error =
        posix_spawnp(&pid, opener.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    switch (error) {
        case 0:
            break;
        case ENOENT:
        case ENOTDIR:
            return SE_ERR_FNF;
        case EACCES:
        case EPERM:
            return SE_ERR_ACCESSDENIED;
        default:
            return 0;
    }
    return ResultOfStatus(WaitForExit(pid, kWaitMilliseconds));
}
