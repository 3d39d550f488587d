#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace vx::app {

namespace {

constexpr int CMaxNumber = 100000;  // "(n)" and ".part<n>" give up here
constexpr qsizetype CNameMax = 255;  // bytes of a file name (NAME_MAX)

QByteArray Native(const QString& path) { return QFileInfo(path).absoluteFilePath().toLocal8Bit(); }

QString ErrorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// The folder and the file name of base + ext.
void Split(const QString& base, const QString& ext, QString& dir, QString& name) {
  const QFileInfo info(base + ext);
  dir = info.absolutePath();
  name = info.fileName();
}

bool Taken(const QString& path) {
  struct stat st {};
  return lstat(Native(path).constData(), &st) == 0;  // a dangling link takes a name too
}

// Whether two names are the same file (a link, another spelling).
bool SameFile(const QString& a, const QString& b) {
  if (b.isEmpty()) return false;
  struct stat sa {}, sb {};
  return stat(Native(a).constData(), &sa) == 0 && stat(Native(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

QString ReservePartFile(const QString& base, const QString& ext, QString* error, int* error_code) {
  QString dir, name;
  Split(base, ext, dir, name);
  const QString stem = name.left(name.size() - ext.size());
  for (int n = 0; n < CMaxNumber; ++n) {
    const QString tail = QLatin1String(".part") + (n ? QString::number(n) : QString()) + ext;
    // The final name may use all of a name's 255 bytes: the temporary one shortens its stem
    // to fit.
    QString short_stem = stem;
    while (!short_stem.isEmpty() && QFile::encodeName(QLatin1Char('.') + short_stem + tail).size() > CNameMax)
      short_stem.chop(1);
    const QString part = dir + QLatin1String("/.") + short_stem + tail;
    const int fd = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return part;
    }
    if (errno != EEXIST) {
      const int err = errno;
      if (error) *error = ErrorText(err);
      if (error_code) *error_code = err;
      return {};
    }
  }
  if (error) *error = ErrorText(EEXIST);
  if (error_code) *error_code = EEXIST;
  return {};
}

bool IsPartFileName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (!name.startsWith(QLatin1Char('.'))) return false;
  const qsizetype at = name.lastIndexOf(QLatin1String(".part"));
  if (at <= 0) return false;
  // ".part" is followed by an optional number and the extension.
  qsizetype i = at + 5;
  while (i < name.size() && name[i].isDigit()) ++i;
  return i == name.size() || name[i] == QLatin1Char('.') || name[i] == QLatin1Char('_');
}

bool RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray a = Native(from), b = Native(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse a replacement itself: a hard link fails on a taken name.
  if (::link(a.constData(), b.constData()) == 0) {
    ::unlink(a.constData());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // Neither (a FAT stick): look first; the window is small and only our own files are moved.
  if (Taken(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(a.constData(), b.constData()) == 0;
}

QString PublishPartFile(const QString& part, const QString& base, const QString& ext, const QString& source,
                        QString* error, const std::function<bool(const QString&)>& may_replace) {
  const QString source_path = source.isEmpty() ? QString() : QFileInfo(source).absoluteFilePath();
  for (int n = 0; n < CMaxNumber; ++n) {
    const QString name = n ? base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext : base + ext;
    if (QFileInfo(name).absoluteFilePath() == source_path) continue;
    if (Taken(name)) {
      if (!may_replace || SameFile(name, source) || !may_replace(name)) continue;
      if (::rename(Native(part).constData(), Native(name).constData()) == 0) return QFileInfo(name).absoluteFilePath();
      if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) continue;
      if (error) *error = ErrorText(errno);
      return {};
    }
    if (RenameNoReplace(part, name)) return QFileInfo(name).absoluteFilePath();
    if (errno != EEXIST) {
      if (error) *error = ErrorText(errno);
      return {};
    }
  }
  if (error) *error = ErrorText(EEXIST);
  return {};
}

}  // namespace vx::app
