// The scheduling of the task list on real files: slots in list order, queueing while busy,
// the preset in force when a task starts, failures that free their slot, stopping, names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>

#include "row_look.h"
#include "scheduler.h"
#include "test_converter_support.h"
#include "test_support.h"
#include "vexlo/platform.h"

using namespace vx::app;

namespace {

const QString CVideo = QStringLiteral(VX_MEDIA "/conv_a.mp4");
const QString CWav = QStringLiteral(VX_MEDIA "/conv_d.wav");

class Scheduling : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TFormatListRow> rows;
    cat.Build(QStringLiteral("/nonexistent/"), rows);
    out = QString::fromStdString(dir.path()) + QStringLiteral("/");
  }
  std::unique_ptr<TConvertScheduler> Make(int slot_count) {
    auto s = std::make_unique<TConvertScheduler>(cat, texts, slot_count);
    s->ConvOutPath = out;
    s->SelectedConvFmtID = 1;
    s->OnTaskStarted = [this, p = s.get()](int record) {
      started.push_back(record);
      int converting = 0;
      for (const TConvFileInfo& r : p->Records()) converting += r.t_Status == csConverting ? 1 : 0;
      max_converting = std::max(max_converting, converting);
    };
    return s;
  }
  // Serves the main-thread queue until nothing is queued or converting.
  static bool RunToIdle(TConvertScheduler& s, int timeout_s = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    vx::CheckSynchronize(20);  // the posted queue scan
    while (!s.Idle()) {
      if (std::chrono::steady_clock::now() > end) return false;
      vx::CheckSynchronize(20);
    }
    return true;
  }
  // A copy of a medium under another name.
  QString Copy(const QString& from, const QString& name) {
    const QString to = QString::fromStdString(dir.file(name.toStdString()));
    QFile::copy(from, to);
    return to;
  }

  vx_test::TempDir dir;
  QString out;
  TPresetCatalogue cat;
  TLanguageTexts texts;
  std::vector<int> started;
  int max_converting = 0;
};

TEST_F(Scheduling, FiveRowsRunTwoAtATimeInListOrder) {
  auto s = Make(2);
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << Copy(CWav, QStringLiteral("f%1.wav").arg(i));
  const TAddFilesResult added = s->AddFiles(files);
  ASSERT_EQ(added.Added, 5);
  const QString size = QString::asprintf("%0.2f K", static_cast<double>(QFileInfo(CWav).size()) / 1024);
  for (const TConvRow& row : s->Rows()) {
    const TConvFileInfo& r = s->Record(row.RecordIndex);
    const TRowLook look = LookOf(r, texts);
    EXPECT_TRUE(r.t_Checked);
    EXPECT_EQ(look.Icon, TRowIcon::Normal);
    EXPECT_EQ(look.TimeLength, QStringLiteral("0:00:02"));
    EXPECT_EQ(look.Size, size);
  }
  vx::CheckSynchronize(50);
  EXPECT_TRUE(started.empty()) << "nothing starts before the start command";
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(max_converting, 2);
  EXPECT_EQ(s->Record(1).t_UsedFFEncoderID, 1);
  EXPECT_EQ(s->Record(2).t_UsedFFEncoderID, 2);
  for (int i = 1; i <= 5; ++i) {
    const TConvFileInfo& r = s->Record(i);
    EXPECT_EQ(r.t_Status, csFinished);
    EXPECT_EQ(r.t_Outcome, TConvOutcome::Finished);
    const TRowLook look = LookOf(s->RecordOfRow(i - 1), texts);
    EXPECT_FALSE(r.t_Checked);
    EXPECT_EQ(look.Icon, TRowIcon::Finished);
    EXPECT_EQ(look.Progress, QStringLiteral("100%"));
    EXPECT_EQ(look.TimeLength, QStringLiteral("0:00:02"));
    EXPECT_EQ(look.Size, size);
    EXPECT_EQ(look.Output, QStringLiteral("f%1.mp3").arg(i));
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("f%1.mp3").arg(i)));
  }
}

