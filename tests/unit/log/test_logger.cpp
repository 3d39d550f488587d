/*
 * Exercises the process-wide logger reached through FFLogger(): level conversions and parsing, the
 * one-instance rule, and how library messages fed through AVLogCallback are joined into whole
 * lines, prefixed with context names, folded when repeated, kept whole across threads and filtered
 * by two separate thresholds. The LoggerTest fixture installs an OnLog handler that appends each
 * delivery to FRecords under FLock, with main-thread delivery off so the handler runs on the
 * logging thread. TearDown sends a quiet null-format call to flush a pending repeat count before
 * it clears the handler and the file settings, so one test's folding state does not reach the
 * next. Later tests cover formatting, the log file and queued delivery to the main thread.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "test_support.h"
#include "vexlo/exceptions.h"
#include "vexlo/logger.h"
#include "vexlo/platform.h"

using namespace vx;

namespace {

// Packs the variadic arguments into a va_list so a test can call AVLogCallback the way the library
// does; the list is ended only after the callback has returned.
void CallLog(void* avcl, int level, const char* fmt, ...) {
  va_list vl;
  va_start(vl, fmt);
  AVLogCallback(avcl, level, fmt, vl);
  va_end(vl);
}

// One delivery to OnLog: the thread id, level and text as the handler received them.
struct TRecord {
  uint32_t ThreadID;
  TLogLevel Level;
  std::string Msg;
};

// Collects what OnLog receives, on the calling thread.
class LoggerTest : public ::testing::Test {
 protected:
  // Info level is set before every test because several tests change the shared logger's level.
  void SetUp() override {
    FFLogger()->SetTriggerEventInMainThread(false);
    FFLogger()->SetLogLevel(llInfo);
    // The handler can run on several threads at once (see LinesFromSeveralThreadsStayWhole), so
    // every push happens under FLock.
    FFLogger()->SetOnLog([this](const void*, uint32_t tid, TLogLevel level, const std::string& msg) {
      std::lock_guard g(FLock);
      FRecords.push_back({tid, level, msg});
    });
  }
  void TearDown() override {
    // A quiet-level call with a null string argument is the end-of-job flush that
    // RepeatedLinesFold relies on; it must come before the handler is cleared, or a pending repeat
    // line would go to the next test.
    CallLog(nullptr, AV_LOG_QUIET, "%s", nullptr);  // ends pending folding
    FFLogger()->SetOnLog(nullptr);
    FFLogger()->SetLogToFile(false);
    FFLogger()->SetLogFile("");
  }
  // Copies only the texts, under the lock, so a comparison never races with a late delivery.
  std::vector<std::string> Messages() {
    std::lock_guard g(FLock);
    std::vector<std::string> out;
    for (auto& r : FRecords) out.push_back(r.Msg);
    return out;
  }
  std::mutex FLock;
  std::vector<TRecord> FRecords;
};

// Item-name callbacks for the fake classes; the expected prefixes in the tests use the same words
// these return.
const char* FakeItemName(void*) { return "fake"; }
const char* ParentItemName(void*) { return "parent"; }

// Objects laid out like library contexts: the AVClass pointer comes first, where the log callback
// looks for it, and TFakeChild's parent pointer is found through parent_log_context_offset.
struct TFakeParent {
  const AVClass* cls;
};
struct TFakeChild {
  const AVClass* cls;
  TFakeParent* parent;
};

}  // namespace

// Library levels map by range: every value from one threshold up to just below the next gives the
// lower level, so 39 stays llInfo while 40 is llVerbose; anything at or below -8 is llQuiet and
// anything from 48 up is llDebug.
TEST(LogLevels, Conversions) {
  const std::pair<int, TLogLevel> cases[] = {
      {-100, llQuiet}, {-8, llQuiet},    {-7, llPanic},   {0, llPanic},   {7, llPanic},
      {8, llFatal},    {15, llFatal},    {16, llError},   {23, llError},  {24, llWarning},
      {32, llInfo},    {39, llInfo},     {40, llVerbose}, {47, llVerbose}, {48, llDebug},
      {1000, llDebug},
  };
  for (auto [lib, level] : cases) EXPECT_EQ(IntToLogLevel(lib), level) << lib;
  // ints is indexed by the enum value, so the loop relies on llQuiet being 0 and the levels
  // running consecutively to llDebug; each level is checked in both directions.
  const int ints[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  for (int l = llQuiet; l <= llDebug; ++l) {
    EXPECT_EQ(LogLevelToInt(static_cast<TLogLevel>(l)), ints[l]);
    EXPECT_EQ(IntToLogLevel(ints[l]), l);
  }
  EXPECT_STREQ(LogLevelFileLabel(llWarning), "Warning");
  EXPECT_STREQ(LogLevelOptionWord(llVerbose), "verbose");
}

// OptLogLevel takes level words in any letter case as well as numbers; a number is mapped by the
// same ranges as IntToLogLevel, so 33 gives llInfo and 100 gives llDebug.
TEST(LogLevels, OptLogLevel) {
  TFFLogger* l = FFLogger();
  const std::pair<const char*, TLogLevel> cases[] = {
      {"Warning", llWarning}, {"24", llWarning}, {"-8", llQuiet}, {"100", llDebug},
      {"DEBUG", llDebug},     {"quiet", llQuiet}, {"33", llInfo},
  };
  for (auto [word, level] : cases) {
    l->OptLogLevel(word);
    EXPECT_EQ(l->LogLevel(), level) << word;
  }
  // A rejected word raises EConvertError and keeps the previous level; info is restored afterwards
  // because the logger is shared by every test.
  l->SetLogLevel(llError);
  EXPECT_THROW(l->OptLogLevel("loud"), EConvertError);
  EXPECT_EQ(l->LogLevel(), llError);
  l->SetLogLevel(llInfo);
}

// While a user-made TFFLogger lives, FFLogger() returns it instead of the automatic one;
// constructing a second raises EAssertionFailed and leaves the first current, and once the first
// leaves scope an auto-created logger is current again.
TEST(LoggerCreation, OneUserLoggerReplacesTheAutoCreatedOne) {
  TFFLogger* autolog = FFLogger();
  EXPECT_TRUE(autolog->AutoCreated());
  {
    TFFLogger mine;
    EXPECT_EQ(FFLogger(), &mine);
    EXPECT_FALSE(mine.AutoCreated());
    try {
      TFFLogger second;
      FAIL() << "a second logger was allowed";
    } catch (const EAssertionFailed& e) {
      EXPECT_NE(std::string(e.what()).find("Allow creating only one instance of TFFLogger."),
                std::string::npos);
    }
    EXPECT_EQ(FFLogger(), &mine);
  }
  EXPECT_TRUE(FFLogger()->AutoCreated());
}

// Fragments without a newline are buffered until one ends in '\n'; the joined line is delivered
// once, newline removed, behind the first fragment's '[fake @ address]' prefix, so a, b and c1
// arrive as abc1.
TEST_F(LoggerTest, FragmentsOfOneLineComeOutOnceWithTheFirstPrefix) {
  AVClass cls{};
  cls.class_name = "fake";
  cls.item_name = FakeItemName;
  cls.version = LIBAVUTIL_VERSION_INT;
  TFakeParent obj{&cls};
  CallLog(&obj, AV_LOG_INFO, "%s", "a");
  CallLog(&obj, AV_LOG_INFO, "b");
  CallLog(&obj, AV_LOG_INFO, "c%d\n", 1);
  char want[64];
  std::snprintf(want, sizeof(want), "[fake @ %p]abc1", static_cast<void*>(&obj));
  EXPECT_EQ(Messages(), std::vector<std::string>{want});
}

// parent_log_context_offset tells the callback where the child stores its parent, so the parent's
// bracket is written first, then a space, then the child's own.
TEST_F(LoggerTest, ParentContextIsNamedFirst) {
  AVClass pcls{};
  pcls.class_name = "parent";
  pcls.item_name = ParentItemName;
  pcls.version = LIBAVUTIL_VERSION_INT;
  AVClass cls{};
  cls.class_name = "fake";
  cls.item_name = FakeItemName;
  cls.version = LIBAVUTIL_VERSION_INT;
  cls.parent_log_context_offset = offsetof(TFakeChild, parent);
  TFakeParent parent{&pcls};
  TFakeChild child{&cls, &parent};
  CallLog(&child, AV_LOG_INFO, "x\n");
  char want[128];
  std::snprintf(want, sizeof(want), "[parent @ %p] [fake @ %p]x", static_cast<void*>(&parent),
                static_cast<void*>(&child));
  EXPECT_EQ(Messages(), std::vector<std::string>{want});
}

// The expected message is all 5002 characters, so the line is not cut at any fixed buffer size.
TEST_F(LoggerTest, LongLibraryLinesAreNeverCut) {
  const std::string big(5000, 'z');
  CallLog(nullptr, AV_LOG_INFO, "<%s>\n", big.c_str());
  EXPECT_EQ(Messages(), std::vector<std::string>{"<" + big + ">"});
}

// Equal consecutive lines fold: the first is delivered, later copies are counted, and the count
// line appears when a different line arrives or at the flush. Three 'same' give one line plus
// 'repeated 2 times', two 'twice' give no count line at all, and four 'tail' give 'repeated 3
// times' only after the flush.
TEST_F(LoggerTest, RepeatedLinesFold) {
  for (int i = 0; i < 3; ++i) CallLog(nullptr, AV_LOG_INFO, "same\n");
  CallLog(nullptr, AV_LOG_INFO, "other\n");
  for (int i = 0; i < 2; ++i) CallLog(nullptr, AV_LOG_INFO, "twice\n");
  CallLog(nullptr, AV_LOG_INFO, "end\n");
  for (int i = 0; i < 4; ++i) CallLog(nullptr, AV_LOG_INFO, "tail\n");
  CallLog(nullptr, AV_LOG_QUIET, "%s", nullptr);  // the end-of-job flush
  const std::vector<std::string> want = {"same",  "    Last message repeated 2 times",
                                         "other", "twice",
                                         "end",   "tail",
                                         "    Last message repeated 3 times"};
  EXPECT_EQ(Messages(), want);
}

// Each thread builds every line from three fragments, so the buffering has to be per thread; with
// one shared buffer another thread's '\n' fragment would end this thread's line.
TEST_F(LoggerTest, LinesFromSeveralThreadsStayWhole) {
  constexpr int kThreads = 6, kLines = 200;
  std::vector<std::thread> threads;
  std::vector<uint32_t> tids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &tids] {
      tids[t] = CurrentThreadID();
      for (int i = 0; i < kLines; ++i) {
        CallLog(nullptr, AV_LOG_INFO, "t%d-%d-", t, i);
        CallLog(nullptr, AV_LOG_INFO, "x");
        CallLog(nullptr, AV_LOG_INFO, "\n");  // the same fragment ends every thread's lines
      }
    });
  }
  for (auto& th : threads) th.join();
  std::lock_guard g(FLock);
  // One record per line shows that no fragment was joined to another thread's line or ended it
  // early.
  ASSERT_EQ(FRecords.size(), static_cast<size_t>(kThreads * kLines));
  const std::regex line("t([0-9]+)-([0-9]+)-x");
  // next[t] is the index thread t's next line must carry; lines of different threads may
  // interleave, but each thread's own lines must arrive in order.
  std::vector<int> next(kThreads, 0);
  for (const TRecord& r : FRecords) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.Msg, m, line)) << r.Msg;
    const int t = std::stoi(m[1]);
    // The reported id must be the id the writing thread recorded for itself.
    EXPECT_EQ(r.ThreadID, tids[t]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);  // each thread's lines in its own order
  }
}

TEST_F(LoggerTest, ThresholdsAreSeparate) {
  FFLogger()->SetLogLevel(llDebug);
  // The library threshold (32 until the library's level function is installed) drops a
  // verbose library message although LogLevel would pass it.
  CallLog(nullptr, AV_LOG_VERBOSE, "library verbose\n");
  // Engine messages pass LogLevel alone, so this verbose line is kept at llDebug.
  FFLogger()->Log(nullptr, llVerbose, "engine verbose");
  FFLogger()->SetLogLevel(llError);
  // At llError the engine's info line is dropped, while the library info line that follows still
  // passes the library threshold of 32.
  FFLogger()->Log(nullptr, llInfo, "engine info");
  CallLog(nullptr, AV_LOG_INFO, "library info\n");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"engine verbose", "library info"}));
}

// InstallAVLogCallback hands AVLogCallback to the first setter and calls the level setter right
// away with 32 at llInfo; from then on SetLogLevel keeps the library level in step (llVerbose
// gives 40), until UninstallAVLogCallback ends the binding.
TEST_F(LoggerTest, InstalledLevelFunctionFollowsLogLevel) {
  // Static, because the captureless lambdas below must convert to plain function pointers and so
  // cannot capture locals.
  static void (*installed)(void*, int, const char*, va_list) = nullptr;
  static int lib_level = 0;
  InstallAVLogCallback([](void (*cb)(void*, int, const char*, va_list)) { installed = cb; },
                       [](int l) { lib_level = l; });
  EXPECT_EQ(installed, &AVLogCallback);
  EXPECT_EQ(lib_level, 32);
  FFLogger()->SetLogLevel(llVerbose);
  EXPECT_EQ(lib_level, 40);
  EXPECT_EQ(GAVLogLevel(), 40);
  CallLog(nullptr, AV_LOG_VERBOSE, "now passes\n");
  UninstallAVLogCallback();
  FFLogger()->SetLogLevel(llInfo);
  EXPECT_EQ(lib_level, 40);  // no longer bound
  EXPECT_EQ(Messages(), std::vector<std::string>{"now passes"});
  // Null setters are refused with EAssertionFailed.
  EXPECT_THROW(InstallAVLogCallback(nullptr, nullptr), EAssertionFailed);
}

// Log formats printf-style only when arguments follow; without them the text is kept literally,
// '%' included, and a mismatched format puts an error text in the message instead of throwing.
TEST_F(LoggerTest, FormattedMessages) {
  FFLogger()->Log(this, llWarning, "%d frames, %s", 3, "done");
  FFLogger()->Log(this, llWarning, "100% raw");  // no arguments: taken as it is
  FFLogger()->Log(this, llWarning, "%d", "bad");  // a bad format does not throw
  const auto msgs = Messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], "3 frames, done");
  EXPECT_EQ(msgs[1], "100% raw");
  EXPECT_NE(msgs[2].find("invalid or incompatible"), std::string::npos);
}

// A file line is '[thread id as eight hex digits] Level: text' ending in CR LF, the same for
// engine messages and library lines.
TEST_F(LoggerTest, FileFormatAndFileSwitching) {
  vx_test::TempDir dir;
  TFFLogger* l = FFLogger();
  l->SetOnLog(nullptr);
  l->SetLogFile(dir.file("a.log"));
  l->SetLogToFile(true);
  l->Log(nullptr, llWarning, "hello");
  CallLog(nullptr, AV_LOG_ERROR, "lib %s\n", "line");
  char head[32];
  std::snprintf(head, sizeof(head), "[%.8x] ", CurrentThreadID());
  EXPECT_EQ(vx_test::ReadFile(dir.file("a.log")),
            std::string(head) + "Warning: hello\r\n" + head + "Error: lib line\r\n");
  l->SetLogFile(dir.file("a.log"));  // same name: stays open
  vx_test::WriteFile(dir.file("b.log"), "old\n");
  l->SetLogFile(dir.file("b.log"));  // another name: the next message appends there
  l->Log(nullptr, llInfo, "next");
  EXPECT_EQ(vx_test::ReadFile(dir.file("b.log")), "old\n" + std::string(head) + "Info: next\r\n");
  // While file logging is on, ClearLogFile empties the file and the next line starts it afresh.
  l->ClearLogFile();
  EXPECT_EQ(vx_test::ReadFile(dir.file("b.log")), "");
  l->Log(nullptr, llInfo, "after");
  EXPECT_EQ(vx_test::ReadFile(dir.file("b.log")), std::string(head) + "Info: after\r\n");
  l->SetLogToFile(false);
  l->ClearLogFile();  // closed: the file is deleted
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.log")));
  // An unwritable log file loses its lines without failing the caller.
  l->SetLogFile(dir.file("missing-folder/c.log"));
  l->SetLogToFile(true);
  EXPECT_NO_THROW(l->Log(nullptr, llInfo, "lost"));
}

// With main-thread delivery on, a worker's message is queued and OnLog runs only when the main
// thread calls CheckSynchronize; the loop allows up to 500 calls with 10 as their argument.
TEST_F(LoggerTest, MainThreadDeliveryFromAWorker) {
  FFLogger()->SetTriggerEventInMainThread(true);
  std::vector<bool> on_main;
  FFLogger()->SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string& msg) {
    if (msg == "from worker") on_main.push_back(IsMainThread());
  });
  // The worker queues its line and goes on; the line arrives when the main thread serves.
  std::thread worker([&] { FFLogger()->Log(nullptr, llInfo, "from worker"); });
  worker.join();
  // Nothing arrives while only the worker has run, because the main thread has not served the
  // queue yet.
  EXPECT_TRUE(on_main.empty());
  for (int i = 0; i < 500 && on_main.empty(); ++i) CheckSynchronize(10);
  ASSERT_EQ(on_main.size(), 1u);
  EXPECT_TRUE(on_main[0]);
}
