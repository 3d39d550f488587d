#include "media_paths.h"

#include <dirent.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "failure_causes.h"
#include "settings.h"

namespace vx::app {

namespace {

// The names in a folder that are not UTF-8 text (Qt lists them mangled, or not at all).
void CollectBadNames(const QString& folder, QStringList& bad_names) {
  DIR* d = ::opendir(QFile::encodeName(folder).constData());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    QString name;
    if (!PathFromBytes(e->d_name, name)) bad_names << WithFinalSlash(folder) + name;
  }
  ::closedir(d);
}

void CollectFiles(const QString& folder, QStringList& out, QStringList* bad_names) {
  if (bad_names) CollectBadNames(folder, *bad_names);
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::NoSort);
  for (const QFileInfo& e : entries) {
    if (e.isHidden() || e.fileName().startsWith(QLatin1Char('.'))) continue;
    if (e.isDir()) {
      if (!e.isSymLink()) CollectFiles(e.absoluteFilePath(), out, bad_names);
    } else {
      out << e.absoluteFilePath();
    }
  }
}

}  // namespace

QStringList ExpandMediaPaths(const QStringList& paths, QStringList* bad_names) {
  QStringList out;
  for (const QString& p : paths) {
    const QFileInfo info(p);
    if (!info.isDir()) {
      out << (info.isRelative() ? info.absoluteFilePath() : p);
      continue;
    }
    QStringList files;
    CollectFiles(info.absoluteFilePath(), files, bad_names);
    std::sort(files.begin(), files.end());
    // A mangled name that spells another file's name lists that file a second time.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    out << files;
  }
  return out;
}

}  // namespace vx::app
