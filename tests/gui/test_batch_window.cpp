// The window's batch commands, offscreen: the run paused from the toolbar's action (and a row
// from its menu) with its own state in the list and the time left standing still; a program
// closed while paused keeps the paused output as a stop does; a folder added keeps its tree;
// the watched folders' dialog refuses an output inside a watched folder and, saved, has new
// files converted.
#include <QAction>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>

#include "gui_support.h"
#include "probe.h"
#include "row_look.h"
#include "row_actions.h"
#include "task_list_model.h"
#include "watch_folders_win.h"

using namespace vx_test;
using vx::gui::TTaskListModel;

namespace {

using Batch = GuiTest;

// Waits the guard time for something that must not happen.
bool Happens(const std::function<bool()>& what, int guard_ms) { return QTest::qWaitFor(what, guard_ms); }

TEST_F(Batch, TheRunPausesAndResumesFromItsActionAndARowFromItsMenu) {
  settings.JobsAtOnce = 1;  // the second row waits in the queue
  ASSERT_TRUE(win->SelectPreset(QStringLiteral("17")));  // H.264: seconds of work for 10 s
  ASSERT_TRUE(Add({CLongFile, CWavFile}));
  QAction* pause = win->Action(QStringLiteral("actPause"));
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Space));
  EXPECT_FALSE(pause->isEnabled()) << "nothing to pause before a start";
  win->StartCommand();
  EXPECT_EQ(win->Scheduler().SlotCount(), 1);
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Record(1).t_Reports > 0; }));
  pause->trigger();
  const vx::app::TConvFileInfo& r = win->Scheduler().Record(1);
  EXPECT_TRUE(r.t_Paused);
  EXPECT_EQ(pause->text(), language.Texts.MenuResume);
  EXPECT_EQ(vx::app::LookOf(r, language.Texts).Icon, vx::app::TRowIcon::Paused);
  const QString progress = win->Model()->index(0, TTaskListModel::ColProgress).data().toString();
  EXPECT_TRUE(progress.startsWith(QStringLiteral("Paused"))) << progress.toStdString();
  EXPECT_TRUE(win->StatusLine()->text().startsWith(QStringLiteral("Paused: 0/2 done"))) << win->StatusLine()->text().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Encoder(1).Holding(); }));
  // The time left stands still while no report may come.
  const QString left = win->Model()->index(0, TTaskListModel::ColTimeLeft).data().toString();
  const int reports = r.t_Reports;
  EXPECT_FALSE(Happens([&] { return r.t_Reports != reports; }, 1000));
  EXPECT_EQ(win->Model()->index(0, TTaskListModel::ColTimeLeft).data().toString(), left);
  EXPECT_EQ(win->Scheduler().Record(2).t_Status, vx::app::csQueued) << "nothing starts while paused";

  pause->trigger();
  EXPECT_FALSE(r.t_Paused);
  EXPECT_EQ(pause->text(), language.Texts.MenuPause);

  // The row's own pause, from its menu.
  std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(0));
  QAction* row_pause = menu->findChild<QAction*>(QStringLiteral("rowPause"));
  ASSERT_NE(row_pause, nullptr);
  EXPECT_EQ(row_pause->text(), language.Texts.MenuPause);
  row_pause->trigger();
  EXPECT_TRUE(r.t_Paused);
  menu.reset(win->RowActions()->BuildMenu(0));
  row_pause = menu->findChild<QAction*>(QStringLiteral("rowPause"));
  EXPECT_EQ(row_pause->text(), language.Texts.MenuResume);
  row_pause->trigger();
  EXPECT_FALSE(r.t_Paused);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(r.t_Outcome, vx::app::TConvOutcome::Finished);
  EXPECT_EQ(win->Scheduler().Record(2).t_Outcome, vx::app::TConvOutcome::Finished);
  EXPECT_NEAR(ProbeDuration(r.t_OutputFileName.toStdString()), 10.0, 0.2);
}

