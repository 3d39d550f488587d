// Tools > Other Machines, offscreen: a login that cannot be read is refused with the reason;
// Check logs in to a private OpenSSH server and shows what its vidod-convert has, and an
// unknown host the command that adds it; Save writes the list, and the window gives the
// machines that answered slots of the scheduler.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "gui_support.h"
#include "machines_win.h"
#include "remote_support.h"

using namespace vx_test;

namespace {

class MachinesWindow : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (!sshd.Start(dir.file("sshd"))) GTEST_SKIP() << "no OpenSSH server could be started here";
    // How the program reaches machines: the server's own ssh configuration, and the
    // program's path there.
    qputenv("VIDOD_SSH", ("ssh -F " + sshd.Dir + "/ssh_config").c_str());
    qputenv("VIDOD_REMOTE_PROGRAM", VX_CONVERT);
  }
  void TearDown() override {
    win.reset();
    qunsetenv("VIDOD_SSH");
    qunsetenv("VIDOD_REMOTE_PROGRAM");
  }
  vx::gui::TMachinesWin* OpenDialog() {
    win->findChild<QAction*>(QStringLiteral("actMachines"))->trigger();
    return win->findChild<vx::gui::TMachinesWin*>();
  }
  void Enter(vx::gui::TMachinesWin* d, const QString& login, int slot_count) {
    d->LoginEdit()->setText(login);
    d->SlotsEdit()->setValue(slot_count);
    d->HereEdit()->clear();
    d->ThereEdit()->clear();
  }
  TPrivateSshd sshd;
};

TEST_F(MachinesWindow, AddCheckAndSaveGiveTheSchedulerTheMachinesThatAnswer) {
  vx::gui::TMachinesWin* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->Table()->rowCount(), 0);

  Enter(d, QStringLiteral("al ice@box"), 1);
  EXPECT_FALSE(d->AddMachine());
  EXPECT_TRUE(d->StatusLabel()->text().contains(QStringLiteral("al ice@box"))) << d->StatusLabel()->text().toStdString();
  EXPECT_EQ(d->Table()->rowCount(), 0);

  // The server, with two slots and a path mapping.
  Enter(d, sshd.Login(), 2);
  d->HereEdit()->setText(QStringLiteral("/media/films"));
  d->ThereEdit()->setText(QStringLiteral("/mnt/films"));
  ASSERT_TRUE(d->AddMachine());
  d->CheckButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !d->Checking(); }));
  const QString answer = d->StatusLabel()->text();
  EXPECT_TRUE(answer.contains(QStringLiteral("vidod-convert"))) << answer.toStdString();
  EXPECT_TRUE(answer.contains(QStringLiteral("libmp3lame"))) << answer.toStdString();
  EXPECT_EQ(d->Table()->item(0, 3)->text(), answer);

  // The same server under a name the known hosts do not have: refused, with the command.
  Enter(d, QStringLiteral("%1@localhost:%2").arg(UserName()).arg(sshd.Port), 1);
  ASSERT_TRUE(d->AddMachine());
  d->CheckButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return !d->Checking(); }));
  EXPECT_TRUE(d->StatusLabel()->text().contains(QStringLiteral("ssh -p %1 ").arg(sshd.Port)))
      << d->StatusLabel()->text().toStdString();

  d->SaveButton()->click();
  EXPECT_FALSE(d->isVisible());
  const QList<vx::app::TMachine> saved = vx::app::ReadMachineList(vx::app::MachineListPath());
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].TherePrefix, QStringLiteral("/mnt/films"));
  // The window checks them again: the one that answers gets its two slots, the other none.
  EXPECT_TRUE(WaitUntil([&] { return win->Scheduler().RemoteSlotCount() == 2; }));
}

}  // namespace
