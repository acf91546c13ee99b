// The system's Sleep, as the counter library sees it inside the tests: the test program exports
// this definition, which the library binds to in place of the runtime's, so a roll's pauses are
// counted and none is made.
#include "automation/oleauto.h"
#include "counter_fixture.h"

Pauses& SleepLog() {
    static Pauses pauses;
    return pauses;
}

extern "C" void Sleep(DWORD milliseconds) {
    Pauses& p = SleepLog();
    p.shortest = p.count == 0 ? milliseconds : std::min(p.shortest, milliseconds);
    p.longest = std::max(p.longest, milliseconds);
    p.total += milliseconds;
    ++p.count;
}
