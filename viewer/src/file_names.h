// Folder and file names as the window holds them: the file system's bytes as text, each byte that
// is not UTF-8 as its surrogate (automation::FileNameToWide), so that every file of a folder shows
// and opens, whatever its name. Qt's own listing and names take UTF-8 only.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "host/folder.h"

namespace mailpeek {

QString FileNameText(std::string_view bytes);
std::string FileNameBytes(const QString& name);

// The current folder.
QString CurrentFolder();
// `path` made absolute from the current folder and cleaned ("." and ".." resolved as text).
QString AbsoluteCleanPath(const QString& path);
// `name` inside `folder` ("/" joins without a second slash).
QString JoinName(const QString& folder, const QString& name);

using host::EntryKind;
// The folders or the files of `folder` (a link counts as what it leads to), without hidden ones
// (a leading "."), those of `pattern` only (a shell wildcard, case ignored; empty: every one),
// sorted by name with ASCII case ignored.
QStringList FolderEntries(const QString& folder, EntryKind kind, const QString& pattern = {});

}  // namespace mailpeek
