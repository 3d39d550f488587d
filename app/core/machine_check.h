// The check of another machine: logs in with ssh (BatchMode, host keys checked, the user's
// own keys and agent) and asks `vidod-convert --version --json` there. The answer says what
// the machine can convert (TRemoteCaps); a failure says why in words, with the command that
// mends it (a host to add, a changed key, a key to install).
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "language.h"
#include "machines.h"
#include "remote_caps.h"

class QProcess;

namespace vx::app {

struct TMachineCheckResult {
  TCheckProblem Problem = TCheckProblem::None;
  QString Text;  // what the check found, for the user: the answer, or the reason
  TRemoteCaps Caps;
  bool Ok() const { return Problem == TCheckProblem::None; }
};

class TMachineCheck {
 public:
  TMachineCheck(TMachine machine, TSshCommand ssh, QString program, const TLanguageTexts& texts);
  ~TMachineCheck();
  TMachineCheck(const TMachineCheck&) = delete;
  TMachineCheck& operator=(const TMachineCheck&) = delete;

  // Called once, on the thread's event loop; may destroy the check.
  std::function<void(const TMachineCheckResult& result)> OnDone;
  void Start();
  // Starts and waits (for programs without an event loop of their own and for tests).
  TMachineCheckResult Run(int timeout_ms = 30000);

  // The result of ssh's end: its exit code, what it wrote.
  static TMachineCheckResult Judge(const TMachine& machine, int exit_code, const QByteArray& out, const QByteArray& err,
                                   const TLanguageTexts& texts);

 private:
  TMachine FMachine;
  TSshCommand FSsh;
  QString FProgram;
  const TLanguageTexts& FTexts;
  std::unique_ptr<QProcess> FProc;
};

}  // namespace vx::app
