// The about box frmAbout: a fixed dialog with the product's name drawn with a shadow, two lines
// on what the control does, a credit and an OK button, centred on the screen and shown without
// blocking its caller.
#pragma once

#include "host/control.h"

namespace sonello {

// The window's name among the control's windows.
inline constexpr char16_t kAboutWindow[] = u"frmAbout";
// The name of its OK button, which closes it (also pressed by Enter).
inline constexpr char16_t kAboutOk[] = u"cmdOK";

// Opens the about box of the control on `site` and returns at once. While it is open, the one
// box is brought forward instead. *window receives the box (may be null).
HRESULT ShowAbout(IControlSite* site, IContainer** window);

// The place that centres a length on the screen: the difference of the two lengths rounded to
// whole twips (halves to the even neighbour), then integer-divided by 2 (toward zero).
LONG CentredOffset(FLOAT screen, FLOAT form);

}  // namespace sonello