// One scheduler: the end of a conversion is what starts the next queued row, on its slot,
// within the same event (no later pass over the queue); a slot holds one task at a time, and
// the events of a task reach only its own record while it converts.
TEST_F(Scheduling, TheNextRowStartsFromTheEndOfThePreviousOnItsSlot) {
  auto s = Make(2);
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << Copy(CWav, QStringLiteral("n%1.wav").arg(i));
  ASSERT_EQ(s->AddFiles(files).Added, 5);
  QStringList faults;
  auto record_start = s->OnTaskStarted;
  s->OnTaskStarted = [&, record_start, p = s.get()](int record) {
    record_start(record);
    const int slot = p->Record(record).t_UsedFFEncoderID;
    if (p->Encoder(slot).TasksCount() != 1)
      faults << QStringLiteral("slot %1 holds %2 tasks at the start of %3").arg(slot).arg(p->Encoder(slot).TasksCount()).arg(record);
    for (int other = 1; other <= static_cast<int>(p->Records().size()); ++other)
      if (other != record && p->Record(other).t_Status == csConverting && p->Record(other).t_UsedFFEncoderID == slot)
        faults << QStringLiteral("%1 starts on slot %2 while %3 converts there").arg(record).arg(slot).arg(other);
  };
  s->OnProgress = [&, p = s.get()](int record, const vx::TProgressInfo&) {
    if (p->Record(record).t_Status != csConverting) faults << QStringLiteral("progress of %1, not converting").arg(record);
  };
  // Looked at once the event that ended a row is over: every slot that a waiting row can
  // take has taken one.
  int looks = 0;
  s->OnTaskEnded = [&, p = s.get()](int ended) {
    vx::MyPostToMainThread([&, p, ended] {
      ++looks;
      int converting = 0, queued = 0;
      for (const TConvFileInfo& r : p->Records()) {
        converting += r.t_Status == csConverting ? 1 : 0;
        queued += r.t_Status == csQueued ? 1 : 0;
      }
      if (converting != std::min(p->SlotCount(), converting + queued))
        faults << QStringLiteral("after the end of %1: %2 converting, %3 queued").arg(ended).arg(converting).arg(queued);
    });
  };
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  vx::CheckSynchronize(0);
  EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(max_converting, 2);
  EXPECT_EQ(looks, 5);
  EXPECT_TRUE(faults.empty()) << faults.join(QStringLiteral("; ")).toStdString();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s->Record(i).t_Outcome, TConvOutcome::Finished) << i;
  for (int slot = 1; slot <= 2; ++slot) EXPECT_EQ(s->Encoder(slot).TasksCount(), 0) << "an ended conversion's task goes";
}

TEST_F(Scheduling, AFileAddedWhileConvertingIsQueuedAndStartsOnTheOtherSlot) {
  auto s = Make(2);
  s->SelectedConvFmtID = 11;  // a slower video job
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  vx::CheckSynchronize(50);
  ASSERT_EQ(s->CheckAllFFEncoder(), 1);
  s->AddFiles({CWav});
  EXPECT_EQ(s->Record(2).t_Status, csQueued);
  EXPECT_EQ(LookOf(s->RecordOfRow(1), texts).Icon, TRowIcon::Queued);
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(2).t_UsedFFEncoderID, 2);
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::Finished);
  EXPECT_EQ(s->Record(1).t_Outcome, TConvOutcome::Finished);
}

TEST_F(Scheduling, SameSourceThreeTimesGivesNumberedNames) {
  auto s = Make(2);
  const QString a = Copy(CWav, QStringLiteral("a.wav"));
  ASSERT_EQ(s->AddFiles({a, a, a}).Added, 3);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  QStringList names;
  for (int i = 1; i <= 3; ++i) names << QFileInfo(s->Record(i).t_OutputFileName).fileName();
  // The names are given as the outputs are whole: two conversions run at once, so which of
  // them ends first (and takes "(1)") is open.
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral("a(1).mp3"), QStringLiteral("a(2).mp3"), QStringLiteral("a.mp3")}));
  for (const QString& n : names) EXPECT_GT(QFileInfo(out + n).size(), 0) << n.toStdString();
}

