// See workers.h.
#include "workers.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace orvela {

unsigned UsableProcessors(unsigned most) {
    static const unsigned kUsable = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0
                   ? static_cast<unsigned>(std::max(CPU_COUNT(&set), 1))
                   : 1u;
    }();
    // The inner max keeps the upper bound from falling below 1, which std::clamp requires: with 8
    // usable processors, `most` 4 gives 4 and 0 gives 1.
    return std::clamp(kUsable, 1u, std::max(most, 1u));
}

void RunOnThreads(unsigned count, const std::function<void()>& work) {
    std::vector<std::thread> threads;
    try {
        // Unsigned 0 - 1 would wrap to a huge reservation.
        threads.reserve(count > 0 ? count - 1 : 0);
        for (unsigned i = 1; i < count; ++i) threads.emplace_back(work);
    } catch (const std::exception&) {
        // No more threads (std::system_error) or no memory for them: fewer run.
    }
    work();
    // Destroying a thread still joinable would terminate the process.
    for (auto& t : threads) t.join();
}

}  // namespace orvela
