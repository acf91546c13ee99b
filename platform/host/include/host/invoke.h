// Late-bound calls: a member of a dispatch interface called by its name.
#pragma once

#include <string_view>
#include <vector>

#include "automation/types.h"
#include "host/error.h"

namespace host {

// Calls a control's dispatch interface by member name (late bound).
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags,
                     std::vector<VARIANT>& args, VARIANT* result, ErrorRecord* error);

}  // namespace host
