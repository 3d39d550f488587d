// The notification at the end of a run reaches the desktop's notification service on the
// session bus, and a click on it opens the output folder. Runs on a private session bus.
#include "desktop.h"
#include "gui_support.h"
#include "notification_recorder.h"

using namespace vx_test;

namespace {

// The system desktop, with the pages and folders it would open written down instead.
class TSystemDesktopOpening : public vx::gui::TSystemDesktop {
 public:
  void OpenUrl(const QUrl& url) override { Opened << url; }
  QList<QUrl> Opened;
};

}  // namespace

using Notification = GuiTest;

TEST_F(Notification, TheEndOfARunIsNotifiedAndItsClickOpensTheFolder) {
  TNotificationRecorder recorder;
  ASSERT_TRUE(recorder.Register()) << "no session bus (run under dbus-run-session)";
  auto desktop = std::make_unique<TSystemDesktopOpening>();
  TSystemDesktopOpening* opening = desktop.get();
  win->SetDesktop(std::move(desktop));
  ASSERT_TRUE(Add({CWavFile}));
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitUntil([&] { return !recorder.Received.isEmpty(); }));
  EXPECT_EQ(recorder.Received, QStringList{QStringLiteral("Conversion finished: 1 finished, 0 failed [default,Open Folder]")});
  recorder.Click(1);
  ASSERT_TRUE(WaitUntil([&] { return !opening->Opened.isEmpty(); }));
  EXPECT_EQ(opening->Opened, QList<QUrl>{QUrl::fromLocalFile(out)});
}
