// The parts of formhost's --report that are read from the host: the elements that are open and
// the properties of the controls.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host.h"

namespace formhost {

// Every surface of the controls (nested ones included), every open window of theirs and every
// open property page, each followed by its elements: places in twips, colours unsigned; labels,
// buttons, check boxes, frames and windows fill "caption", text and combo boxes "text"; shapes
// add "fillColor", check boxes "value", picture boxes "drawnPixels" (pixels that differ from the
// back colour).
nlohmann::json ElementsReport(const std::vector<host::ControlInstance*>& controls,
                              const std::vector<std::unique_ptr<host::PageInstance>>& pages);

// Every property of the control's default interface that reads without arguments, read now
// through the type information; a failed read is null, a password "********".
nlohmann::json PropertiesReport(host::ControlInstance* control);

}  // namespace formhost
