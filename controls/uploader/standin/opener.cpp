// The document opener of shell/shell.h, for trees without the shell library.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/shell.h"

extern char** environ;

INT_PTR ShellExecuteA(ULONGLONG, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT) {
    if (verb && *verb && std::strcmp(verb, "open") != 0) return 31;
    if (!file || !*file) return 2;
    const char* opener = std::getenv("PLATFORM_OPENER");
    if (!opener || !*opener) opener = "xdg-open";
    std::string target = file[0] == '-' ? std::string("./") + file : std::string(file);
    char* argv[] = {const_cast<char*>(opener), target.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (rc != 0) return rc == ENOENT ? 2 : rc == EACCES ? 5 : 0;
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 42 : 31;
        if (done < 0 && errno != EINTR) return 31;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 42;  // still running after 5 s: it started
}