// A run that ends without finishing fails with the engine's message and the library's line,
// loses its partial output and frees its slot; the next row then starts with the preset in
// force at that moment.
TEST_F(Scheduling, FailedRunFreesItsSlotAndTheNextRowStarts) {
  cat.ConvertFmtInfo[9].t_.grpFormats = fmtSWF;  // iPhone into SWF: MPEG-4 video is refused
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  // The second row starts with preset 1: switched as soon as the first has started (its
  // failure may start the second within the same pass over the main-thread queue).
  auto record_start = s->OnTaskStarted;
  s->OnTaskStarted = [record_start, p = s.get()](int record) {
    record_start(record);
    if (record == 1) p->SelectedConvFmtID = 1;
  };
  ASSERT_EQ(s->AddFiles({CVideo, CWav}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_EQ(started, (std::vector<int>{1, 2}));
  const TConvFileInfo& bad = s->Record(1);
  EXPECT_EQ(bad.t_Status, csFailed);
  EXPECT_EQ(bad.t_Outcome, TConvOutcome::Failed);
  EXPECT_FALSE(bad.t_Reason.isEmpty());
  EXPECT_TRUE(bad.t_Reason.contains(QLatin1String("SWF muxer"))) << bad.t_Reason.toStdString();
  EXPECT_EQ(LookOf(s->RecordOfRow(0), texts).Icon, TRowIcon::Failed);
  EXPECT_TRUE(s->RecordOfRow(0).t_Checked);
  EXPECT_FALSE(QFileInfo::exists(bad.t_OutputFileName)) << bad.t_OutputFileName.toStdString();
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::Finished);
  EXPECT_TRUE(s->Record(2).t_OutputFileName.endsWith(QLatin1String("conv_d.mp3")));
  EXPECT_EQ(s->CheckAllFFEncoder(), 0);
}

TEST_F(Scheduling, ASourceGoneBeforeItsStartFailsAndTheQueueGoesOn) {
  auto s = Make(1);
  const QString gone = Copy(CWav, QStringLiteral("gone.wav"));
  ASSERT_EQ(s->AddFiles({gone, CWav}).Added, 2);
  QFile::remove(gone);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Outcome, TConvOutcome::Failed);
  EXPECT_EQ(s->Record(1).t_Reason, texts.CauseNotFound);
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::Finished);
}

TEST_F(Scheduling, UnreadableFilesAreCountedAndGetNoRow) {
  auto s = Make(2);
  vx_test::WriteFile(dir.file("a.txt"), "text");
  vx_test::WriteFile(dir.file("b.txt"), "more text");
  TAddFilesResult r = s->AddFiles({QString::fromStdString(dir.file("a.txt")), CWav});
  EXPECT_EQ(r.Added, 1);
  EXPECT_EQ(r.Message, QStringLiteral("1 file is not media file"));
  r = s->AddFiles({QString::fromStdString(dir.file("a.txt")), QString::fromStdString(dir.file("b.txt")),
                   QStringLiteral("/nonexistent.mkv")});
  EXPECT_EQ(r.Message, QStringLiteral("3 files are not media file"));
  EXPECT_EQ(s->Records().size(), 5u);
  EXPECT_EQ(s->Rows().size(), 1u);
  EXPECT_EQ(s->GetConvItemIndex(2), 1);
  EXPECT_EQ(s->GetConvItemIndex(1), 0);

  // Files are read on several threads at once and still come in the order given.
  const QString a = QString::fromStdString(dir.file("a.txt")), b = QString::fromStdString(dir.file("b.txt"));
  const QStringList mixed = {CWav, a, CVideo, b, CWav, CVideo};
  r = s->AddFiles(mixed);
  EXPECT_EQ(r.Added, 4);
  EXPECT_EQ(r.Failed, (QStringList{a, b}));
  ASSERT_EQ(s->Records().size(), 11u);
  for (int i = 0; i < mixed.size(); ++i) EXPECT_EQ(s->Record(6 + i).t_FileName, mixed[i]) << i;
  ASSERT_EQ(s->Rows().size(), 5u);
  const std::vector<int> rows_of = {6, 8, 10, 11};
  for (size_t k = 0; k < rows_of.size(); ++k) EXPECT_EQ(s->Rows()[k + 1].RecordIndex, rows_of[k]) << k;
  EXPECT_GT(s->Record(8).t_Source.Width, 0);
  EXPECT_LT(s->Record(10).t_Source.VideoStreamIndex, 0);
}

