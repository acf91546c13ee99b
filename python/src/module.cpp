// The native part of the Python package `orvela`.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>

#include "automation/status.h"
#include "objects.h"
#include "registry/objbase.h"
#include "text/ascii.h"

PYBIND11_MODULE(_native, m) {
    m.doc() = "Native part of the orvela package: objects, values and the headless host";
    CoInitialize(nullptr);
    pyauto::BindObjects(m);
    pyauto::BindHosting(m);
    // Member, parameter and constant names match as the dispatch matches them: only ASCII letters
    // fold, whatever else the name holds.
    m.def(
        "fold_case", [](std::string_view name) { return text::ToAsciiLower(name); },
        "The name with its ASCII letters in lower case (the key of a case-insensitive lookup).");
    m.def(
        "status_name",
        [](uint32_t status) { return automation::StatusName(static_cast<HRESULT>(status)); },
        "The name of a status code (\"CTL_E_53\" for a run-time error number), else its hex form.");
}
