// The host's log: warnings and reasons that a control reports without failing its caller (a
// secret store that does not answer, a send that was refused). formhost writes them to its
// standard error; a test may take them instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "automation/types.h"

extern "C" {
// Writes one line to the host's log. `source` names the control or library ("Pictavo"); the
// text is one line (line breaks in it are shown escaped).
void HostLog(LPCOLESTR source, LPCOLESTR text);
}

namespace host {

// Where the log's lines go: by default standard error, as "SOURCE: TEXT". A sink set here takes
// every line (source and text as given) until it is replaced; an empty function restores
// standard error. Returns the sink that was set before.
using LogSink = std::function<void(std::u16string_view source, std::u16string_view text)>;
LogSink SetLogSink(LogSink sink);

}  // namespace host
