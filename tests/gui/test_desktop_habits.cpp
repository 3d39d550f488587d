// What users of today's converters expect: dropping files and folders, per-row actions, the
// run's progress in the status line and the title, a list kept across restarts, and the
// window's own habits.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>

#include <functional>

#include "desktop.h"
#include "output_files.h"
#include "gui_support.h"
#include "row_actions.h"
#include "task_list_model.h"
#include "task_store.h"
#include "thumbnailer.h"

using namespace vx_test;
using namespace vx::app;
using vx::gui::TTaskListModel;


class Desktop : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    UseRecordingDesktop();
  }
  void UseRecordingDesktop() {
    auto d = std::make_unique<TRecordingDesktop>();
    desktop = d.get();
    win->SetDesktop(std::move(d));
  }
  QString Cell(int row, int column) const { return win->Model()->index(row, column).data().toString(); }
  QString Copy(const QString& from, const QString& name) {
    const QString to = QString::fromStdString(dir.file(name.toStdString()));
    QDir().mkpath(QFileInfo(to).absolutePath());
    EXPECT_TRUE(QFile::copy(from, to)) << to.toStdString();
    return to;
  }
  TRecordingDesktop* desktop = nullptr;
};

TEST_F(Desktop, ADroppedFolderAddsTheMediaFilesBelowItSortedByPath) {
  const QString folder = QString::fromStdString(dir.file("drop"));
  Copy(CWavFile, "drop/b.wav");
  Copy(CWavFile, "drop/sub/a.wav");
  Copy(CVideoFile, "drop/a.mp4");
  Copy(CWavFile, "drop/.hidden.wav");
  Copy(CWavFile, "drop/.cache/c.wav");
  WriteFile(dir.file("drop/readme.txt"), "words\n");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(folder)});
  bool done = false;
  QObject::connect(win.get(), &vx::gui::TConverterWin::filesAdded, win.get(), [&] { done = true; });
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(win.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(win.get(), &drop);
  ASSERT_TRUE(WaitUntil([&] { return done; }));
  QStringList names;
  for (const TConvRow& r : win->Scheduler().Rows()) names << QDir(folder).relativeFilePath(win->Scheduler().Record(r.RecordIndex).t_FileName);
  EXPECT_EQ(names, (QStringList{"a.mp4", "b.wav", "sub/a.wav"}));
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("1 file is not media file")});
}

TEST_F(Desktop, RowActionsReachTheDesktopWithTheRightAddresses) {
  const QString gone = Copy(CWavFile, "gone.wav");
  ASSERT_TRUE(Add({CWavFile, gone}));
  ASSERT_TRUE(QFile::remove(gone));
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  const QString output = win->Scheduler().Record(1).t_OutputFileName;
  ASSERT_EQ(Status(1), csFinished);
  ASSERT_EQ(Status(2), csFailed);

  std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(0));
  for (const char* name : {"rowOpenFolder", "rowPlayOutput", "rowRevealSource"}) {
    QAction* a = menu->findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->isEnabled()) << name;
    a->trigger();
  }
  EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("rowShowReason"))->isEnabled());
  EXPECT_EQ(desktop->Calls, (QStringList{QStringLiteral("show ") + output,
                                         QStringLiteral("open ") + QUrl::fromLocalFile(output).toString(),
                                         QStringLiteral("show ") + CWavFile}));
  // The double-click plays a finished output and explains a failure.
  desktop->Calls.clear();
  emit win->View()->doubleClicked(win->Model()->index(0, TTaskListModel::ColFileName));
  EXPECT_EQ(desktop->Calls, QStringList{QStringLiteral("open ") + QUrl::fromLocalFile(output).toString()});
  emit win->View()->doubleClicked(win->Model()->index(1, TTaskListModel::ColFileName));
  vx::gui::TFailureWin* why = win->RowActions()->LastFailureWin();
  ASSERT_NE(why, nullptr);
  EXPECT_TRUE(why->Text().contains(win->Scheduler().Record(2).t_Reason));
  why->CopyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), why->Text());
  std::unique_ptr<QMenu> failed(win->RowActions()->BuildMenu(1));
  EXPECT_TRUE(failed->findChild<QAction*>(QStringLiteral("rowShowReason"))->isEnabled());
  EXPECT_FALSE(failed->findChild<QAction*>(QStringLiteral("rowPlayOutput"))->isEnabled());
}

