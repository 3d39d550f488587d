// What the window does when a run is done: suspend and power off go to logind (a stand-in
// on a private session bus records them) after a notice, and never after a cancelled notice
// or a run the user stopped.
#include <QDBusConnection>
#include <QPushButton>

#include "desktop.h"
#include "gui_support.h"
#include "login_recorder.h"
#include "power_notice.h"

using namespace vx_test;
using vx::gui::TWhenDone;

namespace {

class WhenDone : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(recorder.Register()) << "no session bus (run under dbus-run-session)";
    auto desktop = std::make_unique<vx::gui::TSystemDesktop>();
    desktop->PowerBusName = QDBusConnection::sessionBus().name();
    win->SetDesktop(std::move(desktop));
    // A short notice: its length is the window's parameter, not a wait of the test.
    win->WhenDoneNoticeMs = 300;
    QObject::connect(win.get(), &vx::gui::TConverterWin::powerNoticeShown, [this] { ++notices; });
    QObject::connect(win.get(), &vx::gui::TConverterWin::powerRequested, [this] { ++requests; });
  }
  // Waits the guard time for something that must not happen.
  static bool Happens(const std::function<bool()>& what, int guard_ms) { return QTest::qWaitFor(what, guard_ms); }

  TLoginRecorder recorder;
  int notices = 0, requests = 0;
};

TEST_F(WhenDone, SuspendAndPowerOffReachLogindAfterTheNotice) {
  struct TCase {
    TWhenDone choice;
    const char* call;
  };
  for (const TCase& c : {TCase{TWhenDone::Suspend, "Suspend interactive=false"},
                         TCase{TWhenDone::PowerOff, "PowerOff interactive=false"}}) {
    recorder.Received.clear();
    notices = 0;
    ASSERT_TRUE(Add({CWavFile}));
    win->SetWhenDone(c.choice);
    win->StartCommand();
    ASSERT_TRUE(WaitUntil([&] { return notices == 1; }));
    ASSERT_NE(win->PowerNotice(), nullptr);
    EXPECT_TRUE(recorder.Received.isEmpty()) << "nothing before the notice's time is up";
    ASSERT_TRUE(WaitUntil([&] { return !recorder.Received.isEmpty(); }));
    EXPECT_EQ(recorder.Received, QStringList{QString::fromLatin1(c.call)});
    EXPECT_EQ(win->PowerNotice(), nullptr);
    EXPECT_EQ(win->WhenDone(), TWhenDone::Nothing) << "the choice was for that run";
  }
}

TEST_F(WhenDone, ACancelledNoticeAndAStoppedRunDoNothing) {
  ASSERT_TRUE(Add({CWavFile}));
  win->SetWhenDone(TWhenDone::PowerOff);
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return notices == 1; }));
  win->PowerNotice()->CancelButton()->click();
  EXPECT_EQ(win->PowerNotice(), nullptr);
  EXPECT_FALSE(Happens([&] { return requests > 0 || !recorder.Received.isEmpty(); }, 1000));

  // A run the user stops: no notice at all.
  ASSERT_TRUE(win->SelectPreset(QStringLiteral("18")));  // H.265: long enough to be stopped
  ASSERT_TRUE(Add({CLongFile}));
  win->SetWhenDone(TWhenDone::Suspend);
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Record(2).t_Reports > 0; }));
  win->StopCommand();
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(Happens([&] { return notices > 1 || !recorder.Received.isEmpty(); }, 1000));
  EXPECT_EQ(win->WhenDone(), TWhenDone::Nothing);
}

}  // namespace
