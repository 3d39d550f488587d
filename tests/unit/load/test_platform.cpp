/*
 * Tests the platform layer. MySynchronize runs a call on the main thread and waits for it;
 * MyPostToMainThread queues a call without waiting; CheckSynchronize and MyProcessMessages run
 * queued calls only on the main thread. The file also covers the manual-reset TEvent, TMyThread
 * workers that pause at check points, the mapping from priority to nice value, exceptions that
 * escape a worker, and the file helpers GetFileSize, ProgramDataFolderOf and Fetch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vexlo/exceptions.h"
#include "vexlo/platform.h"

using namespace vx;

namespace {
// Pumps the main-thread queue until the condition holds or about 5 s have passed.
template <class F>
bool PumpUntil(F done) {
  // 500 rounds that each wait up to 10 ms give about 5 s, followed by one last check.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    CheckSynchronize(10);
  }
  return done();
}
}  // namespace

TEST(MainQueue, WorkerCallRunsOnTheMainThreadAndWaits) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<int> state{0};
  bool ran_on_main = false;
  // The worker's MySynchronize blocks until the main thread pumps. An exception thrown by the call
  // on the main thread reaches the worker again with the same text.
  std::thread worker([&] {
    MySynchronize([&] { ran_on_main = IsMainThread(); });
    state = 1;  // only after the call has run
    try {
      MySynchronize([] { throw Exception("from main"); });
    } catch (const Exception& e) {
      state = std::string(e.what()) == "from main" ? 2 : -1;
    }
  });
  EXPECT_TRUE(PumpUntil([&] { return state == 2; }));
  worker.join();
  EXPECT_TRUE(ran_on_main);
}

TEST(MainQueue, OnTheMainThreadTheCallRunsDirectly) {
  int runs = 0;
  // On the main thread the call runs at once and nothing is queued.
  MySynchronize([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(PendingSynchronizeCount(), 0u);
}

TEST(MainQueue, PostedCallsRunWhenPumpedAndWakeTheDispatcher) {
  std::atomic<int> wakeups{0};
  // The wakeup hook runs once for each posted call, so a dispatcher can start pumping.
  SetSynchronizeWakeup([&] { ++wakeups; });
  int runs = 0;
  std::thread([&] { MyPostToMainThread([&] { ++runs; }); }).join();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(wakeups, 1);
  EXPECT_EQ(PendingSynchronizeCount(), 1u);
  MyProcessMessages();
  EXPECT_EQ(runs, 1);
  SetSynchronizeWakeup(nullptr);
  // Once the queue is empty, CheckSynchronize reports that it ran nothing.
  EXPECT_FALSE(CheckSynchronize(1));
}

TEST(MainQueue, OffTheMainThreadCheckSynchronizeRunsNothing) {
  MyPostToMainThread([] {});
  bool result = true;
  // Called off the main thread it returns false and leaves the call queued; the main thread then
  // runs it and returns true.
  std::thread([&] { result = CheckSynchronize(0); }).join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(CheckSynchronize(0));
}

TEST(Event, ManualReset) {
  TEvent e;
  EXPECT_EQ(e.WaitFor(10), TWaitResult::wrTimeout);
  std::thread([&] { e.SetEvent(); }).join();
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  // WaitFor without an argument waits without a limit; a manual-reset event stays signaled until
  // ResetEvent.
  EXPECT_EQ(e.WaitFor(), TWaitResult::wrSignaled);  // stays set
  e.ResetEvent();
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  // The second argument true creates the thread suspended; WaitFor returns false until the body
  // has finished.
  auto t = TMyThread::Create([&](TMyThread&) { ran = true; }, true);
  EXPECT_TRUE(t->Suspended());
  EXPECT_FALSE(t->WaitFor(10));
  EXPECT_FALSE(ran);
  t->Resume();
  EXPECT_TRUE(t->WaitFor(5000));
  EXPECT_TRUE(ran);
}

TEST(Thread, PauseHoldsTheWorkerAtItsCheckPoint) {
  std::atomic<int> count{0};
  std::atomic<int> waited{0};
  auto t = TMyThread::Create(
      [&](TMyThread& self) {
        while (!self.Terminated()) {
          // Suspend takes effect only when the worker calls CheckPoint, where Holding becomes
          // true; CheckPoint returns true after it has held the worker.
          if (TMyThread::CheckPoint()) ++waited;
          ++count;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      false);
  ASSERT_TRUE(vx_test::WaitFor([&] { return count >= 5; }, 30));
  EXPECT_FALSE(t->Holding());
  t->Suspend();
  EXPECT_TRUE(t->Suspended());
  ASSERT_TRUE(vx_test::WaitFor([&] { return t->Holding(); }, 30)) << "the worker reaches its check point";
  const int held = count;
  // waited is still 0 because the held CheckPoint has not returned yet.
  EXPECT_EQ(waited, 0) << "still inside its first wait";
  t->Resume();
  ASSERT_TRUE(vx_test::WaitFor([&] { return count >= held + 5; }, 30));
  EXPECT_FALSE(t->Holding());
  EXPECT_EQ(waited, 1);
  // The held time is added to PausedMicroseconds.
  EXPECT_GT(t->PausedMicroseconds(), 0);
  // A stop reaches a paused worker.
  t->Suspend();
  ASSERT_TRUE(vx_test::WaitFor([&] { return t->Holding(); }, 30));
  // Terminate releases a held worker, whose loop then sees Terminated and ends.
  t->Terminate();
  EXPECT_TRUE(t->WaitFor(5000));
  EXPECT_TRUE(t->Finished());
}

TEST(Thread, PriorityAndEscapedExceptions) {
  EXPECT_EQ(PriorityToNice(tpIdle), 19);
  EXPECT_EQ(PriorityToNice(tpLower), 5);
  EXPECT_EQ(PriorityToNice(tpHighest), -10);
  auto t = TMyThread::Create([](TMyThread&) { throw Exception("boom"); }, false, tpLower);
  ASSERT_TRUE(t->WaitFor(5000));
  EXPECT_EQ(t->EffectiveNice(), 5);
  // An exception that escapes the body is kept as text, and the thread ran at nice value 5.
  EXPECT_EQ(t->EscapedException(), "boom");
  EXPECT_FALSE(TMyThread::CheckPoint());  // not a worker: no-op
}

TEST(Files, GetFileSize) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("f.bin"), std::string(1234, 'x'));
  EXPECT_EQ(GetFileSize(dir.file("f.bin")), 1234);
  // A missing file, a folder and an empty name all give -1.
  EXPECT_EQ(GetFileSize(dir.file("none")), -1);
  EXPECT_EQ(GetFileSize(dir.path()), -1);
  EXPECT_EQ(GetFileSize(""), -1);
}

// Where a program finds its own files, for layouts made in a temporary folder: the folders
// and plain files to make, the program's folder, the answer (all below the temporary folder).
struct TDataLayout {
  const char* Name;
  std::vector<std::string> Folders;
  std::vector<std::string> Files;
  std::string Program;
  std::string Expected;
};

// Lets gtest print a layout by its Name alone.
void PrintTo(const TDataLayout& layout, std::ostream* os) { *os << layout.Name; }

class ProgramDataFolderRule : public ::testing::TestWithParam<TDataLayout> {};

TEST_P(ProgramDataFolderRule, FindsTheFilesOfTheLayout) {
  const TDataLayout& c = GetParam();
  vx_test::TempDir dir;
  for (const std::string& f : c.Folders) std::filesystem::create_directories(dir.file(f));
  for (const std::string& f : c.Files) vx_test::WriteFile(dir.file(f), "not a folder");
  // The cases show the rule. A language folder beside the program wins. Otherwise ../share/vexlo/
  // is used when it is a folder. Failing both, the program's own folder is used. The answer always
  // ends in a slash; for example usr/bin gives usr/share/vexlo/.
  EXPECT_EQ(ProgramDataFolderOf(dir.file(c.Program)), dir.file(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramDataFolderRule,
    ::testing::Values(
        TDataLayout{"build_folder", {"build/bin/language"}, {}, "build/bin/", "build/bin/"},
        TDataLayout{"installed", {"usr/bin", "usr/share/vexlo/language"}, {}, "usr/bin/", "usr/share/vexlo/"},
        TDataLayout{"installed_no_final_slash", {"usr/bin", "usr/share/vexlo"}, {}, "usr/bin", "usr/share/vexlo/"},
        TDataLayout{"files_beside_win", {"usr/bin/language", "usr/share/vexlo/language"}, {}, "usr/bin/", "usr/bin/"},
        TDataLayout{"language_file_beside_does_not_count", {"usr/bin", "usr/share/vexlo"}, {"usr/bin/language"},
                    "usr/bin/", "usr/share/vexlo/"},
        TDataLayout{"other_program_data_only", {"usr/bin", "usr/share/other"}, {}, "usr/bin/", "usr/bin/"},
        TDataLayout{"share_vexlo_is_a_file", {"usr/bin", "usr/share"}, {"usr/share/vexlo"}, "usr/bin/", "usr/bin/"},
        TDataLayout{"nothing_anywhere", {"opt/conv"}, {}, "opt/conv/", "opt/conv/"}),
    [](const ::testing::TestParamInfo<TDataLayout>& i) { return std::string(i.param.Name); });

TEST(Files, ProgramDataFolderOfAFolderAtTheRoot) {
  // "/bin/" would look in "/share/vexlo/", which does not exist on a sane system.
  EXPECT_EQ(ProgramDataFolderOf("/"), "/");
  // An empty program folder gives the current folder "./".
  EXPECT_EQ(ProgramDataFolderOf(""), "./");
}

TEST(Files, Fetch) {
  struct Case {
    std::string input, delim;
    bool del;
    std::string result, rest;
  };
  // Fetch returns the text before the first delimiter. With del true it removes that text and the
  // delimiter from the input; with false it leaves the input as it was. Without a match, or with
  // an empty delimiter, it returns the whole input, and del empties it.
  const Case cases[] = {
      {"a,b,c", ",", true, "a", "b,c"},     {"a,b,c", ",", false, "a", "a,b,c"},
      {"abc", ",", true, "abc", ""},        {"abc", ",", false, "abc", "abc"},
      {"k::v", "::", true, "k", "v"},       {",x", ",", true, "", "x"},
      {"abc", "", true, "abc", ""},
  };
  for (const Case& c : cases) {
    std::string in = c.input;
    EXPECT_EQ(Fetch(in, c.delim, c.del), c.result) << c.input;
    EXPECT_EQ(in, c.rest) << c.input;
  }
}
