// The file dialog: an outside control that asks the user for a file through the host's open-file
// dialog. What a client calls, by dispatch id.
#pragma once

#include "automation/types.h"

namespace outside::filedialog {

inline constexpr char16_t kProgId[] = u"Outside.FileDialog";

// FileName (string, read and write): the full path of the file chosen by the last ShowOpen, or
// what a client set. A cancelled dialog leaves it as it was.
constexpr DISPID kFileName = 1;
// DialogTitle and Filter (strings, read and write): the dialog's title (empty: the host's own)
// and its filter, "Text|*.txt|All|*.*" pairs (empty: every file).
constexpr DISPID kDialogTitle = 2;
constexpr DISPID kFilter = 3;
// ShowOpen(): shows the open-file dialog, starting in the folder of FileName, and returns when it
// is closed.
constexpr DISPID kShowOpen = 30;

}  // namespace outside::filedialog
