// The count of live objects and server locks of one server library, which its DllCanUnloadNow
// reports. Every library (and every program) that creates objects with ComObject has its own
// count, set up with one line in one of its source files:
//
//     AUTOMATION_DEFINE_MODULE();
//
// The function that finds the count has hidden visibility, so each shared object binds to its own
// definition and never sees another library's objects.
#pragma once

#include <atomic>

#include "automation/types.h"

namespace automation {

class ModuleCounter {
  public:
    // Returns the new count.
    long Lock() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    long Unlock() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    long Count() const { return count_.load(std::memory_order_acquire); }
    // What DllCanUnloadNow answers: S_OK when nothing is alive and nothing is locked.
    HRESULT CanUnloadNow() const { return Count() == 0 ? S_OK : S_FALSE; }

  private:
    std::atomic<long> count_{0};
};

// This library's count; defined by AUTOMATION_DEFINE_MODULE().
__attribute__((visibility("hidden"))) ModuleCounter& ThisModule();

// The count of the automation runtime library itself (objects it makes for its own purposes).
ModuleCounter& RuntimeModule();

}  // namespace automation

#define AUTOMATION_DEFINE_MODULE()                                                              \
    __attribute__((visibility("hidden"))) automation::ModuleCounter& automation::ThisModule() { \
        static automation::ModuleCounter counter;                                               \
        return counter;                                                                         \
    }                                                                                           \
    static_assert(true, "")