TEST_F(Desktop, TheRunShowsItsProgressAndNotifiesWhenDone) {
  ASSERT_TRUE(Add({CLongFile, CWavFile}));
  win->Scheduler().SelectedConvFmtID = 10;
  win->Scheduler().Encoder(1).SetProgressInterval(20);
  QString title, status;
  QObject::connect(win->Model(), &QAbstractItemModel::dataChanged, win.get(), [&] {
    if (title.isEmpty() && win->Scheduler().Record(1).t_ReachedTime > 0 && win->windowTitle().contains('%')) {
      title = win->windowTitle();
      status = win->StatusLine()->text();
    }
  });
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(WaitUntil([&] { return !desktop->Calls.isEmpty(); }));
  EXPECT_EQ(desktop->Calls, QStringList{QStringLiteral("notify Conversion finished: 2 finished, 0 failed")});
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Vexlo Vidod Idaduvuvo"));
  if (title.isEmpty()) GTEST_SKIP() << "the run ended before a report of progress";
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+% - Vexlo Vidod Idaduvuvo$")).match(title).hasMatch())
      << title.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[01]/2 done, \\d+%")).match(status).hasMatch()) << status.toStdString();
}

TEST_F(Desktop, TheListSurvivesARestart) {
  ASSERT_TRUE(Add({CWavFile, CVideoFile}));
  win->Scheduler().SetChecked(1, false);
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  const QString output = win->Scheduler().Record(1).t_OutputFileName;
  win->close();
  win.reset();
  Open();
  ASSERT_EQ(RowCount(), 2);
  EXPECT_EQ(Status(1), csFinished);
  EXPECT_EQ(win->Scheduler().Record(1).t_OutputFileName, output);
  EXPECT_EQ(Cell(0, TTaskListModel::ColProgress), QStringLiteral("100%"));
  EXPECT_EQ(Status(2), csNormal);
  EXPECT_FALSE(win->Scheduler().RecordOfRow(1).t_Checked);
  EXPECT_EQ(Cell(1, TTaskListModel::ColFileName), QStringLiteral("conv_a.mp4"));
  // What the source's open told came back with the row: its start needs no open.
  const TConvFileInfo& video = win->Scheduler().Record(2);
  ASSERT_TRUE(video.t_HasSource);
  EXPECT_EQ(video.t_Source.Width, 640);
  EXPECT_EQ(video.t_Source.Height, 360);
  EXPECT_GE(video.t_Source.AudioStreamIndex, 0);
  EXPECT_GT(video.t_Source.Duration, 0);
}

