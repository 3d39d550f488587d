// Watched folders on their own: which set-ups are refused and why, the ledger that keeps a
// file from being taken twice (across a restart), what the tree of a file below a folder is,
// and the watcher itself on the Qt event loop (a growing file waits for its quiet time).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>

#include "media_paths.h"
#include "test_support.h"
#include "watch_folders.h"

using namespace vx::app;

namespace {

QString Folder(const vx_test::TempDir& dir, const char* name) {
  const QString f = QString::fromStdString(dir.path()) + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/');
  QDir().mkpath(f);
  return f;
}

TEST(WatchFolders, SetUpsThatCannotWorkAreRefusedWithTheirReason) {
  vx_test::TempDir dir;
  TLanguageTexts texts;
  const QString in = Folder(dir, "in"), out = Folder(dir, "out"), other = Folder(dir, "other");
  struct {
    const char* what;
    TWatchFolder folder;
    std::vector<TWatchFolder> others;
    QString problem;  // the start of the reason, empty: accepted
  } cases[] = {
      {"a plain set-up", {in, "1", out, false, {}}, {}, ""},
      {"a folder that does not exist", {in + "gone/", "1", out, false, {}}, {}, "The folder"},
      {"the output inside the folder", {in, "1", in + "converted/", false, {}}, {}, "The output folder"},
      {"the output the folder itself", {in, "1", in, false, {}}, {}, "The output folder"},
      {"another folder's output inside this one", {in, "1", out, false, {}}, {{other, "1", in + "x/", false, {}}}, "The output folder"},
      {"this output inside another watched folder", {in, "1", other + "o/", false, {}}, {{other, "1", out, false, {}}}, "The output folder"},
      {"a done folder inside, subfolders counted", {in, "1", out, true, in + "done/"}, {}, "The folder"},
      {"a done folder inside, subfolders not counted", {in, "1", out, false, in + "done/"}, {}, ""},
      {"a done folder beside", {in, "1", out, true, Folder(dir, "done")}, {}, ""},
      {"a done folder on another file system", {in, "1", out, false, "/proc/done/"}, {}, "The folder"},
  };
  for (const auto& c : cases) {
    const QString why = WatchFolderProblem(c.folder, c.others, QString(), texts);
    if (c.problem.isEmpty())
      EXPECT_TRUE(why.isEmpty()) << c.what << ": " << why.toStdString();
    else
      EXPECT_TRUE(why.startsWith(c.problem)) << c.what << ": " << why.toStdString();
  }
}

TEST(WatchFolders, TheLedgerKnowsAFileByPathSizeAndTimeAcrossARestart) {
  vx_test::TempDir dir;
  const QString path = QString::fromStdString(dir.file("ledger.txt"));
  const QString odd = QStringLiteral("/in/it's\t[1] $(x)\n%.wav");
  {
    TWatchLedger ledger(path);
    EXPECT_FALSE(ledger.Handled(odd, 10, 20));
    ledger.Note(odd, 10, 20, TWatchOutcome::Converted);
    ledger.Note(QStringLiteral("/in/notes.txt"), 5, 6, TWatchOutcome::NotMedia);
  }
  vx_test::WriteFile(path.toStdString(), vx_test::ReadFile(path.toStdString()) + "garbage line\n1\t2\n");
  TWatchLedger again(path);
  EXPECT_TRUE(again.Handled(odd, 10, 20));
  EXPECT_TRUE(again.Handled(QStringLiteral("/in/notes.txt"), 5, 6));
  EXPECT_FALSE(again.Handled(odd, 11, 20)) << "another size is another file";
  EXPECT_FALSE(again.Handled(odd, 10, 21)) << "another time is another file";
}

TEST(WatchFolders, AFileBelowAFolderKeepsItsTree) {
  EXPECT_EQ(SubFolderOf(QStringLiteral("/in/2024/Rome/a.mov"), QStringLiteral("/in")), QStringLiteral("2024/Rome/"));
  EXPECT_EQ(SubFolderOf(QStringLiteral("/in/a.mov"), QStringLiteral("/in/")), QString());
  EXPECT_EQ(SubFolderOf(QStringLiteral("/inside/a.mov"), QStringLiteral("/in")), QString());
  EXPECT_TRUE(SafeSubFolder(QStringLiteral("2024/Rome/")));
  EXPECT_FALSE(SafeSubFolder(QStringLiteral("2024/../../x/")));
  EXPECT_FALSE(SafeSubFolder(QStringLiteral("/etc/")));
}

// The watcher on Qt's event loop: a file that keeps growing is not handed over; once it
// stays the same for the quiet time it is, once; after its word it is not handed over again
// (nor by a second watcher over the same ledger), and a hidden file never is.
TEST(WatchFolders, AGrowingFileIsHandedOverOnceItIsQuiet) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  vx_test::TempDir dir;
  const QString in = Folder(dir, "in");
  const QString ledger = QString::fromStdString(dir.file("ledger.txt"));
  TFolderWatcher watcher({{in, "1", Folder(dir, "out"), false, {}}}, ledger);
  watcher.QuietMs = 400;
  watcher.RescanMs = 100;
  QStringList handed;
  watcher.OnFileReady = [&](int, const QString& path, const QString&) { handed << path; };
  const QString file = in + QStringLiteral("a.wav");
  vx_test::WriteFile((in + QStringLiteral(".hidden.wav")).toStdString(), "x");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  watcher.Start();
  // Growing every 100 ms, for a second: never quiet for 400 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) {
    f.write("0123456789");
    f.flush();
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < next) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(handed.isEmpty()) << "taken while it grew";
  f.close();
  EXPECT_TRUE(vx_test::WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !handed.isEmpty();
      },
      30));
  EXPECT_EQ(handed, QStringList{file});
  EXPECT_TRUE(watcher.Finished(file, TWatchOutcome::Converted));
  // Rescans go on; nothing more is handed over (the watcher has no more candidates).
  EXPECT_FALSE(vx_test::WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return handed.size() > 1;
      },
      1));
  TFolderWatcher second({{in, "1", QString(), false, {}}}, ledger);
  second.QuietMs = 100;
  QStringList again;
  second.OnFileReady = [&](int, const QString& path, const QString&) { again << path; };
  second.Start();
  EXPECT_FALSE(vx_test::WaitFor(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !again.isEmpty();
      },
      1));
  EXPECT_EQ(second.Waiting(), 0u);
}

}  // namespace
