// Saving a form that is open in a host.
#include "host/formsave.h"

#include "automation/codepage.h"
#include "values.h"

namespace host {

// Works on a copy of the form, which replaces the caller's only after the file is written. On
// failure *form stays as it was, and the reason goes to the host's reports and to error.
bool SaveForm(Host& host, FormFile* form, const PlacedControls& placed, const std::string& path,
              std::string* error) {
    std::string reason;
    FormFile next = *form;
    for (const auto& [index, c] : placed) {
        // A control without an entry in the form is not saved.
        if (index >= next.controls.size()) continue;
        FormControl& entry = next.controls[index];
        nlohmann::json properties;
        if (FAILED(c->Save(&properties))) {
            reason = c->name() + ": cannot save its properties";
            break;
        }
        entry.properties = std::move(properties);
        // Controls are placed in pixels, while the form file holds twips.
        entry.left = PixelsToTwips(c->left());
        entry.top = PixelsToTwips(c->top());
        entry.width = PixelsToTwips(c->surface()->width());
        entry.height = PixelsToTwips(c->surface()->height());
    }
    if (reason.empty() && next.Save(path, &reason)) {
        *form = std::move(next);
        return true;
    }
    host.ReportError("Form_Save", ErrorRecord{75, automation::FromUtf8(reason)});
    if (error) *error = reason;
    return false;
}

}  // namespace host
