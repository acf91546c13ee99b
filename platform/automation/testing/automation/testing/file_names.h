// File names that every component must reach by name: the file system's bytes and the UTF-16 form
// they take in automation strings (and in Python's os.fsdecode). Names that are not UTF-8 come from
// old mail archives and from files copied from other systems.
#pragma once

#include <string>
#include <vector>

namespace automation::testing {

struct FileNameCase {
    const char* what;
    std::string bytes;    // on disk
    std::u16string wide;  // in an automation string
};

inline const std::vector<FileNameCase>& FileNames() {
    static const std::vector<FileNameCase> kNames = {
        {"ASCII", "plain name", u"plain name"},
        {"UTF-8 accented", "caf\xC3\xA9 \xC3\xBC", u"caf\u00e9 \u00fc"},
        {"Latin-1, not UTF-8", "caf\xE9", u"caf\xDCE9"},
        {"lone continuation byte", "x\x80y", u"x\xDC80y"},
        {"ends in a truncated sequence", "end\xE2\x82", u"end\xDCE2\xDC82"},
        {"newline", "two\nlines", u"two\nlines"},
    };
    return kNames;
}

}  // namespace automation::testing
