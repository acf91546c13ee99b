// Work shared among threads for large files: the processors there are to share it, and running one
// function on several threads at once.
#pragma once

#include <functional>

namespace orvela {

// The processors this process may run on, at most `most` (asked once; 1 when it cannot be told).
unsigned UsableProcessors(unsigned most);

// Runs `work` on `count` threads at once, the calling thread among them, and returns when all have
// returned. Fewer threads run when one cannot be started; the calling thread always runs it. `work`
// must not throw.
void RunOnThreads(unsigned count, const std::function<void()>& work);

}  // namespace orvela