TEST_F(Scheduling, OutputFolderThatCannotBeCreatedStopsTheStart) {
  auto s = Make(2);
  ASSERT_EQ(s->AddFiles({CWav}).Added, 1);
  vx_test::WriteFile(dir.file("plainfile"), "x");
  s->ConvOutPath = QString::fromStdString(dir.file("plainfile")) + QStringLiteral("/sub");
  QString message;
  EXPECT_FALSE(s->StartChecked(&message));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Can not create the folder: "))) << message.toStdString();
  EXPECT_EQ(s->Record(1).t_Status, csNormal);
  // A folder that does not exist yet is made, with its parents.
  s->ConvOutPath = out + QStringLiteral("new/deeper");
  EXPECT_TRUE(s->StartChecked());
  EXPECT_EQ(s->ConvOutPath, out + QStringLiteral("new/deeper/"));
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("new/deeper/conv_d.mp3")));
}

// A stop ends the running task keeping its output (with its trailer) and starts nothing else;
// every unfinished row goes back to normal.
TEST_F(Scheduling, StopKeepsTheOutputAndReportsTheTimeReached) {
  auto s = Make(1);
  s->SelectedConvFmtID = 11;
  s->Encoder(1).SetProgressInterval(100);
  bool stopped = false;
  s->OnProgress = [&](int, const vx::TProgressInfo& p) {
    if (!stopped && p.CurrentDuration > 0 && p.CurrentDuration != INT64_MAX) {
      stopped = true;
      s->Stop(false);
    }
  };
  ASSERT_EQ(s->AddFiles({CVideo, CWav}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  const TConvFileInfo& r = s->Record(1);
  if (!stopped) GTEST_SKIP() << "the conversion ended before its first progress report";
  ASSERT_EQ(r.t_Outcome, TConvOutcome::Stopped);
  EXPECT_EQ(r.t_Status, csNormal);
  EXPECT_EQ(LookOf(s->RecordOfRow(0), texts).Icon, TRowIcon::Stopped);
  EXPECT_GT(r.t_ReachedTime, 0);
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(r.t_OutputFileName.toStdString());
  ASSERT_NE(f.Of("video"), nullptr);
  EXPECT_GT(f.Of("video")->end, 0.0);
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::None);
  EXPECT_EQ(s->Record(2).t_Status, csNormal);
  EXPECT_EQ(started, std::vector<int>{1});
}

// The files in the output folder, hidden ones too.
QStringList FolderFiles(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Stop asked twice at once: the writes are given up, so the output's end (an MP4's index) may
// never be written. Such a file is not whole and never gets a name; whatever stays is readable.
TEST_F(Scheduling, StopAskedTwiceLeavesNoBrokenOutput) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;  // MP4
  s->Encoder(1).SetProgressInterval(100);
  bool stopped = false;
  s->OnProgress = [&](int, const vx::TProgressInfo& p) {
    if (!stopped && p.CurrentDuration > 0 && p.CurrentDuration != INT64_MAX) {
      stopped = true;
      s->Stop(false);
      s->Stop(false);
    }
  };
  ASSERT_EQ(s->AddFiles({Copy(QStringLiteral(VX_MEDIA "/conv_long.mp4"), QStringLiteral("long.mp4"))}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  if (!stopped) GTEST_SKIP() << "the conversion ended before its first progress report";
  const TConvFileInfo& r = s->Record(1);
  EXPECT_EQ(r.t_Outcome, TConvOutcome::Stopped);
  for (const QString& name : FolderFiles(out)) {
    EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "a temporary file stayed: " << name.toStdString();
    const vx_test::TRunResult probe =
        vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                      (out + name).toStdString()},
                     true);
    EXPECT_EQ(probe.status, 0) << name.toStdString() << ": " << probe.out;
  }
}