// The program ended while rows converted (its saved list says so): each row comes back
// interrupted and checked; a source gone since is missing and is not started. Of the files
// the list names, only the hidden file this program reserved for the row, still the same
// file and in the row's output folder, is removed; nothing else, at this start or the next.
TEST_F(Desktop, AnInterruptedConversionRemovesOnlyItsOwnReservedFile) {
  win.reset();
  const QString folder = QString::fromStdString(dir.file("out"));
  const QString other_folder = QString::fromStdString(dir.file("keep"));
  QDir().mkpath(folder);
  QDir().mkpath(other_folder);
  QString error;
  auto reserve = [&](const QString& in, const char* stem) {
    TPartFile p = ReservePartFile(in + '/' + stem, QStringLiteral(".mp4"), &error);
    WriteFile(p.Path.toStdString(), "begun");
    return p;
  };
  auto row = [](const QString& output, const TPartFile* part, const QString& partial = {}) {
    QJsonObject o{{"source", CLongFile}, {"state", "converting"}, {"checked", false}};
    if (!output.isEmpty()) o["output"] = output;
    if (part) {
      o["partial"] = part->Path;
      o["partialToken"] = part->Token;
      o["partialDevice"] = QString::number(part->Device);
      o["partialInode"] = QString::number(part->Inode);
      o["partialBirth"] = QString::number(part->Birth);
    } else if (!partial.isEmpty()) {
      o["partial"] = partial;
    }
    return o;
  };
  struct TCase {
    const char* what;
    QJsonObject row;
    QString file;  // what the row names
    bool removed;
  };
  std::vector<TCase> cases;
  const TPartFile own = reserve(folder, "own");
  cases.push_back({"the row's own reserved file", row(folder + "/own.mp4", &own), own.Path, true});
  const TPartFile moved = reserve(folder, "moved");
  cases.push_back({"a reserved file outside the row's output folder", row(other_folder + "/moved.mp4", &moved),
                   moved.Path, false});
  const TPartFile running = reserve(folder, "long");  // another conversion's, still running
  TPartFile guessed = running;
  guessed.Token = QStringLiteral("0000000000");
  cases.push_back({"another conversion's reserved file", row(folder + "/long.mp4", &guessed), running.Path, false});
  const QString look_alike = folder + "/.long.part.mp4";
  WriteFile(look_alike.toStdString(), "someone's");
  cases.push_back({"a name that only looks like a temporary file", row(folder + "/long.mp4", nullptr, look_alike),
                   look_alike, false});
  const QString thesis = other_folder + "/thesis.odt";
  WriteFile(thesis.toStdString(), "keep me");
  cases.push_back({"a final name without a temporary file", row(thesis, nullptr), thesis, false});
  // Another file moved over the reserved name.
  TPartFile replaced = reserve(folder, "replaced");
  WriteFile(dir.file("new"), "a new file under the old name");
  ASSERT_EQ(::rename(dir.file("new").c_str(), replaced.Path.toLocal8Bit().constData()), 0);
  cases.push_back({"a reserved name that holds another file now", row(folder + "/replaced.mp4", &replaced),
                   replaced.Path, false});
  const QString final_name = folder + "/conv_a.mp4";
  WriteFile(final_name.toStdString(), "someone else's");
  cases.push_back({"a final name beside the temporary file", row(final_name, nullptr), final_name, false});

  QJsonArray rows;
  for (const TCase& c : cases) rows.append(c.row);
  rows.append(QJsonObject{{"source", "/nonexistent/gone.mp4"}, {"checked", true}, {"state", "normal"}});
  QDir().mkpath(QFileInfo(TasksFilePath()).absolutePath());
  WriteFile(TasksFilePath().toStdString(),
            QJsonDocument(QJsonObject{{"kind", "vexlo-vidod-tasks"}, {"version", 1}, {"rows", rows}}).toJson().toStdString());
  for (int start = 0; start < 2; ++start) {
    Open();
    ASSERT_EQ(RowCount(), static_cast<int>(cases.size()) + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(QFile::exists(cases[i].file), !cases[i].removed) << cases[i].what << ", start " << start;
      EXPECT_EQ(Status(static_cast<int>(i) + 1), csNormal);
      EXPECT_EQ(win->Scheduler().Record(static_cast<int>(i) + 1).t_Outcome, TConvOutcome::Interrupted);
      EXPECT_TRUE(win->Scheduler().RecordOfRow(static_cast<int>(i)).t_Checked);
    }
    EXPECT_EQ(Cell(0, TTaskListModel::ColProgress), QStringLiteral("Interrupted"));
    const int gone = static_cast<int>(cases.size());
    EXPECT_EQ(Status(gone + 1), csMissing);
    EXPECT_EQ(Cell(gone, TTaskListModel::ColProgress), QStringLiteral("Missing"));
    // The list was written again at start: it names no temporary file any more.
    QFile list(TasksFilePath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_FALSE(list.readAll().contains("partial"));
    if (start == 0) {
      for (int r = 0; r < gone; ++r) win->Scheduler().SetChecked(r, false);
      win->StartCommand();
      EXPECT_EQ(Status(gone + 1), csMissing);
      EXPECT_EQ(win->Scheduler().CheckAllFFEncoder(), 0);
    }
    win.reset();
  }
  EXPECT_EQ(QFileInfo(thesis).size(), 7);
}

// A list file that is not a plain file of a reasonable size (a FIFO would block the start
// for ever; a 2 GB file would take the memory) is set aside with a note; the program starts
// with an empty list.
TEST_F(Desktop, AListThatIsNoPlainFileIsSetAside) {
  win.reset();
  const QString path = TasksFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const std::string native = path.toStdString();
  struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a FIFO", [&] { return ::mkfifo(native.c_str(), 0600) == 0; }},
      {"a 2 GB sparse file", [&] { WriteFile(native, "{"); return ::truncate(native.c_str(), 2LL << 30) == 0; }},
      {"a folder", [&] { return QDir().mkdir(path); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.make()) << c.what;
    Open();
    EXPECT_EQ(RowCount(), 0) << c.what;
    EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
    EXPECT_TRUE(win->StatusLine()->text().startsWith(QStringLiteral("The saved task list could not be read")))
        << c.what << ": " << win->StatusLine()->text().toStdString();
    win.reset();
    const QStringList aside =
        QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("tasks.json.damaged-*")}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1) << c.what;
    const QString put = QFileInfo(path).absolutePath() + '/' + aside.first();
    if (QFileInfo(put).isDir()) QDir(put).removeRecursively();
    else QFile::remove(put);
  }
}

