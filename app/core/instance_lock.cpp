#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace vx::app {

QString TInstanceLock::LockPath() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  return dir + QStringLiteral("/vexlo-vidod-") + QString::number(getuid()) + QStringLiteral(".lock");
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) close(FFd);
}

bool TInstanceLock::TryLock() {
  if (FFd >= 0) return true;
  const QByteArray path = QFile::encodeName(LockPath());
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no place for a lock: better two programs than none
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  FFd = fd;
  return true;
}

}  // namespace vx::app
