// The library's lines a failed conversion names: kept by thread, for a bounded number of
// threads (every conversion runs on threads of its own, and a long session has thousands).
#include <gtest/gtest.h>

#include <string>

#include "library_errors.h"
#include "vexlo/logger.h"

using vx::app::TLibraryErrors;

namespace {
constexpr int CLibraryError = 16;    // the libraries' error level
constexpr int CLibraryWarning = 24;  // and their warning level
}  // namespace

TEST(LibraryErrors, KeepTheLinesOfTheThreadsHeardFromLast) {
  TLibraryErrors errors;
  const uint64_t mark = errors.Mark();
  // A session's worth of conversion threads, each with a warning and an error line.
  constexpr uint32_t CThreads = 1000;
  for (uint32_t t = 1; t <= CThreads; ++t) {
    vx::FFLogger()->AVLog(t, CLibraryWarning, "Incompatible sample format of thread " + std::to_string(t));
    vx::FFLogger()->AVLog(t, CLibraryError, "Error of thread " + std::to_string(t));
  }
  EXPECT_LE(errors.ThreadsKept(), TLibraryErrors::CKeptThreads);
  EXPECT_EQ(errors.LastErrorOfThread(CThreads, mark), "Error of thread 1000");
  EXPECT_EQ(errors.LastErrorOfThread(CThreads - TLibraryErrors::CKeptThreads + 1, mark),
            "Error of thread " + std::to_string(CThreads - TLibraryErrors::CKeptThreads + 1));
  EXPECT_EQ(errors.LastErrorOfThread(1, mark), "") << "the first thread's lines are forgotten";
}