// A list written by something else: values of the wrong types, rows that are no objects,
// sources that are folders, devices or gone, text that is not UTF-8. What can be read is
// restored (a source that is no plain file is missing and never started); nothing crashes.
TEST_F(Desktop, AHostileListStartsWithWhatCanBeRead) {
  win.reset();
  QDir().mkpath(QFileInfo(TasksFilePath()).absolutePath());
  const QByteArray text =
      "{\"kind\": \"vexlo-vidod-tasks\", \"version\": 1, \"rows\": ["
      "1, \"x\", null, [], {\"source\": 5}, {\"source\": \"\"},"
      "{\"source\": \"/dev/zero\", \"state\": 7, \"checked\": \"yes\", \"durationUs\": \"abc\", \"facts\": []},"
      "{\"source\": \"/tmp\", \"state\": \"converting\", \"partial\": 12, \"output\": {}},"
      "{\"source\": \"/nonexistent/\xff\xfe.mp4\", \"state\": \"finished\", \"totalUs\": -5, \"log\": [1, 2]},"
      "{\"source\": \"" + CWavFile.toUtf8() + "\", \"state\": \"failed\", \"reason\": 3,"
      " \"facts\": {\"videoStream\": \"a\", \"audioStream\": 0, \"startUs\": \"0\", \"durationUs\": \"2000000\"}}"
      "]}";
  WriteFile(TasksFilePath().toStdString(), text.toStdString());
  Open();
  ASSERT_GE(RowCount(), 3);
  // The file as it was is kept beside, and the window says so.
  EXPECT_TRUE(win->StatusLine()->text().startsWith(QStringLiteral("The saved task list could not be read")))
      << win->StatusLine()->text().toStdString();
  int missing = 0;
  for (int row = 0; row < RowCount(); ++row) {
    const TConvFileInfo& r = win->Scheduler().RecordOfRow(row);
    (void)Cell(row, TTaskListModel::ColProgress);
    (void)Cell(row, TTaskListModel::ColTimeLength);
    if (r.t_FileName != CWavFile) {
      EXPECT_EQ(r.t_Status, csMissing) << r.t_FileName.toStdString();
      ++missing;
    }
  }
  EXPECT_GE(missing, 2);
  // Only the one real file may start; the others are never handed to a conversion.
  win->Scheduler().SelectedConvFmtID = 1;
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Idle(); }));
  for (int row = 0; row < RowCount(); ++row) {
    const TConvFileInfo& r = win->Scheduler().RecordOfRow(row);
    if (r.t_FileName != CWavFile) {
      EXPECT_EQ(r.t_Status, csMissing) << r.t_FileName.toStdString();
    }
  }
}

