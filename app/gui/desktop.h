// What the program asks of the desktop: opening web pages, folders and files with their
// default programs, showing a file in the file manager, and notifications. The main window
// goes through this interface (tests put their own in place).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>

namespace vx::gui {

// What the system is asked to do once a run is done.
enum class TPowerAction { Suspend, PowerOff };

class TDesktop {
 public:
  virtual ~TDesktop() = default;
  // A web page, a folder or a file with the desktop's default program.
  virtual void OpenUrl(const QUrl& url) = 0;
  // The file's folder in the file manager, with the file selected where the file manager
  // can do that.
  virtual void ShowInFolder(const QString& file) = 0;
  // A notification; on_click runs (on the main thread) when the user clicks it.
  virtual void Notify(const QString& title, const QString& body, const QString& action_text,
                      std::function<void()> on_click) = 0;
  // Suspends or powers off the machine; on_error hears why it could not (on the main
  // thread). A desktop without the means says so at once.
  virtual void Power(TPowerAction action, std::function<void(const QString& error)> on_error) {
    (void)action;
    if (on_error) on_error(QStringLiteral("not available"));
  }
};

// The freedesktop desktop: xdg-open through Qt, the FileManager1 interface for showing a file
// (its folder when no file manager offers it), the Notifications interface (nothing when
// there is no session bus).
class TSystemDesktop : public QObject, public TDesktop {
  Q_OBJECT
 public:
  TSystemDesktop();
  void OpenUrl(const QUrl& url) override;
  void ShowInFolder(const QString& file) override;
  void Notify(const QString& title, const QString& body, const QString& action_text,
              std::function<void()> on_click) override;
  // Through logind (org.freedesktop.login1 Manager Suspend or PowerOff, not interactive)
  // on the system bus, or on the connection named PowerBusName (tests: a stand-in).
  void Power(TPowerAction action, std::function<void(const QString& error)> on_error) override;
  QString PowerBusName;

 private slots:
  void ActionInvoked(uint id, const QString& key);
  void Closed(uint id, uint reason);

 private:
  std::map<uint, std::function<void()>> FClicks;  // by notification id
  bool FListening = false;
};

}  // namespace vx::gui
