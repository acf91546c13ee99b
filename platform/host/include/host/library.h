// The library a control class comes from: its file and the version of its version resource.
#pragma once

#include <string>

#include "automation/types.h"

namespace host {

// The library a control class comes from.
struct LibraryInfo {
    std::string path;  // the library file
    LONG major = 0, minor = 0, revision = 0;
};
// The library file that holds the code of an object (its vtable), found through the loader.
std::string LibraryPathOf(const void* object);
// The library at a path with the version of its version resource (0.0.0 without one).
LibraryInfo ReadLibraryInfo(const std::string& path);

}  // namespace host