// A list of a million rows (written by something else, or grown without end) neither hangs
// the start nor takes gigabytes: the first CMaxRestoredRows rows come back in a few seconds,
// the window says how many there were, and the whole file is kept under another name.
TEST_F(Desktop, AMillionRowListRestoresItsFirstRowsAndKeepsTheWhole) {
  win.reset();
  constexpr int CRows = 1000000;
  QByteArray text = R"({"kind": "vexlo-vidod-tasks", "version": 1, "rows": [)";
  text.reserve(CRows * (CWavFile.size() + 80));
  const QByteArray source = CWavFile.toUtf8();
  for (int i = 0; i < CRows; ++i)
    text += (i ? ",\n" : "\n") + QByteArray(R"({"source": ")") + source +
            R"(", "state": "finished", "checked": false, "duration": "row )" + QByteArray::number(i) + "\"}";
  text += "\n]}\n";
  QDir().mkpath(QFileInfo(TasksFilePath()).absolutePath());
  WriteFile(TasksFilePath().toStdString(), text.toStdString());
  const qsizetype written = text.size();
  text = QByteArray();

  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  QElapsedTimer clock;
  clock.start();
  Open();
  const qint64 ms = clock.elapsed();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long grown_mib = (usage.ru_maxrss - resident * page_kib) / 1024;
  RecordProperty("restore_ms", static_cast<int>(ms));
  RecordProperty("peak_growth_mib", static_cast<int>(grown_mib));
  std::printf("a million rows: window made in %lld ms, peak memory grew by %ld MiB\n", static_cast<long long>(ms),
              grown_mib);

  ASSERT_EQ(RowCount(), CMaxRestoredRows);
  EXPECT_EQ(win->Scheduler().RecordOfRow(0).t_Duration, QStringLiteral("row 0"));
  EXPECT_EQ(win->Scheduler().RecordOfRow(RowCount() - 1).t_Duration, QStringLiteral("row %1").arg(CMaxRestoredRows - 1));
  EXPECT_EQ(Status(1), csFinished);
  const QString line = win->StatusLine()->text();
  EXPECT_TRUE(line.startsWith(QStringLiteral("The saved task list holds 1000000 rows: the first 100000 were restored, "
                                             "and the whole list was kept as ") +
                              TasksFilePath() + QStringLiteral(".long-")))
      << line.toStdString();
  // Every row is still there, beside the list written anew with the rows restored.
  const QStringList aside = QDir(QFileInfo(TasksFilePath()).absolutePath())
                                .entryList({QStringLiteral("tasks.json.long-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(QFileInfo(QFileInfo(TasksFilePath()).absolutePath() + '/' + aside.first()).size(), written);
  QFile list(TasksFilePath());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll().count("\"source\""), CMaxRestoredRows);
#ifndef VX_SANITIZE_BUILD
  // The whole file read as one tree took 1.8 GB; the text and the rows kept take a fraction.
  EXPECT_LT(grown_mib, 1024);
#endif
}

TEST_F(Desktop, ADamagedListIsSetAsideAndTheProgramStartsEmpty) {
  win.reset();
  QDir().mkpath(QFileInfo(TasksFilePath()).absolutePath());
  for (const char* text : {"{ not json", "{\"kind\": \"someone else's\", \"rows\": []}"}) {
    WriteFile(TasksFilePath().toStdString(), text);
    Open();
    EXPECT_EQ(RowCount(), 0) << text;
    EXPECT_FALSE(QFile::exists(TasksFilePath())) << text;
    EXPECT_TRUE(win->StatusLine()->text().startsWith(QStringLiteral("The saved task list could not be read")))
        << win->StatusLine()->text().toStdString();
    const QStringList aside = QDir(QFileInfo(TasksFilePath()).absolutePath())
                                  .entryList({QStringLiteral("tasks.json.damaged-*")}, QDir::Files);
    EXPECT_EQ(aside.size(), 1) << text;
    for (const QString& f : aside) QFile::remove(QFileInfo(TasksFilePath()).absolutePath() + '/' + f);
    win.reset();
  }
}

// The list file follows states and check marks, never progress: a hundred progress changes
// ask for no write, a change of state asks for one (debounced); a real conversion with its
// reports writes the list a few times (its start, its end), not once a report.
TEST_F(Desktop, ProgressNeverRewritesTheList) {
  ASSERT_TRUE(Add({CLongFile}));
  ASSERT_TRUE(WaitUntil([&] { return !win->SavePending(); }));
  const int64_t settled = TaskListWrites();
  for (int i = 0; i < 100; ++i) win->Scheduler().OnRecordChanged(1, TRecordChange::Progress);
  EXPECT_FALSE(win->SavePending());
  EXPECT_EQ(TaskListWrites(), settled);
  win->Scheduler().OnRecordChanged(1, TRecordChange::State);
  EXPECT_TRUE(win->SavePending());
  ASSERT_TRUE(WaitUntil([&] { return !win->SavePending(); }));
  EXPECT_EQ(TaskListWrites(), settled + 1);

  win->Scheduler().SelectedConvFmtID = 10;
  win->Scheduler().Encoder(1).SetProgressInterval(100);
  int reports = 0;
  auto handler = win->Scheduler().OnProgress;
  win->Scheduler().OnProgress = [&](int record, const vx::TProgressInfo& info) {
    ++reports;
    if (handler) handler(record, info);
  };
  const int64_t before = TaskListWrites();
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Idle() && Status(1) == csFinished && !win->SavePending(); }));
  EXPECT_LE(TaskListWrites() - before, 3) << reports << " progress reports";
}

