// The task list while converting: queued rows start on a free slot, failures show their
// reason, the stop confirmation, and the commands refused while a slot is busy.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

#include "gui_support.h"
#include "probe.h"
#include "test_converter_support.h"
#include "task_list_model.h"

using namespace vx_test;
using namespace vx::app;
using vx::gui::TTaskListModel;

class TaskList : public GuiTest {
 protected:
  // Starts the checked rows and waits until the record converts.
  bool StartAndWaitConverting(int record) {
    win->StartCommand();
    return WaitUntil([&] { return Status(record) == csConverting; });
  }
  // The display text of a model cell; rows count from 0 while records count from 1, so record 1 is
  // row 0.
  QString Cell(int row, int column) const { return win->Model()->index(row, column).data().toString(); }
};

TEST_F(TaskList, AFileAddedWhileConvertingIsQueuedAndStartsOnTheSecondSlot) {
  ASSERT_TRUE(Add({CLongFile}));
  ASSERT_TRUE(StartAndWaitConverting(1));
  // While slot 1 is paused, the added WAV can start only on encoder 2. The wait also accepts
  // Finished because the short WAV may end before a poll sees it converting.
  win->Scheduler().Encoder(1).Pause();  // holds the first conversion while the second comes
  ASSERT_TRUE(Add({CWavFile}));
  ASSERT_TRUE(WaitUntil([&] { return Status(2) == csConverting || Status(2) == csFinished; }));
  EXPECT_EQ(win->Scheduler().Record(2).t_UsedFFEncoderID, 2);
  EXPECT_EQ(win->Scheduler().Record(1).t_UsedFFEncoderID, 1);
  win->Scheduler().Encoder(1).Resume();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Status(1), csFinished);
  EXPECT_EQ(Status(2), csFinished);
  EXPECT_EQ(Cell(0, TTaskListModel::ColProgress), QStringLiteral("100%"));
  EXPECT_EQ(win->Model()->index(0, TTaskListModel::ColProgress).data(TTaskListModel::ProgressRole).toInt(), 100);
  // A finished row is unchecked, and its progress cell shows "100%" and holds 100 in ProgressRole.
  EXPECT_EQ(win->Model()->index(0, TTaskListModel::ColCheck).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_EQ(Probe(win->Scheduler().Record(2).t_OutputFileName.toStdString(), "stream=codec_name"),
            std::vector<std::string>{"mp3"});
}

TEST_F(TaskList, AFailedRowShowsItsReasonAndTheNextRowStarts) {
  const QString gone = QString::fromStdString(dir.file("gone.wav"));
  ASSERT_TRUE(QFile::copy(CWavFile, gone));
  // Copying first lets the add succeed; removing the file before the start makes record 1 fail
  // while record 2 still converts.
  ASSERT_TRUE(Add({gone, CWavFile}));
  ASSERT_TRUE(QFile::remove(gone));
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Status(1), csFailed);
  EXPECT_EQ(Status(2), csFinished);
  EXPECT_EQ(Cell(0, TTaskListModel::ColProgress), QStringLiteral("Failed"));
  const QString reason = win->Scheduler().Record(1).t_Reason;
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(win->Model()->index(0, TTaskListModel::ColFileName).data(Qt::ToolTipRole).toString(),
            QStringLiteral("Failed: ") + reason);
  win->View()->selectRow(0);
  // The status line shows the reason only while the failed row is selected, and the counts
  // otherwise.
  EXPECT_EQ(win->StatusLine()->text(), QStringLiteral("Failed: ") + reason);
  win->View()->selectRow(1);
  EXPECT_EQ(win->StatusLine()->text(), QStringLiteral("2 files, 0 converting, 0 queued"));
}

