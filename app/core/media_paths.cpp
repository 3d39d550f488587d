/*
 * Turns the files and folders a user gives into one flat list of files, walking each folder to any
 * depth. CollectFiles lists entries through Qt, and when asked CollectBadNames reads the same
 * folder through the raw directory API to report names that are not UTF-8. ExpandMediaPaths sorts
 * and deduplicates each folder's files and can record each file's sub folder through SubFolderOf,
 * at the same position.
 */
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
    // Skips ".", ".." and hidden dot names, the same names CollectFiles skips.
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
      // Linked folders are not entered, so a link loop cannot recurse without end.
      if (!e.isSymLink()) CollectFiles(e.absoluteFilePath(), out, bad_names);
    } else {
      out << e.absoluteFilePath();
    }
  }
}

}  // namespace

QString SubFolderOf(const QString& file, const QString& root) {
  const QString folder = QFileInfo(file).absolutePath();
  const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
  // For /m/a/b/x.mkv under root /m, folder "/m/a/b" starts with "/m/", giving "a/b/"; a file right
  // in /m fails the check and gets an empty result.
  if (!folder.startsWith(WithFinalSlash(base))) return QString();
  return WithFinalSlash(folder.mid(WithFinalSlash(base).size()));
}

bool SafeSubFolder(const QString& sub_folder) {
  if (sub_folder.isEmpty()) return true;
  if (sub_folder.startsWith(QLatin1Char('/'))) return false;
  // Empty parts are skipped, so "a//b/" passes.
  for (const QString& part : sub_folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (part == QLatin1String("..") || part == QLatin1String(".")) return false;
  return true;
}

QStringList ExpandMediaPaths(const QStringList& paths, QStringList* bad_names, QStringList* sub_folders) {
  QStringList out;
  for (const QString& p : paths) {
    const QFileInfo info(p);
    if (!info.isDir()) {
      out << (info.isRelative() ? info.absoluteFilePath() : p);
      // An empty entry keeps sub_folders aligned with the output.
      if (sub_folders) *sub_folders << QString();
      continue;
    }
    QStringList files;
    CollectFiles(info.absoluteFilePath(), files, bad_names);
    // std::unique removes only adjacent repeats, so the sort must come first.
    std::sort(files.begin(), files.end());
    // A mangled name that spells another file's name lists that file a second time.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    out << files;
    if (sub_folders)
      for (const QString& f : files) *sub_folders << SubFolderOf(f, info.absoluteFilePath());
  }
  return out;
}

}  // namespace vx::app
