// A second start of the program hands its files to the running one: the running program
// listens on a local socket beside its lock; a second start sends its paths (or nothing, to
// bring the window forward) and ends.
#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace vx::gui {

// The socket's name (a path in the runtime folder, per user).
QString InstanceSocketPath();

// From a second start: true when the running program took the paths.
bool SendToRunningInstance(const QStringList& paths, int timeout_ms = 3000);

class TInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit TInstanceServer(QObject* parent = nullptr);
  // Listens (the caller holds the lock, so a socket left by an ended program is removed).
  bool Listen();

 signals:
  // Paths from a second start; empty when it only wants the window forward.
  void pathsReceived(const QStringList& paths);

 private:
  void Accept();
  QLocalServer* FServer;
};

}  // namespace vx::gui
