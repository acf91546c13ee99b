// File names for extracted parts. A part's file name comes from the message, which anybody may
// have written: it must not choose where the file goes, carry control characters to a terminal,
// or replace a file that is already there.
#pragma once

#include <string>
#include <string_view>

namespace orvela_cli {

// The name under which a part is written into the extraction folder: the last path component of
// the message's name (split at "/" and at "\\"), control characters replaced by "_", cut to the
// file system's limit of 255 bytes (leaving room for a number up to kMaxAlternative, see
// NumberedName). A name that is then empty, "." or ".." becomes "part-N" with N = part_index.
std::string SafeFileName(std::string_view from_message, int part_index);

// The n-th alternative of a name (n >= 1): "report (2).pdf" for "report.pdf", "notes (1)" for
// "notes", ".profile (1)" for ".profile". n = 0 gives the name itself.
std::string NumberedName(std::string_view name, int n);
// The highest number an alternative takes.
inline constexpr int kMaxAlternative = 9999;

}  // namespace orvela_cli

namespace orvela_cli {

// Text from a message made safe to show on a terminal: control characters other than TAB and LF
// (and the C1 controls) replaced by "_".
std::string PrintableText(std::string_view text);

}  // namespace orvela_cli
