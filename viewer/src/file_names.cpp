/*
 * Converts file names between the system's bytes and QString, and builds paths and folder listings
 * on that. FolderEntries passes bytes to the host's listing and converts each result back.
 * Relative paths start from the process's current folder.
 */
#include "file_names.h"

#include <unistd.h>

#include <QDir>
#include <cstdlib>

#include "automation/codepage.h"
#include "host/folder.h"

namespace mailpeek {

QString FileNameText(std::string_view bytes) {
    return QString::fromStdU16String(automation::FileNameToWide(bytes));
}

std::string FileNameBytes(const QString& name) {
    return automation::WideToFileName(name.toStdU16String());
}

QString CurrentFolder() {
    // With a null buffer getcwd allocates the result, hence the free below.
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
    // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QStringList FolderEntries(const QString& folder, EntryKind kind, const QString& pattern) {
    QStringList out;
    std::vector<std::string> patterns;
    if (!pattern.isEmpty()) patterns.push_back(FileNameBytes(pattern));
    for (const std::string& name : host::FolderEntries(FileNameBytes(folder), kind, patterns))
        out << FileNameText(name);
    return out;
}

}  // namespace mailpeek
