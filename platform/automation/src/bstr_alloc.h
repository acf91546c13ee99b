// BSTR allocation for the runtime's own converters, which write a string's characters straight
// into the new string instead of through a temporary copy.
#pragma once

#include "automation/oleauto.h"

namespace automation::detail {

// A string of `cch` characters whose characters are not initialised (its terminator is); null when
// there is no memory or `cch` is too large.
BSTR AllocStringUninitialised(UINT cch);

// Cuts `bstr` to its first `cch` characters (no more than it has) and returns it; the string may
// move when much of its room is given back.
BSTR ShrinkString(BSTR bstr, UINT cch);

}  // namespace automation::detail
