// Asks the vendor's site for the latest version: a GET of "ver.ini" at the site's root over
// HTTPS (libcurl, certificates verified) on a worker thread; section "Vexlo_Video_Converter",
// key "ver", a decimal number with "." as separator, compared with the program's own.
// One check at a time; the outcome reaches the main thread.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace vx::app {

enum class TCheckOutcome {
  Newer,       // a newer version is published
  Latest,      // the program is the latest
  Failed,      // no answer, an error, or an answer too large
  NotANumber,  // the version text is not a number
};

struct TCheckResult {
  TCheckOutcome Outcome = TCheckOutcome::Failed;
  QString Version;  // the text read ("1.03")
  QString Error;    // what failed
  bool Asked = false;  // the user asked for this check
};

struct TCheckConfig {
  QString SiteUrl;            // ends in "/"
  QString DataDir;            // where the answer is kept while it is read
  int ConnectTimeoutMs = 10000;
  int TimeoutMs = 30000;
  QString CaFile;             // empty: the system's certificates
  QString OwnVersion;         // the build's version, "1.02"
};

// The largest answer that is read.
constexpr size_t CMaxUpdateAnswer = 64 * 1024;

// Reads the answer's version (blanks trimmed, "0" when the key is missing).
QString VersionOfAnswer(const QByteArray& ini_text);
// Compares the two as decimal numbers; false for a text that is not one (see *number).
bool IsNewer(const QString& published, const QString& own, bool* number = nullptr);

class TCheckNewVerThread {
 public:
  TCheckNewVerThread();
  ~TCheckNewVerThread();  // ends a check still running (its transfer is given up) and waits for it
  TCheckNewVerThread(const TCheckNewVerThread&) = delete;
  TCheckNewVerThread& operator=(const TCheckNewVerThread&) = delete;

  // On the main thread, once per check.
  std::function<void(const TCheckResult&)> OnDone;

  // Starts a check; false (and nothing happens) while one runs.
  bool Start(const TCheckConfig& config, bool asked);
  bool Checking() const { return FCheckingVer.load(); }

  // The check itself, on the calling thread (the worker's body); cancel, when it turns true,
  // gives up the transfer.
  static TCheckResult Check(const TCheckConfig& config, bool asked, const std::atomic<bool>* cancel = nullptr);

 private:
  std::atomic<bool> FCheckingVer{false};  // g_CheckingVer
  std::thread FWorker;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  std::shared_ptr<std::atomic<bool>> FCancel = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vx::app
