// The calling thread's last-error value and Sleep.
#include <chrono>
#include <thread>

#include "automation/oleauto.h"

namespace {
// Keeps a last-error value for each thread, starting at 0, and maps Sleep to the standard library,
// where zero milliseconds becomes a yield.
thread_local DWORD t_last_error = 0;
}

extern "C" {

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD dwErrCode) {
    t_last_error = dwErrCode;
}

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

}  // extern "C"
