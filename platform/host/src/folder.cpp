/*
 * Lists the names directly inside a folder, filtered by kind and wildcard and sorted without
 * regard to case; a folder that cannot be opened gives the same empty list as an empty one.
 */
#include "host/folder.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "text/ascii.h"

namespace host {

std::vector<std::string> FolderEntries(const std::string& folder, EntryKind kind,
                                       const std::vector<std::string>& patterns) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Drops "." and ".." along with the hidden names.
        if (name.empty() || name[0] == '.') continue;
        struct stat st;
        // stat follows links: a link to a folder counts as a folder, a dangling one is skipped.
        if (::stat((prefix + name).c_str(), &st) != 0) continue;
        if (kind == EntryKind::kFolders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
        // Patterns restrict files only.
        bool matches = kind == EntryKind::kFolders || patterns.empty();
        for (size_t i = 0; !matches && i < patterns.size(); ++i)
            matches = ::fnmatch(patterns[i].c_str(), name.c_str(), FNM_CASEFOLD) == 0;
        if (matches) out.push_back(name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        // "A" and "a" still need a fixed order, whatever order readdir gave.
        if (text::EqualsIgnoreCase(a, b)) return a < b;
        return text::LessIgnoreCase(std::string_view(a), std::string_view(b));
    });
    return out;
}

}  // namespace host