// Pause after the current files, from the Actions menu: the running file finishes, the next
// waits, the status line says the run is paused, and the pause button resumes it.
TEST_F(Batch, PauseAfterTheCurrentFilesFromTheMenu) {
  settings.JobsAtOnce = 1;
  ASSERT_TRUE(Add({CWavFile, CWavFile}));
  QAction* after = win->Action(QStringLiteral("actPauseAfterCurrent"));
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->isEnabled()) << "only while converting";
  QObject::connect(win.get(), &vx::gui::TConverterWin::taskStarted, [&](int record) {
    if (record == 1) {
      EXPECT_TRUE(after->isEnabled());
      after->trigger();
    }
  });
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().RunPaused(); }));
  EXPECT_EQ(win->Scheduler().Record(1).t_Outcome, vx::app::TConvOutcome::Finished);
  EXPECT_EQ(win->Scheduler().Record(2).t_Status, vx::app::csQueued);
  EXPECT_TRUE(win->StatusLine()->text().startsWith(QStringLiteral("Paused: 1/2 done"))) << win->StatusLine()->text().toStdString();
  EXPECT_EQ(win->Action(QStringLiteral("actPause"))->text(), language.Texts.MenuResume);
  win->Action(QStringLiteral("actPause"))->trigger();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(win->Scheduler().Record(2).t_Outcome, vx::app::TConvOutcome::Finished);
  // The run is over: nothing is left to pause.
  EXPECT_TRUE(WaitUntil([&] { return !win->Action(QStringLiteral("actPause"))->isEnabled(); }));
  EXPECT_EQ(win->Action(QStringLiteral("actPause"))->text(), language.Texts.MenuPause);
  EXPECT_FALSE(win->Action(QStringLiteral("actPauseAfterCurrent"))->isEnabled());
}

TEST_F(Batch, ClosingWhilePausedKeepsTheOutputAsAStopDoes) {
  ASSERT_TRUE(win->SelectPreset(QStringLiteral("17")));  // H.264: seconds of work for 10 s
  ASSERT_TRUE(Add({CLongFile}));
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Record(1).t_Reports > 0; }));
  win->PauseCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Encoder(1).Holding(); }));
  win->close();
  const vx::app::TConvFileInfo& r = win->Scheduler().Record(1);
  EXPECT_EQ(r.t_Outcome, vx::app::TConvOutcome::Stopped);
  ASSERT_FALSE(r.t_OutputFileName.isEmpty());
  const double seconds = ProbeDuration(r.t_OutputFileName.toStdString());
  EXPECT_GT(seconds, 0.0);
  EXPECT_LT(seconds, 10.0);
}

TEST_F(Batch, AFolderAddedKeepsItsTreeInTheOutputFolder) {
  const QString in = QString::fromStdString(dir.path()) + QStringLiteral("/in/");
  for (const char* sub : {"", "2024/", "2024/Rome/"}) {
    QDir().mkpath(in + QLatin1String(sub));
    QFile::copy(CWavFile, in + QLatin1String(sub) + QStringLiteral("a.wav"));
  }
  ASSERT_TRUE(Add({in}));
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  for (const char* name : {"a.mp3", "2024/a.mp3", "2024/Rome/a.mp3"})
    EXPECT_NEAR(ProbeDuration((out + QLatin1String(name)).toStdString()), 2.0, 0.1) << name;
  // The setting turned off: the next folder's files land in the output folder, numbered.
  settings.KeepFolderTree = false;
  ASSERT_TRUE(Add({in + QStringLiteral("2024")}));
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("a(1).mp3")));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("a(2).mp3")));
}

TEST_F(Batch, WatchFoldersDialogRefusesAnOutputInsideAndWatchesWhatItSaves) {
  const QString in = QString::fromStdString(dir.path()) + QStringLiteral("/watched/");
  QDir().mkpath(in);
  vx::gui::TWatchFoldersWin* dialog = win->WatchFoldersWin();
  dialog->Load({}, 1, out);
  dialog->AddFolder(in);
  ASSERT_EQ(dialog->Folders().size(), 1u);
  dialog->OutFolderEdit()->setText(in + QStringLiteral("converted/"));
  emit dialog->OutFolderEdit()->textEdited(dialog->OutFolderEdit()->text());
  EXPECT_FALSE(dialog->Save());
  ASSERT_FALSE(answers->Told.isEmpty());
  EXPECT_TRUE(answers->Told.last().contains(QStringLiteral("inside the watched folder"))) << answers->Told.last().toStdString();
  EXPECT_EQ(win->FolderWatcher(), nullptr);

  dialog->OutFolderEdit()->setText(out + QStringLiteral("from-watch/"));
  emit dialog->OutFolderEdit()->textEdited(dialog->OutFolderEdit()->text());
  win->WatchQuietMs = 300;
  ASSERT_TRUE(dialog->Save());
  ASSERT_NE(win->FolderWatcher(), nullptr);
  EXPECT_EQ(vx::app::ReadWatchFolders().size(), 1u);
  int taken = 0;
  QObject::connect(win.get(), &vx::gui::TConverterWin::watchedFileTaken, [&](int) { ++taken; });
  QFile::copy(CWavFile, in + QStringLiteral("new.wav"));
  ASSERT_TRUE(WaitUntil([&] { return taken == 1; }));
  ASSERT_TRUE(WaitIdle());
  EXPECT_NEAR(ProbeDuration((out + QStringLiteral("from-watch/new.mp3")).toStdString()), 2.0, 0.1);
  EXPECT_EQ(taken, 1);
}

}  // namespace
