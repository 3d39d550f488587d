// The program's start: one per user, and the message when the language file is missing.
#include <QDir>
#include <QProcess>

#include "converter_win.h"
#include "gui_support.h"
#include "instance_lock.h"
#include "probe.h"
#include "program.h"

using namespace vx_test;

class Program : public ::testing::Test {
 protected:
  void SetUp() override { OwnConfigAndRuntime(dir); }
  TempDir dir;
};

TEST_F(Program, ASecondStartEndsAtOnceWhileTheFirstRuns) {
  vx::app::TInstanceLock first;
  ASSERT_TRUE(first.TryLock());
  const TRunResult r = vx_test::Run({VX_VIDOD, "-platform", "offscreen"}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  vx::app::TInstanceLock again;
  EXPECT_FALSE(again.TryLock());
}

TEST_F(Program, AMissingLanguageFileIsToldAndNoWindowOpens) {
  vx::gui::TProgram program;
  program.Settings().SelectLng = QStringLiteral("missing.ini");
  // The settings are read at start: the stored choice names the missing file.
  program.Settings().SaveSettings();
  QStringList told;
  program.ShowFatal = [&](const QString& text) { told << text; };
  EXPECT_EQ(program.Start({}), vx::gui::TProgram::TStart::NoLanguage);
  EXPECT_EQ(told, QStringList{QStringLiteral("Failed to read language file, please reinstall program")});
  EXPECT_EQ(program.MainWindow(), nullptr);
}

TEST_F(Program, ASecondStartHandsItsFilesToTheRunningProgram) {
  vx::gui::TProgram program;
  ASSERT_EQ(program.Start({}), vx::gui::TProgram::TStart::Running);
  vx::gui::TConverterWin* win = program.MainWindow();
  ASSERT_NE(win, nullptr);
  QProcess second;
  second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  second.start(QStringLiteral(VX_VIDOD), {QStringLiteral("-platform"), QStringLiteral("offscreen"), CWavFile});
  // The running program's event loop serves the second start meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Rows().size() == 1; }));
  EXPECT_EQ(win->Scheduler().Record(1).t_FileName, CWavFile);
  // A start without files only brings the window forward.
  second.start(QStringLiteral(VX_VIDOD), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
  ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(win->Scheduler().Rows().size(), 1u);
}
