// What a user hands the program (files and folders, dropped or chosen) as the list of files
// to add: a folder stands for the files below it.
#pragma once

#include <QStringList>

namespace vx::app {

// Files stay as they are, in their order; each folder becomes the files below it, at any
// depth, sorted by path, hidden files and folders left out (and folders reached through a
// link, which could lead in a circle). Whether a file is a medium is the reader's business.
// Entries of a folder whose names are not UTF-8 text cannot be named by the program: they
// are left out and listed in `bad_names` (spelled with replacement characters) when given.
// With `sub_folders`, each file's folder below the folder given that held it ("2024/Rome/",
// with a final "/") goes there at the same position; a file given itself, or lying right in
// the folder given, has an empty one (the source tree kept in the output folder).
QStringList ExpandMediaPaths(const QStringList& paths, QStringList* bad_names = nullptr,
                             QStringList* sub_folders = nullptr);
// The folder of `file` below `root` with a final "/", empty when it lies right in `root`
// (or is not below it at all).
QString SubFolderOf(const QString& file, const QString& root);
// Whether a sub folder kept in the list is a plain relative path that stays below the output
// folder (no "..", not absolute).
bool SafeSubFolder(const QString& sub_folder);

}  // namespace vx::app
