#include "media_paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace vx::app {

namespace {

void CollectFiles(const QString& folder, QStringList& out) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::NoSort);
  for (const QFileInfo& e : entries) {
    if (e.isHidden() || e.fileName().startsWith(QLatin1Char('.'))) continue;
    if (e.isDir()) {
      if (!e.isSymLink()) CollectFiles(e.absoluteFilePath(), out);
    } else {
      out << e.absoluteFilePath();
    }
  }
}

}  // namespace

QStringList ExpandMediaPaths(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) {
    const QFileInfo info(p);
    if (!info.isDir()) {
      out << (info.isRelative() ? info.absoluteFilePath() : p);
      continue;
    }
    QStringList files;
    CollectFiles(info.absoluteFilePath(), files);
    std::sort(files.begin(), files.end());
    out << files;
  }
  return out;
}

}  // namespace vx::app
