/*
 * Passes paths from a second start to the running program over a local socket. The socket is named
 * from the private runtime folder and the user id. SendToRunningInstance connects, retrying while
 * the server may not listen yet. It checks the peer's user, writes one JSON line and waits for
 * "ok". TInstanceServer listens with user-only access and drops peers of other users. It reads one
 * line per connection, answers, disconnects and emits the paths.
 */
#include "instance_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "instance_lock.h"

namespace vx::gui {

namespace {

// A message is one line: a JSON array of absolute paths. The answer is "ok".
constexpr qint64 CMaxMessage = 4 * 1024 * 1024;

// Whether the process at the other end of a connected local socket is of this user.
bool PeerIsThisUser(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the credentials of the process at the other end; an invalid descriptor or a
  // failing call counts as another user.
  if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

QString InstanceSocketPath(QString* error) {
  const QString dir = vx::app::PrivateRuntimeFolder(error);
  if (dir.isEmpty()) return {};
  // Example: with user id 1000 the name ends in "vexlo-vidod-1000.sock".
  return dir + QStringLiteral("/vexlo-vidod-") + QString::number(getuid()) + QStringLiteral(".sock");
}

bool SendToRunningInstance(const QStringList& paths, QString* error, int retry_ms, int answer_ms) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  QString why;
  const QString name = InstanceSocketPath(&why);
  if (name.isEmpty()) return fail(why);
  QLocalSocket socket;
  // The running program may not listen yet (it listens right after taking the lock, so only
  // a moment): try again until the time is up.
  const QDeadlineTimer connect_deadline(retry_ms);
  for (;;) {
    socket.connectToServer(name);
    // Each wait lasts at least 100 ms even when less time remains; a failed attempt is aborted and
    // retried 100 ms later.
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(100, connect_deadline.remainingTime())))) break;
    if (connect_deadline.hasExpired())
      return fail(QStringLiteral("the running program could not be reached at %1: %2").arg(name, socket.errorString()));
    socket.abort();
    QThread::msleep(100);
  }
  // Checked before anything is written, so no paths reach a process of another user.
  if (!PeerIsThisUser(socket.socketDescriptor()))
    return fail(QStringLiteral("%1 is held by a process of another user").arg(name));
  QByteArray message = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
  // The newline ends the message, because the server waits for a whole line before parsing.
  message += '\n';
  socket.write(message);
  // A program still reading a long list answers once its window is up.
  const QDeadlineTimer answer_deadline(answer_ms);
  // Writing and reading share one answer_ms deadline.
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(static_cast<int>(answer_deadline.remainingTime())) || answer_deadline.hasExpired())
      return fail(QStringLiteral("the running program did not take the files: %1").arg(socket.errorString()));
  while (!socket.canReadLine())
    if (answer_deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(answer_deadline.remainingTime())))
      return fail(QStringLiteral("the running program did not answer"));
  // Any line other than "ok", after trimming, counts as a refusal.
  if (socket.readLine().trimmed() != "ok") return fail(QStringLiteral("the running program refused the files"));
  return true;
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), FServer(new QLocalServer(this)) {
  // UserAccessOption limits the socket to this user, in addition to the peer check in Accept.
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

bool TInstanceServer::Listen() {
  QString why;
  const QString name = InstanceSocketPath(&why);
  if (name.isEmpty()) {
    FError = why;
    return false;
  }
  // A socket file left by an ended program would make listen fail, so it is removed first.
  QLocalServer::removeServer(name);
  if (!FServer->listen(name)) {
    FError = QStringLiteral("%1: %2").arg(name, FServer->errorString());
    return false;
  }
  return true;
}

void TInstanceServer::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    // Each socket deletes itself once disconnected, which includes the disconnect the handler
    // below starts.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // More than 4 MiB waiting ends the connection with no answer.
      if (socket->bytesAvailable() > CMaxMessage) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      // Text that is not a JSON array gives no paths, and non-string or empty entries are dropped.
      // The sender still gets "ok", and an empty list is emitted as from a start without paths.
      const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
      QStringList paths;
      for (const QJsonValue& v : doc.array())
        if (v.isString() && !v.toString().isEmpty()) paths << v.toString();
      // The answer is queued and flushed before the signal, so the sender is not held up while the
      // paths are handled.
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      emit pathsReceived(paths);
    });
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0) emit socket->readyRead();
  }
}

}  // namespace vx::gui
