// The program's start: one per user, files handed to the running copy (never lost, never to
// another user), and the message when the language file is missing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <memory>
#include <vector>

#include "converter_win.h"
#include "gui_support.h"
#include "instance_channel.h"
#include "instance_lock.h"
#include "probe.h"
#include "program.h"
#include "task_store.h"

using namespace vx_test;

class Program : public ::testing::Test {
 protected:
  void SetUp() override { OwnConfigAndRuntime(dir); }

  // A copy of the program in a process of its own, with the test's folders.
  std::unique_ptr<QProcess> StartVidod(const QStringList& files) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p->start(QStringLiteral(VX_VIDOD), QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + files);
    return p;
  }
  static bool Ended(const QProcess& p) { return p.state() == QProcess::NotRunning; }
  // The sources of the saved list (written shortly after each change of rows).
  static QStringList SavedSources() {
    QFile f(vx::app::TasksFilePath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList sources;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("rows").toArray())
      sources << v.toObject().value("source").toString();
    return sources;
  }
  TempDir dir;
};

// A copy that holds the lock but does not answer: the files cannot be handed over, and the
// start says so and fails instead of ending as if they had been taken.
TEST_F(Program, AStartThatCannotHandItsFilesOverFailsVisibly) {
  vx::app::TInstanceLock first;
  ASSERT_EQ(first.TryLock(), vx::app::TInstanceLock::TResult::Acquired);
  const TRunResult r = vx_test::Run({VX_VIDOD, "-platform", "offscreen", CWavFile.toStdString()}, true);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("could not be handed"), std::string::npos) << r.out;
  vx::app::TInstanceLock again;
  EXPECT_EQ(again.TryLock(), vx::app::TInstanceLock::TResult::Busy);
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
  auto second = StartVidod({CWavFile});
  // The running program's event loop serves the second start meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return Ended(*second); }));
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Rows().size() == 1; }));
  EXPECT_EQ(win->Scheduler().Record(1).t_FileName, CWavFile);
  // A start without files only brings the window forward.
  second = StartVidod({});
  ASSERT_TRUE(WaitUntil([&] { return Ended(*second); }));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(win->Scheduler().Rows().size(), 1u);

  // Four starts at once: every file arrives.
  const QStringList files = {CWavFile, CVideoFile, CLongFile, QStringLiteral(VX_MEDIA "/conv_b.mkv")};
  std::vector<std::unique_ptr<QProcess>> starts;
  for (const QString& f : files) starts.push_back(StartVidod({f}));
  for (auto& s : starts) {
    ASSERT_TRUE(WaitUntil([&] { return Ended(*s); }));
    EXPECT_EQ(s->exitCode(), 0) << s->readAllStandardError().toStdString();
  }
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().Rows().size() == 5; }));
  QStringList got;
  for (const auto& row : win->Scheduler().Rows()) got << win->Scheduler().Record(row.RecordIndex).t_FileName;
  for (const QString& f : files) EXPECT_TRUE(got.contains(f)) << f.toStdString();
}

// A second start while the first is still starting (reading a long list): the first listens
// as soon as it holds the lock, so the file waits there until the window is up.
TEST_F(Program, AStartDuringTheFirstCopysStartUpHandsItsFileOver) {
  QJsonArray rows;
  for (int i = 0; i < 30000; ++i)
    rows.append(QJsonObject{{"source", QStringLiteral("/nonexistent/%1.mp4").arg(i)}, {"state", "normal"}});
  QDir().mkpath(QFileInfo(vx::app::TasksFilePath()).absolutePath());
  WriteFile(vx::app::TasksFilePath().toStdString(),
            QJsonDocument(QJsonObject{{"kind", "vexlo-vidod-tasks"}, {"version", 1}, {"rows", rows}})
                .toJson()
                .toStdString());
  auto first = StartVidod({});
  // The socket appears when the first copy holds the lock and listens, before its list is read.
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(vx::gui::InstanceSocketPath()) || Ended(*first); }));
  ASSERT_FALSE(Ended(*first)) << first->readAllStandardError().toStdString();
  auto second = StartVidod({CWavFile});
  ASSERT_TRUE(WaitUntil([&] { return Ended(*second); }));
  EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return SavedSources().contains(CWavFile); })) << "the file handed over never arrived";
  first->kill();
  first->waitForFinished();
}

