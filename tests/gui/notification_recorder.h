// A notification service of the test's own on the session bus: it records each notification
// and can say that the user clicked one.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vx_test {

class TNotificationRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Registers the service on a connection of its own, so that calls travel over the bus.
  bool Register() {
    FBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vx-test-notifications")));
    return FBus->isConnected() && FBus->registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           FBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots);
  }
  ~TNotificationRecorder() override {
    if (FBus) QDBusConnection::disconnectFromBus(QStringLiteral("vx-test-notifications"));
  }
  // The user clicks the notification.
  void Click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    FBus->send(signal);
  }

  QStringList Received;  // "summary: body [actions]"

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    (void)app, (void)replaces, (void)icon, (void)hints, (void)timeout;
    Received << summary + QStringLiteral(": ") + body + QStringLiteral(" [") + actions.join(QLatin1Char(',')) +
                    QLatin1Char(']');
    return static_cast<uint>(Received.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 private:
  std::unique_ptr<QDBusConnection> FBus;
};

}  // namespace vx_test
