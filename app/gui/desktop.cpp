/*
 * Carries out the desktop interface with Qt and D-Bus: URLs open through QDesktopServices, a file
 * is shown through the FileManager1 service or else by opening its folder, notifications go to the
 * Notifications service, and suspend or power-off goes to logind. Every D-Bus call is
 * asynchronous; where a reply matters, a QDBusPendingCallWatcher receives it and is deleted once
 * it has finished. A notification's click callback is stored in FClicks under the id the server
 * returns. It leaves FClicks when the user clicks (it then runs once) or when the server reports
 * the notification closed.
 */
#include "desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QVariantMap>

#include "icons.h"

namespace vx::gui {

namespace {

const QString CNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString CNotifyPath = QStringLiteral("/org/freedesktop/Notifications");
const QString CFileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// True when the name is registered now or can be started on demand; false when the bus is not
// connected or has no interface. Both queries wait for their replies.
bool ServiceThere(const QDBusConnection& bus, const QString& name) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<bool> there = bus.interface()->isServiceRegistered(name);
  if (there.isValid() && there.value()) return true;
  // A service that is started on demand counts too.
  const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

}  // namespace

TSystemDesktop::TSystemDesktop() = default;

void TSystemDesktop::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void TSystemDesktop::ShowInFolder(const QString& file) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // The call is sent without waiting for a reply, so a file manager that fails at ShowItems does
  // not lead to the folder fallback below.
  if (ServiceThere(bus, CFileManagerService)) {
    QDBusMessage call = QDBusMessage::createMethodCall(CFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       CFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, here left empty.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    bus.asyncCall(call);
    return;
  }
  // Without the service, only the containing folder opens and the file is not selected.
  OpenUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

void TSystemDesktop::Notify(const QString& title, const QString& body, const QString& action_text,
                            std::function<void()> on_click) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // The two signal subscriptions are made once, at the first notification, and serve every later
  // notification.
  if (!FListening) {
    FListening = true;
    bus.connect(CNotifyService, CNotifyPath, CNotifyService, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    bus.connect(CNotifyService, CNotifyPath, CNotifyService, QStringLiteral("NotificationClosed"), this,
                SLOT(Closed(uint, uint)));
  }
  QDBusMessage call = QDBusMessage::createMethodCall(CNotifyService, CNotifyPath, CNotifyService, QStringLiteral("Notify"));
  // A "default" action, labelled action_text, is offered only when there is a callback; otherwise
  // no action is listed and nothing is stored.
  const QStringList actions = on_click ? QStringList{QStringLiteral("default"), action_text} : QStringList();
  QVariantMap hints;
  hints[QStringLiteral("desktop-entry")] = QStringLiteral("vidod");
  // Notify's arguments in order: application name, replaces id 0 (a new notification), icon,
  // summary, body, actions, hints, and timeout -1 (the server's default).
  call << QStringLiteral("Vexlo Vidod Idaduvuvo") << 0u << QStringLiteral("vidod") << title << body << actions << hints
       << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, on_click] {
    const QDBusPendingReply<uint> reply = *watcher;
    // The reply carries the new notification's id, the key that ActionInvoked and
    // NotificationClosed report later.
    if (!reply.isError() && on_click) FClicks[reply.value()] = on_click;
    watcher->deleteLater();
  });
}

void TSystemDesktop::Power(TPowerAction action, std::function<void(const QString& error)> on_error) {
  // An empty PowerBusName means the system bus; otherwise the connection is looked up under that
  // name.
  QDBusConnection bus = PowerBusName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(PowerBusName);
  if (!bus.isConnected()) {
    if (on_error) on_error(QStringLiteral("no system bus"));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"),
      action == TPowerAction::Suspend ? QStringLiteral("Suspend") : QStringLiteral("PowerOff"));
  call << false;  // not interactive: no password asked for; the policy decides
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, on_error] {
    // A reply with no values: only an error is reported, through on_error with the bus's message;
    // success says nothing.
    const QDBusPendingReply<> reply = *watcher;
    if (reply.isError() && on_error) on_error(reply.error().message());
    watcher->deleteLater();
  });
}

// Unknown ids belong to other notifications and are ignored. The callback is copied and erased
// before it runs, so it runs at most once, and a callback that posts a new notification changes
// FClicks without touching the entry being run.
void TSystemDesktop::ActionInvoked(uint id, const QString&) {
  const auto it = FClicks.find(id);
  if (it == FClicks.end()) return;
  const std::function<void()> click = it->second;
  FClicks.erase(it);
  click();
}

// A closed notification can no longer be clicked, so its callback is dropped; an unknown id erases
// nothing.
void TSystemDesktop::Closed(uint id, uint) { FClicks.erase(id); }

}  // namespace vx::gui
