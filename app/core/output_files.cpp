/*
 * Implements outputs that appear only when whole. ReservePartFile creates a hidden dot file beside
 * the target with O_EXCL and records its device, inode and birth time. IsOwnPartFile checks those
 * facts again before AdoptIntoPartFile or RemoveOwnPartFile touches the file, so a name swapped by
 * someone else is left alone. PublishPartFile then moves the finished file to the first free final
 * name through RenameNoReplace. The calls run in order: reserve, write through the handle,
 * optionally adopt a file moved in, then publish or remove.
 */
#include "output_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vx::app {

namespace {

// The bare name (n = 0) counts as the first try, so at most 100000 names are tried before
// PublishPartFile reports EEXIST.
constexpr int CMaxNumber = 100000;  // "(n)" gives up here
constexpr int CMaxReserveTries = 1000;  // new markers tried while a name is taken
// Compared against the locally encoded bytes, not QString characters, since a character outside
// ASCII can take several bytes.
constexpr qsizetype CNameMax = 255;  // bytes of a file name (NAME_MAX)

// What recognises a reserved file: its kind, owner, device, inode and time of making.
constexpr unsigned CFileFacts = STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME;

// statx gives the device as a major/minor pair; makedev packs it into one number, so it can be
// kept and compared as a single field.
uint64_t DeviceOf(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

// A birth time of 0 stands for unknown, and IsOwnPartFile then skips that check; 5 s and 20 ns
// give 5000000020.
int64_t BirthOf(const struct statx& st) {
  if (!(st.stx_mask & STATX_BTIME)) return 0;
  return static_cast<int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
}

// A relative path is made absolute against the current folder and encoded in the locale's 8-bit
// form that the POSIX calls take.
QByteArray Native(const QString& path) { return QFileInfo(path).absoluteFilePath().toLocal8Bit(); }

QString ErrorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// The folder and the file name of base + ext.
void Split(const QString& base, const QString& ext, QString& dir, QString& name) {
  // base may carry a folder: "/out/clip" with ".mp4" gives dir "/out" and name "clip.mp4".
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
  // An empty source (none given) matches no file.
  if (b.isEmpty()) return false;
  struct stat sa {}, sb {};
  // stat follows links, so a link to the source, or another spelling of its path, counts as the
  // same file.
  return stat(Native(a).constData(), &sa) == 0 && stat(Native(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

void TFileHandle::Reset(int fd) {
  // Any descriptor held before is closed first; Reset() with the default -1 only closes.
  if (FFd >= 0) ::close(FFd);
  FFd = fd;
}

TPartFile ReservePartFile(const QString& base, const QString& ext, QString* error, int* error_code,
                          TFileHandle* handle) {
  QString dir, name;
  Split(base, ext, dir, name);
  // The stem is the name without ext: "clip" from "clip.mp4".
  const QString stem = name.left(name.size() - ext.size());
  for (int n = 0; n < CMaxReserveTries; ++n) {
    // The low 40 random bits in hexadecimal, padded to ten digits, so every token has the same
    // length.
    const QString token =
        QString::number(QRandomGenerator::system()->generate64() & 0xffffffffffull, 16).rightJustified(10, QLatin1Char('0'));
    const QString tail = QLatin1String(".part-") + token + ext;
    // The final name may use all of a name's 255 bytes: the temporary one shortens its stem
    // to fit.
    QString short_stem = stem;
    // Characters are chopped one at a time until ".stem.part-token ext" fits in 255 encoded bytes;
    // an ext too long for even an empty stem leaves the stem empty.
    while (!short_stem.isEmpty() && QFile::encodeName(QLatin1Char('.') + short_stem + tail).size() > CNameMax)
      short_stem.chop(1);
    const QString path = dir + QLatin1String("/.") + short_stem + tail;
    // O_EXCL fails with EEXIST on any existing name, and O_NOFOLLOW refuses a link there, so a
    // descriptor returned is always a file this call created.
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Takes ownership of the descriptor at once, so every early return below closes it.
      TFileHandle own(fd);
      struct statx st {};
      // The facts are read from the open descriptor, not from the name, so they describe the file
      // made here even if the name has been swapped since.
      if (::statx(fd, "", AT_EMPTY_PATH, CFileFacts, &st) != 0) {
        // errno is saved before unlink can change it; the empty file is removed, because a
        // reservation that cannot be recognised later is of no use.
        const int err = errno;
        ::unlink(Native(path).constData());
        if (error) *error = ErrorText(err);
        if (error_code) *error_code = err;
        return {};
      }
      TPartFile part;
      part.Path = path;
      part.Token = token;
      part.Device = DeviceOf(st);
      part.Inode = st.stx_ino;
      part.Birth = BirthOf(st);
      // Without a handle, own closes the descriptor on return, and the empty file stays under its
      // name.
      if (handle) *handle = std::move(own);
      return part;
    }
    // Only a collision earns another token; any other error, such as a missing folder or no
    // permission, ends the tries at once.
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

// ".clip.part-00a3f2b7c1.mp4" passes; the same name without its leading dot fails.
bool IsPartFileName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (!name.startsWith(QLatin1Char('.'))) return false;
  const qsizetype at = name.lastIndexOf(QLatin1String(".part-"));
  // at is 0 only when the name itself starts with ".part-", which leaves no stem before the
  // marker.
  if (at <= 0) return false;
  // ".part-" is followed by the hexadecimal marker and the extension.
  qsizetype i = at + 6;
  const qsizetype digits = i;
  while (i < name.size() && (name[i].isDigit() || (name[i] >= QLatin1Char('a') && name[i] <= QLatin1Char('f')))) ++i;
  // At least one digit or lower-case letter a to f must follow the marker; an upper-case letter
  // ends the run.
  if (i == digits) return false;
  // After the marker there must be the end of the name, an extension's dot, or '_'.
  return i == name.size() || name[i] == QLatin1Char('.') || name[i] == QLatin1Char('_');
}

bool IsOwnPartFile(const TPartFile& part) {
  // Cheap checks on the name come first, before the file system is asked.
  if (part.IsNull() || part.Token.isEmpty() || !IsPartFileName(part.Path)) return false;
  // The reservation's own token must still be in the name, so another reservation's part file in
  // the same folder does not match.
  if (!QFileInfo(part.Path).fileName().contains(QLatin1String(".part-") + part.Token)) return false;
  struct statx st {};
  // AT_SYMLINK_NOFOLLOW looks at a link itself, which then fails S_ISREG; the owner must be this
  // process's real user id.
  if (::statx(AT_FDCWD, Native(part.Path).constData(), AT_SYMLINK_NOFOLLOW, CFileFacts, &st) != 0 ||
      !S_ISREG(st.stx_mode) || st.stx_uid != ::getuid())
    return false;
  if (DeviceOf(st) != part.Device || st.stx_ino != part.Inode) return false;
  const int64_t birth = BirthOf(st);
  // Birth times are compared only when both sides know them; a reused inode number belongs to a
  // file made later, so its birth time differs.
  return part.Birth == 0 || birth == 0 || birth == part.Birth;
}

bool AdoptIntoPartFile(TPartFile& part, const QString& file, QString* error) {
  if (!IsOwnPartFile(part)) {
    if (error) *error = QStringLiteral("the temporary file was replaced or removed by someone else");
    return false;
  }
  // rename replaces the reserved file in one step, and it works only within one file system.
  if (::rename(Native(file).constData(), Native(part.Path).constData()) != 0) {
    if (error) *error = ErrorText(errno);
    return false;
  }
  struct statx st {};
  if (::statx(AT_FDCWD, Native(part.Path).constData(), AT_SYMLINK_NOFOLLOW, CFileFacts, &st) != 0 || !S_ISREG(st.stx_mode)) {
    if (error) *error = ErrorText(errno);
    return false;
  }
  // From here the reservation stands for the moved file, so later IsOwnPartFile checks match it,
  // not the empty file it replaced.
  part.Device = DeviceOf(st);
  part.Inode = st.stx_ino;
  part.Birth = BirthOf(st);
  return true;
}

bool RemoveOwnPartFile(const TPartFile& part, const QString& folder) {
  if (!IsOwnPartFile(part)) return false;
  if (!folder.isEmpty()) {
    const QString where = QFileInfo(part.Path).absolutePath();
    // Both sides are made absolute and cleaned, so "out/" matches "/home/u/out" when the current
    // folder is /home/u.
    if (QDir::cleanPath(where) != QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) return false;
  }
  return ::unlink(Native(part.Path).constData()) == 0;
}

bool RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray a = Native(from), b = Native(to);
  // RENAME_NOREPLACE fails with EEXIST on a taken name; only EINVAL or ENOSYS (the flag is not
  // supported) fall through to the fallbacks.
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse a replacement itself: a hard link fails on a taken name.
  if (::link(a.constData(), b.constData()) == 0) {
    ::unlink(a.constData());
    return true;
  }
  // EPERM or EOPNOTSUPP mean the file system has no hard links; any other error, EEXIST among
  // them, is returned with errno as it is.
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
  // An empty source stays empty and so equals no candidate's absolute path.
  const QString source_path = source.isEmpty() ? QString() : QFileInfo(source).absoluteFilePath();
  for (int n = 0; n < CMaxNumber; ++n) {
    // n = 0 tries base + ext, then "clip(1).mp4", "clip(2).mp4", and so on.
    const QString name = n ? base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext : base + ext;
    // The source's own path is skipped even with may_replace, so a conversion never writes over
    // its input.
    if (QFileInfo(name).absoluteFilePath() == source_path) continue;
    if (Taken(name)) {
      // Without may_replace, for a name that is the source under another path, or for one it
      // refuses, the next number is tried.
      if (!may_replace || SameFile(name, source) || !may_replace(name)) continue;
      if (::rename(Native(part).constData(), Native(name).constData()) == 0) return QFileInfo(name).absoluteFilePath();
      // A folder under that name cannot be replaced by a file, so it is numbered past.
      if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) continue;
      if (error) *error = ErrorText(errno);
      return {};
    }
    // A name that appears between the Taken check and this rename gives EEXIST and is numbered
    // past as well.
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
