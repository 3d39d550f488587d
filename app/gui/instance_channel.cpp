#include "instance_channel.h"

#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

namespace vx::gui {

namespace {

// A message is one line: a JSON array of absolute paths. The answer is "ok".
constexpr qint64 CMaxMessage = 4 * 1024 * 1024;

}  // namespace

QString InstanceSocketPath() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  return dir + QStringLiteral("/vexlo-vidod-") + QString::number(getuid()) + QStringLiteral(".sock");
}

bool SendToRunningInstance(const QStringList& paths, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(InstanceSocketPath());
  if (!socket.waitForConnected(timeout_ms)) return false;
  QByteArray message = QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact);
  message += '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  return socket.readLine().trimmed() == "ok";
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), FServer(new QLocalServer(this)) {
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

bool TInstanceServer::Listen() {
  QLocalServer::removeServer(InstanceSocketPath());
  return FServer->listen(InstanceSocketPath());
}

void TInstanceServer::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > CMaxMessage) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
      QStringList paths;
      for (const QJsonValue& v : doc.array())
        if (v.isString() && !v.toString().isEmpty()) paths << v.toString();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      emit pathsReceived(paths);
    });
  }
}

}  // namespace vx::gui
