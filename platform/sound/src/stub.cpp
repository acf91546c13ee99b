// Placeholder entry points until the backends land: every open fails.
#include "sound/dxsound.h"

namespace sound {

namespace {
thread_local ErrorInfo lastError;
}

const ErrorInfo& LastError() {
    return lastError;
}

}  // namespace sound