TEST_F(TaskList, CommandsThatChangeTheWholeListAreRefusedWhileConverting) {
  ASSERT_TRUE(Add({CLongFile, CWavFile}));
  // Row 2 is unchecked, so only record 1 starts; the check states are then compared after each
  // refused command.
  win->Scheduler().SetChecked(1, false);
  ASSERT_TRUE(StartAndWaitConverting(1));
  win->Scheduler().Encoder(1).Pause();
  for (const char* name : {"actClearTaskList", "actCheckAll", "actUncheckAll", "actInvertCheck"}) {
    answers->Told.clear();
    win->Action(QLatin1String(name))->trigger();
    EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Converting, failed to operate")}) << name;
    EXPECT_EQ(RowCount(), 2) << name;
    EXPECT_TRUE(win->Scheduler().RecordOfRow(0).t_Checked) << name;
    EXPECT_FALSE(win->Scheduler().RecordOfRow(1).t_Checked) << name;
  }
  // Remove takes the selected rows that are not converting.
  win->View()->selectAll();
  win->Action(QStringLiteral("actRemoveFiles"))->trigger();
  ASSERT_EQ(RowCount(), 1);
  // Selecting all rows removes only row 2, the one not converting; record 1 stays, and record 2 is
  // marked as removed.
  EXPECT_EQ(win->Scheduler().Rows()[0].RecordIndex, 1);
  EXPECT_EQ(Status(2), csRemoved);
  win->Scheduler().Encoder(1).Resume();
  ASSERT_TRUE(WaitIdle());
  win->Action(QStringLiteral("actClearTaskList"))->trigger();
  EXPECT_EQ(RowCount(), 0);
}

TEST_F(TaskList, StopAnsweredNoChangesNothingAndYesEndsTheConversionsWithTheirOutputs) {
  ASSERT_TRUE(Add({CLongFile, CLongFile, CWavFile}));
  win->Scheduler().SelectedConvFmtID = 10;  // a video preset: long enough to be caught running
  // Each conversion holds at its first report of time reached, until the answer is given.
  for (int slot : {1, 2}) win->Scheduler().Encoder(slot).SetProgressInterval(100);
  QObject::connect(win->Model(), &QAbstractItemModel::dataChanged, win.get(), [this] {
    for (int record : {1, 2}) {
      const TConvFileInfo& r = win->Scheduler().Record(record);
      // A record with no encoder yet (id 0) falls back to encoder 1; each converting one is paused
      // after its first time report above zero, so both slots end up held.
      vx::TFFEncoder& enc = win->Scheduler().Encoder(r.t_UsedFFEncoderID > 0 ? r.t_UsedFFEncoderID : 1);
      if (r.t_Status == csConverting && r.t_ReachedTime > 0 && !enc.Paused()) enc.Pause();
    }
  });
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] {
    return win->Scheduler().Encoder(1).Paused() && win->Scheduler().Encoder(2).Paused();
  }));
  answers->Yes = false;
  win->StopCommand();
  EXPECT_EQ(answers->Asked, QStringList{QStringLiteral("Converting, do you want to stop?")});
  EXPECT_EQ(Status(1), csConverting);
  // With both slots held, record 3 is still queued; answering No leaves every status as it was.
  EXPECT_EQ(Status(3), csQueued);

  answers->Yes = true;
  win->StopCommand();
  // Answering Yes resets all three records to normal at once, while the encoders may still be
  // ending, hence the wait for CheckAllFFEncoder to reach 0.
  for (int record : {1, 2, 3}) EXPECT_EQ(Status(record), csNormal) << record;
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().CheckAllFFEncoder() == 0; }));
  for (int record : {1, 2}) {
    const TConvFileInfo& r = win->Scheduler().Record(record);
    EXPECT_EQ(r.t_Outcome, TConvOutcome::Stopped) << record;
    EXPECT_EQ(Cell(record - 1, TTaskListModel::ColProgress), QStringLiteral("Stopped"));
    // The stopped output is a whole file that an independent reader reads.
    const TOutputFacts f = ProbeOutput(r.t_OutputFileName.toStdString());
    ASSERT_NE(f.Of("video"), nullptr) << record;
    EXPECT_GT(f.Of("video")->end, 0.0) << record;
  }
  EXPECT_EQ(win->Scheduler().Record(3).t_UsedFFEncoderID, 0);  // the queued row never started
}
