// The sample library description (tests/data/typelib-sample.json) that the type library and
// dispatch tests read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The description's text; empty when the file cannot be read.
inline std::string ReadSample() {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/typelib-sample.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