// No place another user can reach is trusted: a runtime folder of another user is passed
// over for a private folder of ours, and a lock file of another owner is refused with a
// message. (Files of another owner can only be made by the superuser.)
TEST_F(Program, AnotherUsersFilesAreNeverTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of another owner needs the superuser";
  const uid_t nobody = 65534;
  const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
  const std::string lock = vx::app::TInstanceLock::LockPath().toStdString();
  ASSERT_FALSE(lock.empty());
  WriteFile(lock, "");
  ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
  ASSERT_EQ(::chown(lock.c_str(), nobody, nobody), 0);
  {
    vx::gui::TProgram program;
    QStringList told;
    program.ShowFatal = [&](const QString& text) { told << text; };
    EXPECT_EQ(program.Start({CWavFile}), vx::gui::TProgram::TStart::LockRefused);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("belongs to another user"))) << told.first().toStdString();
    EXPECT_EQ(program.MainWindow(), nullptr);
  }
  ::unlink(lock.c_str());

  // The runtime folder itself belongs to someone else: ours goes elsewhere, and works.
  ASSERT_EQ(::chown(runtime.c_str(), nobody, nobody), 0);
  const QString folder = vx::app::PrivateRuntimeFolder();
  EXPECT_FALSE(folder.isEmpty());
  EXPECT_FALSE(folder.startsWith(QString::fromStdString(runtime))) << folder.toStdString();
  vx::app::TInstanceLock own;
  EXPECT_EQ(own.TryLock(), vx::app::TInstanceLock::TResult::Acquired) << own.Problem().toStdString();
  ::chown(runtime.c_str(), 0, 0);
}

// Ending as a desktop program: SIGTERM during a conversion closes the window as a person
// would (the conversion stopped with its output finished, nothing half-written under a
// final name, the list and the settings saved).
TEST_F(Program, SigtermDuringAConversionEndsAsClosingTheWindowDoes) {
  vx::gui::TProgram program;
  ASSERT_EQ(program.Start({}), vx::gui::TProgram::TStart::Running);
  vx::gui::TConverterWin* win = program.MainWindow();
  const QString out = QString::fromStdString(dir.file("out/"));
  win->Scheduler().ConvOutPath = out;
  program.Settings().ConvOutPath = out;
  bool added = false;
  QObject::connect(win, &vx::gui::TConverterWin::filesAdded, [&] { added = true; });
  win->AddFilesToConvert({CLongFile}, false);
  ASSERT_TRUE(WaitUntil([&] { return added; }));
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return win->Scheduler().CheckAllFFEncoder() == 1; }));
  ASSERT_FALSE(QFileInfo::exists(vx::app::SettingsFilePath()));
  ::raise(SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return win->IsClosed(); }));
  EXPECT_EQ(win->Scheduler().CheckAllFFEncoder(), 0);
  EXPECT_TRUE(QFileInfo::exists(vx::app::SettingsFilePath()));
  EXPECT_TRUE(SavedSources().contains(CLongFile));
  // What is in the folder under a final name is whole: the stopped output, finished.
  for (const QString& name : QDir(out).entryList(QDir::Files)) {
    const TRunResult probe = vx_test::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                  (out + name).toStdString()}, true);
    EXPECT_EQ(probe.status, 0) << name.toStdString() << ": " << probe.out;
    EXPECT_FALSE(probe.out.empty());
  }
}

// The same for a real program, ended by SIGTERM while it waits: status 0, the settings file
// written, and a preset chosen earlier saved the moment it was chosen.
TEST_F(Program, ARealProgramEndedBySigtermSavesItsSettings) {
  {
    vx::gui::TProgram program;
    ASSERT_EQ(program.Start({}), vx::gui::TProgram::TStart::Running);
    auto* box = program.MainWindow()->findChild<QComboBox*>(QStringLiteral("ConvFmtList"));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(box->findText(QStringLiteral("iPhone"), Qt::MatchContains));
    vx::app::TSettings stored;
    stored.ReadSettings();
    EXPECT_EQ(stored.SelectConvFmtListItemID, box->currentIndex()) << "the choice was not saved when it was made";
  }
  QFile::remove(vx::app::SettingsFilePath());
  auto first = StartVidod({});
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(vx::gui::InstanceSocketPath()) || Ended(*first); }));
  // A second start's files are taken once the first one's window runs.
  auto second = StartVidod({CWavFile});
  ASSERT_TRUE(WaitUntil([&] { return Ended(*second); }));
  ASSERT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return SavedSources().contains(CWavFile); }));
  ASSERT_FALSE(QFileInfo::exists(vx::app::SettingsFilePath()));
  ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return Ended(*first); }));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0);
  EXPECT_TRUE(QFileInfo::exists(vx::app::SettingsFilePath()));
}
