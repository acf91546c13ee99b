// Saving a form that is open in a host: every placed control writes its properties and place
// into its entry, and the form file is then written whole.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/formfile.h"
#include "host/host.h"

namespace host {

// The controls of an open form: each one with the index of its entry in FormFile::controls.
using PlacedControls = std::vector<std::pair<size_t, ControlInstance*>>;

// Runs WriteProperties on each placed control and takes its stored properties, place and size
// into its entry, then saves the form to `path` (FormFile::Save: the old file stays whole until
// the new one is complete). Entries of controls that could not be made are written as read.
//
// On failure (a control's WriteProperties failed, or the file could not be written) returns
// false with the reason in *error ("NAME: cannot save its properties", "PATH: reason"), and
// records the failure with the host's default handling as "Form_Save", error 75 with the reason
// as its description; the file on disk is then as it was.
bool SaveForm(Host& host, FormFile* form, const PlacedControls& placed, const std::string& path,
              std::string* error);

}  // namespace host
