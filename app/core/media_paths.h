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
QStringList ExpandMediaPaths(const QStringList& paths, QStringList* bad_names = nullptr);

}  // namespace vx::app
