/*
 * Takes a per-user exclusive lock on a file inside a folder only this user can enter.
 * PrivateRuntimeFolder picks the runtime folder or falls back to one made under the cache.
 * LockPath names the lock file there by user id. TryLock opens, checks and flocks that file and
 * keeps the descriptor in FFd, which the destructor closes, releasing the lock.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace vx::app {

namespace {

// A folder of this user (not a link) that no one else may enter; one of ours whose mode
// is too open is closed first.
bool IsPrivateFolder(const QString& path, QString* why) {
  if (path.isEmpty()) return false;
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  // lstat does not follow links, so a symbolic link fails the folder check even when it points to
  // a private folder.
  if (::lstat(native.constData(), &st) != 0) {
    if (why) *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    if (why) *why = QStringLiteral("%1 is not a folder of this user").arg(path);
    return false;
  }
  // Any group or other permission bit leads to a chmod to 0700, and only a failing chmod refuses:
  // mode 0755 becomes 0700 and passes.
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    if (why) *why = QStringLiteral("%1 is open to other users").arg(path);
    return false;
  }
  return true;
}

}  // namespace

QString PrivateRuntimeFolder(QString* error) {
  QString why;
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (IsPrivateFolder(runtime, &why)) return runtime;
  // A folder of our own under the user's cache, made for no one else.
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
  const QString own = cache + QStringLiteral("/Vexlo/VidodIdaduvuvo/runtime");
  QDir().mkpath(QFileInfo(own).absolutePath());
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  QString why_own;
  if (IsPrivateFolder(own, &why_own)) return own;
  // When the runtime folder gave a reason too, both reasons are reported.
  if (error) *error = why.isEmpty() ? why_own : why + QStringLiteral("; ") + why_own;
  return {};
}

QString TInstanceLock::LockPath(QString* error) {
  const QString dir = PrivateRuntimeFolder(error);
  if (dir.isEmpty()) return {};
  return dir + QStringLiteral("/vexlo-vidod-") + QString::number(getuid()) + QStringLiteral(".lock");
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) close(FFd);
}

TInstanceLock::TResult TInstanceLock::TryLock() {
  if (FFd >= 0) return TResult::Acquired;
  QString why;
  const QString lock = LockPath(&why);
  if (lock.isEmpty()) {
    FProblem = QStringLiteral("there is no private folder for the program's lock: %1").arg(why);
    return TResult::Refused;
  }
  const QByteArray path = QFile::encodeName(lock);
  // O_NOFOLLOW refuses a link at the lock's name, O_CLOEXEC keeps the descriptor out of started
  // programs, and a new file is readable only by its owner.
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    FProblem = QStringLiteral("the lock %1 cannot be opened: %2").arg(lock, QString::fromLocal8Bit(strerror(errno)));
    return TResult::Refused;
  }
  struct stat st {};
  // The opened file must be a regular file owned by this user; otherwise it is closed and refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    FProblem = QStringLiteral("the lock %1 belongs to another user").arg(lock);
    return TResult::Refused;
  }
  // LOCK_NB makes a lock held by another process return at once as Busy instead of waiting for it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return TResult::Busy;
  }
  FFd = fd;
  return TResult::Acquired;
}

}  // namespace vx::app
