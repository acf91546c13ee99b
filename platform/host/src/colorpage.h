// The host's own colour page (CLSID_StandardColorPage).
#pragma once

#include "automation/unknwn.h"

namespace host {

// A new page object with a reference count of one.
IUnknown* NewStandardColorPage();

}  // namespace host