// While a conversion runs only its hidden temporary file is in the folder; the output gets
// its final name when it is whole, and the temporary file is gone.
TEST_F(Scheduling, OutputsAppearOnlyWhenWhole) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  s->Encoder(1).SetProgressInterval(100);
  QStringList during;
  s->OnProgress = [&](int, const vx::TProgressInfo&) {
    if (during.isEmpty()) during = FolderFiles(out);
  };
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_EQ(s->Record(1).t_Outcome, TConvOutcome::Finished);
  ASSERT_EQ(during.size(), 1);
  EXPECT_TRUE(during.first().startsWith(QStringLiteral(".conv_a.part-")) && during.first().endsWith(QStringLiteral(".mp4")))
      << during.first().toStdString();
  EXPECT_EQ(FolderFiles(out), QStringList{QStringLiteral("conv_a.mp4")});
  EXPECT_EQ(s->Record(1).t_OutputFileName, out + QStringLiteral("conv_a.mp4"));
  EXPECT_NE(vx_test::ProbeOutput(s->Record(1).t_OutputFileName.toStdString()).Of("video"), nullptr);
}

// A file that takes the output's name while the conversion runs is kept; the output is
// numbered when it is named.
TEST_F(Scheduling, AFileThatAppearsMeanwhileIsNeverReplaced) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  s->Encoder(1).SetProgressInterval(100);
  bool written = false;
  s->OnProgress = [&](int, const vx::TProgressInfo&) {
    if (!written) vx_test::WriteFile((out + QStringLiteral("conv_a.mp4")).toStdString(), "not yours");
    written = true;
  };
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_TRUE(written);
  EXPECT_EQ(s->Record(1).t_OutputFileName, out + QStringLiteral("conv_a(1).mp4"));
  QFile f(out + QStringLiteral("conv_a.mp4"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("not yours"));
  EXPECT_EQ(FolderFiles(out), (QStringList{QStringLiteral("conv_a(1).mp4"), QStringLiteral("conv_a.mp4")}));
}

// A stop before the first picture leaves no file at all (the stop is posted as the task
// starts, so it lands while the source is being opened; should the machine be slow enough
// to encode pictures first, the output must then be whole). A failure leaves nothing.
TEST_F(Scheduling, NothingIsLeftOfAStopBeforeAnyPictureOrOfAFailure) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  auto record_start = s->OnTaskStarted;
  s->OnTaskStarted = [&, record_start](int record) {
    record_start(record);
    vx::MyPostToMainThread([&] { s->Stop(false); });
  };
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  const TConvFileInfo& r = s->Record(1);
  EXPECT_EQ(r.t_Outcome, TConvOutcome::Stopped);
  if (r.t_FramesWritten < 1 && r.t_ReachedTime < 1000000) {
    EXPECT_EQ(FolderFiles(out), QStringList{});
    EXPECT_TRUE(r.t_OutputFileName.isEmpty());
  } else {
    EXPECT_EQ(FolderFiles(out), QStringList{QStringLiteral("conv_a.mp4")});
    EXPECT_NE(vx_test::ProbeOutput(r.t_OutputFileName.toStdString()).Of("video"), nullptr);
  }

  const QStringList before = FolderFiles(out);
  cat.ConvertFmtInfo[9].t_.grpFormats = fmtSWF;  // MPEG-4 video into SWF is refused
  s->OnTaskStarted = record_start;
  s->SetChecked(0, true);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Outcome, TConvOutcome::Failed);
  EXPECT_EQ(FolderFiles(out), before);
}

