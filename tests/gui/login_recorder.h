// A stand-in for logind on the session bus: it records each Suspend and PowerOff it is asked
// for, with its "interactive" argument, and does nothing else.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <memory>

namespace vx_test {

class TLoginRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  // Registers the service on a connection of its own, so that calls travel over the bus.
  bool Register() {
    FBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vx-test-login1")));
    return FBus->isConnected() && FBus->registerService(QStringLiteral("org.freedesktop.login1")) &&
           FBus->registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
  }
  ~TLoginRecorder() override {
    if (!FBus) return;
    FBus->unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vx-test-login1"));
  }

  QStringList Received;  // "Suspend interactive=false"

 public slots:
  void Suspend(bool interactive) { Received << QStringLiteral("Suspend interactive=") + (interactive ? "true" : "false"); }
  void PowerOff(bool interactive) { Received << QStringLiteral("PowerOff interactive=") + (interactive ? "true" : "false"); }

 private:
  std::unique_ptr<QDBusConnection> FBus;
};

}  // namespace vx_test
