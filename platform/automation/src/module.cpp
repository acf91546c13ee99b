// The runtime's own count of objects, kept apart from the server libraries' counts.
#include "automation/module.h"

AUTOMATION_DEFINE_MODULE();

automation::ModuleCounter& automation::RuntimeModule() {
    return ThisModule();
}