// Converting into the source's own folder with the source's own ending: the source is read,
// never written, and the output takes a numbered name.
TEST_F(Scheduling, TheSourceIsNeverReplaced) {
  auto s = Make(1);
  s->SelectedConvFmtID = 9;  // WAV
  const QString src = Copy(CWav, QStringLiteral("tone.wav"));
  QFile f(src);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  ASSERT_EQ(QFileInfo(src).absolutePath() + QLatin1Char('/'), out);  // the output folder is the source's
  ASSERT_EQ(s->AddFiles({src}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_EQ(s->Record(1).t_Outcome, TConvOutcome::Finished) << s->Record(1).t_Reason.toStdString();
  EXPECT_EQ(QFileInfo(s->Record(1).t_OutputFileName).fileName(), QStringLiteral("tone(1).wav"))
      << FolderFiles(QFileInfo(src).absolutePath()).join(QLatin1Char(' ')).toStdString();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

// The causes users meet, each told in plain words (the library's line kept in the details).
TEST_F(Scheduling, FailuresAreToldInPlainWords) {
  const QString video_only = QStringLiteral(VX_MEDIA "/seek_src.mp4");
  auto s = Make(1);
  // A sound preset on a file without sound; a file that is no longer media; a folder gone.
  const QString text = Copy(CWav, QStringLiteral("was_sound.wav"));
  ASSERT_EQ(s->AddFiles({video_only, text}).Added, 2);
  vx_test::WriteFile(text.toStdString(), "no longer a sound");
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Reason, texts.CauseNoSound);
  EXPECT_EQ(s->Record(2).t_Reason, texts.CauseNotMedia);
  EXPECT_FALSE(s->Record(2).t_LogLines.isEmpty()) << "the library's line stays for the details";

  s->ConvOutPath = out + QStringLiteral("gone");
  s->SetChecked(0, true);
  ASSERT_TRUE(s->StartChecked());
  QDir(out + QStringLiteral("gone")).removeRecursively();
  s->SelectedConvFmtID = 10;
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Reason, texts.CauseFolderMissing.arg(out + QStringLiteral("gone")));
}

// A video preset on a file without pictures converts its sound into the video container.
TEST_F(Scheduling, AVideoPresetOnSoundGivesTheSoundInTheVideoContainer) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  ASSERT_EQ(s->AddFiles({CWav}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_EQ(s->Record(1).t_Outcome, TConvOutcome::Finished) << s->Record(1).t_Reason.toStdString();
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(s->Record(1).t_OutputFileName.toStdString());
  EXPECT_EQ(f.Of("video"), nullptr);
  ASSERT_NE(f.Of("audio"), nullptr);
  EXPECT_EQ(f.Of("audio")->codec, "aac");
}

// A source cut short while it is read would end the conversion early as if it were whole: it
// fails instead, saying so, and leaves no output.
TEST_F(Scheduling, ASourceCutShortDuringTheConversionFails) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  s->Encoder(1).SetProgressInterval(100);
  const QString src = Copy(QStringLiteral(VX_MEDIA "/conv_long.mp4"), QStringLiteral("long.mp4"));
  bool cut = false;
  s->OnProgress = [&](int, const vx::TProgressInfo&) {
    if (!cut) cut = ::truncate(src.toLocal8Bit().constData(), QFileInfo(src).size() / 3) == 0;
  };
  ASSERT_EQ(s->AddFiles({src}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  ASSERT_TRUE(cut);
  EXPECT_EQ(s->Record(1).t_Outcome, TConvOutcome::Failed);
  EXPECT_EQ(s->Record(1).t_Reason, texts.CauseSourceGone);
  EXPECT_EQ(FolderFiles(out), QStringList{QStringLiteral("long.mp4")});
}

// A source that was damaged before it was added converts what can be read: the row is
// finished and says where the source breaks off.
TEST_F(Scheduling, ADamagedSourceIsConvertedAndTheRowSaysWhere) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  const std::string whole = vx_test::ReadFile(VX_MEDIA "/damage_src.mkv");
  const QString src = QString::fromStdString(dir.file("cut.mkv"));
  vx_test::WriteFile(src.toStdString(), whole.substr(0, whole.size() / 2));
  ASSERT_EQ(s->AddFiles({src, CWav}).Added, 2);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  const TConvFileInfo& r = s->Record(1);
  ASSERT_EQ(r.t_Outcome, TConvOutcome::Finished) << r.t_Reason.toStdString();
  EXPECT_GE(r.t_DamagedAt, 1000000);
  EXPECT_LT(r.t_DamagedAt, 2000000);
  EXPECT_EQ(r.t_Reason, texts.CauseDamaged.arg(QStringLiteral("0:00:01")));
  const double length = vx_test::ProbeDuration(r.t_OutputFileName.toStdString());
  EXPECT_GT(length, 1.0);
  EXPECT_LT(length, 2.0);
  // A whole source says nothing of the kind.
  EXPECT_EQ(s->Record(2).t_Outcome, TConvOutcome::Finished);
  EXPECT_EQ(s->Record(2).t_DamagedAt, -1);
  EXPECT_TRUE(s->Record(2).t_Reason.isEmpty());
}

// The watermark is read from the program folder whatever its name holds: blanks, quotes,
// colons, commas, brackets, a backslash; a folder without it fails the conversion instead of
// reading another file.
TEST_F(Scheduling, TheWatermarkIsFoundInAFolderOfAnyName) {
  cat.ConvertFmtInfo[9].t_.chkWaterMark = true;  // preset 10
  const std::string odd = dir.file("pro g'r\"a:m, [x];y\\z %d") + "/";
  const std::string empty = dir.file("no mark") + "/";
  std::filesystem::create_directories(odd);
  std::filesystem::create_directories(empty);
  std::filesystem::copy_file(std::filesystem::path(VX_CONVERT).parent_path() / "watermark.png", odd + "watermark.png");
  for (const std::string& folder : {odd, empty}) {
    SCOPED_TRACE(folder);
    auto s = Make(1);
    s->SelectedConvFmtID = 10;
    s->Builder().ProgramFolder = QString::fromStdString(folder);
    ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
    ASSERT_TRUE(s->StartChecked());
    ASSERT_TRUE(RunToIdle(*s));
    const TConvFileInfo& r = s->Record(1);
    if (folder == odd) {
      ASSERT_EQ(r.t_Outcome, TConvOutcome::Finished) << r.t_Reason.toStdString();
      const vx_test::TOutputFacts f = vx_test::ProbeOutput(r.t_OutputFileName.toStdString());
      ASSERT_NE(f.Of("video"), nullptr);
      EXPECT_EQ(f.Of("video")->width, 640);
    } else {
      EXPECT_EQ(r.t_Outcome, TConvOutcome::Failed);
      EXPECT_TRUE(r.t_Reason.contains(QStringLiteral("watermark.png")) ||
                  r.t_LogLines.join(QLatin1Char(' ')).contains(QStringLiteral("watermark.png")))
          << r.t_Reason.toStdString();
    }
    QDir(out).removeRecursively();
  }
}

}  // namespace

// Adding a file reads what its conversion needs, once; the start builds the options from
// those facts and does not open the file again (the builder decodes no picture).
TEST_F(Scheduling, AStartUsesTheFactsReadWhenTheFileWasAdded) {
  auto s = Make(1);
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  const TConvFileInfo& r = s->Record(1);
  ASSERT_TRUE(r.t_HasSource);
  EXPECT_EQ(r.t_Source.Width, 640);
  EXPECT_EQ(r.t_Source.Height, 360);
  EXPECT_GE(r.t_Source.VideoStreamIndex, 0);
  EXPECT_GE(r.t_Source.AudioStreamIndex, 0);
  EXPECT_EQ(r.t_Size, QFileInfo(CVideo).size());
  EXPECT_NEAR(static_cast<double>(r.t_DurationUs) / 1e6, 2.0, 0.1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Outcome, TConvOutcome::Finished);
  EXPECT_EQ(s->Builder().Source().Width, 640);
  EXPECT_TRUE(s->Builder().Picture().Empty());
}

namespace {

// A raw stream has no length: the row's progress is a percentage all the same (estimated from
// the bytes read), ends at 100 %, and its length column gives the length converted.
TEST_F(Scheduling, ARawStreamShowsProgressAndItsLength) {
  auto s = Make(1);
  s->SelectedConvFmtID = 10;
  const TAddFilesResult added = s->AddFiles({QStringLiteral(VX_MEDIA "/odd_es.h264")});
  ASSERT_EQ(added.Added, 1);
  EXPECT_EQ(LookOf(s->RecordOfRow(0), texts).TimeLength, QStringLiteral("N/A"));
  std::vector<QString> shown;
  s->OnProgress = [&](int record, const vx::TProgressInfo&) { shown.push_back(LookOf(s->Record(record), texts).Progress); };
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  EXPECT_EQ(s->Record(1).t_Status, csFinished);
  ASSERT_FALSE(shown.empty());
  for (const QString& p : shown) EXPECT_NE(p, QStringLiteral("N/A"));
  EXPECT_EQ(shown.back(), QStringLiteral("100%"));
  EXPECT_EQ(LookOf(s->RecordOfRow(0), texts).TimeLength, QStringLiteral("0:00:02"));
}

}  // namespace

namespace {

// A graphics card that cannot encode (here a render node that is a plain file): the row is
// converted with the processor's encoder and says so, it does not fail; and a modern preset
// that finds nothing to use in a source fails before it starts, with its reason.
TEST_F(Scheduling, AGraphicsCardThatFailsFallsBackToTheProcessor) {
  auto s = Make(1);
  s->SelectedConvFmtID = cat.FindPreset(QStringLiteral("H264-MP4"));
  ASSERT_GT(s->SelectedConvFmtID, 16);
  const QString node = QString::fromStdString(dir.file("renderD128"));
  QFile f(node);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  s->Modern.Hardware = true;
  s->Modern.HardwareDevice = node;
  int ended = 0;
  s->OnTaskEnded = [&](int) { ++ended; };
  ASSERT_EQ(s->AddFiles({CVideo}).Added, 1);
  ASSERT_TRUE(s->StartChecked());
  ASSERT_TRUE(RunToIdle(*s));
  const TConvFileInfo& r = s->Record(1);
  EXPECT_EQ(r.t_Status, csFinished) << r.t_Reason.toStdString();
  EXPECT_EQ(ended, 1);  // one end told, after the second try
  ASSERT_FALSE(r.t_Notes.isEmpty());
  EXPECT_TRUE(r.t_Notes.join(QLatin1Char(' ')).contains(QLatin1String("processor"))) << r.t_Notes.join('|').toStdString();
  const vx_test::TOutputFacts o = vx_test::ProbeOutput(r.t_OutputFileName.toStdString());
  ASSERT_NE(o.Of("video"), nullptr);
  EXPECT_EQ(o.Of("video")->codec, "h264");

  auto t = Make(1);
  t->SelectedConvFmtID = cat.FindPreset(QStringLiteral("GIF"));
  ASSERT_EQ(t->AddFiles({CWav}).Added, 1);
  ASSERT_TRUE(t->StartChecked());
  ASSERT_TRUE(RunToIdle(*t));
  EXPECT_EQ(t->Record(1).t_Status, csFailed);
  EXPECT_EQ(t->Record(1).t_Reason, QLatin1String("The source has no pictures."));
}

}  // namespace
