// Names of status codes, for messages and logs: one list of every code the suite defines or
// returns, read by the viewer, the command-line client, formhost and the Python package.
#pragma once

#include <span>
#include <string>

#include "automation/types.h"

namespace automation {

struct StatusEntry {
    HRESULT value;
    const char* name;
};

// The list, each value once.
std::span<const StatusEntry> StatusNames();

// The name of `hr` ("E_INVALIDARG", "DISP_E_TYPEMISMATCH"); a run-time error number raised
// through 0x800A0000 is "CTL_E_<number>" ("CTL_E_53"); any other value its hex form (StatusHex).
std::string StatusName(HRESULT hr);

// `hr` as eight upper-case hex digits after "0x": "0x80004005".
std::string StatusHex(HRESULT hr);

}  // namespace automation
