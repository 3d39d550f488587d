// A second start of the program hands its files to the running one: the running program
// listens on a local socket beside its lock (in the user's private runtime folder); a second
// start sends its paths (or nothing, to bring the window forward) and ends. Both ends check
// that the other is a process of the same user.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace vx::gui {

// The socket's name (a path in the private runtime folder); empty when there is none.
QString InstanceSocketPath(QString* error = nullptr);

// From a second start: true when the running program took the paths. The running program
// may still be starting: the connection is tried again for up to retry_ms, and its answer
// awaited up to answer_ms. False, with the reason, when it cannot be handed over.
bool SendToRunningInstance(const QStringList& paths, QString* error = nullptr, int retry_ms = 5000,
                           int answer_ms = 30000);

class TInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit TInstanceServer(QObject* parent = nullptr);
  // Listens (the caller holds the lock, so a socket left by an ended program is removed).
  // False, with the reason in ErrorText, when it cannot.
  bool Listen();
  const QString& ErrorText() const { return FError; }

 signals:
  // Paths from a second start; empty when it only wants the window forward.
  void pathsReceived(const QStringList& paths);

 private:
  void Accept();
  QLocalServer* FServer;
  QString FError;
};

}  // namespace vx::gui
