#include "file_names.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstdlib>

#include "automation/codepage.h"

namespace mailpeek {

QString FileNameText(std::string_view bytes) {
    return QString::fromStdU16String(automation::FileNameToWide(bytes));
}

std::string FileNameBytes(const QString& name) {
    return automation::WideToFileName(name.toStdU16String());
}

QString CurrentFolder() {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return QStringLiteral("/");
    QString folder = FileNameText(cwd);
    std::free(cwd);
    return folder;
}

QString AbsoluteCleanPath(const QString& path) {
    return QDir::cleanPath(path.startsWith('/') ? path : JoinName(CurrentFolder(), path));
}

QString JoinName(const QString& folder, const QString& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QStringList FolderEntries(const QString& folder, EntryKind kind, const QString& pattern) {
    QStringList out;
    const std::string dir_bytes = FileNameBytes(folder);
    const std::string pattern_bytes = FileNameBytes(pattern);
    DIR* dir = ::opendir(dir_bytes.c_str());
    if (!dir) return out;
    const std::string prefix = dir_bytes.empty() || dir_bytes.back() == '/' ? dir_bytes
                                                                             : dir_bytes + '/';
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (!pattern_bytes.empty() &&
            ::fnmatch(pattern_bytes.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        struct stat st;
        if (::stat((prefix + name).c_str(), &st) != 0) continue;
        if (kind == EntryKind::kFolders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
            out << FileNameText(name);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return out;
}

}  // namespace mailpeek