TEST_F(Desktop, HabitsOfADesktopProgram) {
  ASSERT_TRUE(Add({CWavFile, CVideoFile, CLongFile}));
  QHeaderView* header = win->View()->horizontalHeader();
  // Sorting by a column header while nothing converts; the queue follows the list's order.
  header->sectionClicked(TTaskListModel::ColFileName);
  QStringList names;
  for (int row = 0; row < 3; ++row) names << Cell(row, TTaskListModel::ColFileName);
  EXPECT_EQ(names, (QStringList{"conv_a.mp4", "conv_d.wav", "conv_long.mp4"}));
  header->sectionClicked(TTaskListModel::ColFileName);
  EXPECT_EQ(Cell(0, TTaskListModel::ColFileName), QStringLiteral("conv_long.mp4"));
  EXPECT_EQ(win->Model()->index(0, TTaskListModel::ColFileName).data(Qt::ToolTipRole).toString(), CLongFile);
  // Shortcuts and tool tips.
  EXPECT_EQ(win->Action("actAddFiles")->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(win->Action("actRemoveFiles")->shortcut(), QKeySequence(QKeySequence::Delete));
  EXPECT_EQ(win->Action("actSelectAll")->shortcut(), QKeySequence(QKeySequence::SelectAll));
  EXPECT_EQ(win->Action("actStart")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
  EXPECT_EQ(win->Action("actStop")->shortcut(), QKeySequence(Qt::Key_Escape));
  EXPECT_EQ(win->Action("actStart")->toolTip(), QStringLiteral("Convert checked items"));
  // Geometry and column widths come back.
  win->show();
  win->resize(900, 500);
  header->resizeSection(TTaskListModel::ColSize, 133);
  win->close();
  win.reset();
  Open();
  win->show();
  EXPECT_EQ(win->size(), QSize(900, 500));
  EXPECT_EQ(win->View()->horizontalHeader()->sectionSize(TTaskListModel::ColSize), 133);
}

// Each row shows what its file is: a small picture from a video, the sound picture for
// sound, and the description text in the file-information window; made after the rows.
TEST_F(Desktop, RowsShowWhatTheFileIs) {
  ASSERT_TRUE(Add({CVideoFile, CWavFile}));
  ASSERT_TRUE(WaitUntil([&] { return win->Thumbnails().Look(1) && win->Thumbnails().Look(2); }));
  const QVariant picture = win->Model()->index(0, TTaskListModel::ColThumb).data(Qt::DecorationRole);
  ASSERT_EQ(picture.typeId(), QMetaType::QImage);
  const QImage image = picture.value<QImage>();
  EXPECT_EQ(image.size(), QSize(64, 36));  // 640x360 kept in proportion
  EXPECT_EQ(win->Model()->index(1, TTaskListModel::ColThumb).data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
  std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(0));
  menu->findChild<QAction*>(QStringLiteral("rowFileInfo"))->trigger();
  auto* info = win->findChild<vx::gui::TFileInfoWin*>(QStringLiteral("FileInfoWin"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->Text().contains(QStringLiteral("Duration: 00:00:02"))) << info->Text().toStdString();
}
