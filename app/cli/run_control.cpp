#include "run_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vx::app {

namespace {

volatile sig_atomic_t g_stop_signals = 0;  // SIGTSTP
volatile sig_atomic_t g_cont_signals = 0;  // SIGCONT

extern "C" void OnStopSignal(int) { g_stop_signals = g_stop_signals + 1; }
extern "C" void OnContSignal(int) { g_cont_signals = g_cont_signals + 1; }

void InstallJobControlHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnStopSignal;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = OnContSignal;
  sigaction(SIGCONT, &sa, nullptr);
}

}  // namespace

TRunControl::TRunControl(TConvertScheduler& scheduler, const TCliOptions& options, TJsonEvents& events,
                         TProgressView& view)
    : FScheduler(scheduler), FOptions(options), FEvents(events), FView(view) {
  FKeys = isatty(STDIN_FILENO) != 0;
  InstallJobControlHandlers();
  TakeTerminal();
  FScheduler.OnPauseChanged = [this] { PauseChanged(); };
}

TRunControl::~TRunControl() {
  FScheduler.OnPauseChanged = nullptr;
  GiveTerminalBack();
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, SIG_DFL);
}

void TRunControl::TakeTerminal() {
  // Only in the foreground: a job in the background that touched the terminal would be
  // stopped by it (SIGTTOU, SIGTTIN).
  if (!FKeys || FTerminalTaken || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  // Keys one at a time, not shown, without waiting for a line; everything else (Ctrl-C,
  // Ctrl-Z, output processing) as it was.
  if (tcgetattr(STDIN_FILENO, &FSaved) != 0) {
    FKeys = false;
    return;
  }
  termios raw = FSaved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) FTerminalTaken = true;
}

void TRunControl::GiveTerminalBack() {
  if (!FTerminalTaken) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
  FTerminalTaken = false;
}

void TRunControl::Tell(const char* text) {
  if (FOptions.Json)
    std::fprintf(stderr, "%s\n", text);
  else
    FView.Line(text);
}

void TRunControl::PauseChanged() {
  const bool paused = FScheduler.RunPaused();
  if (paused == FWasPaused) return;
  FWasPaused = paused;
  if (paused) {
    if (FOptions.Json) FEvents.Paused(FAfterCurrent);
    Tell(FKeys ? "Paused; press p to resume." : "Paused.");
  } else {
    FAfterCurrent = false;
    if (FOptions.Json) FEvents.Resumed();
    Tell("Resumed.");
  }
}

void TRunControl::TogglePause() {
  if (FScheduler.PauseAsked())
    FScheduler.ResumeAll();
  else
    FScheduler.PauseAll();
}

void TRunControl::PauseAfterCurrent() {
  if (FScheduler.PauseAsked()) return;
  FAfterCurrent = true;
  Tell("The running files are being finished; then the run pauses (p resumes).");
  FScheduler.PauseAfterCurrent();
}

void TRunControl::Poll() {
  static sig_atomic_t stops_handled = 0, conts_handled = 0;
  if (stops_handled != g_stop_signals) {
    stops_handled = g_stop_signals;
    // The conversions are held by the library first (a process stopped by the kernel alone
    // would go on writing the moment it is continued); then the terminal is given back and
    // the process stops as the shell expects. It goes on from here at SIGCONT.
    const bool was_asked = FScheduler.PauseAsked();
    if (!was_asked) FScheduler.PauseAll();
    GiveTerminalBack();
    std::fflush(stdout);
    std::fflush(stderr);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued.
    InstallJobControlHandlers();
    conts_handled = g_cont_signals;
    TakeTerminal();
    if (!was_asked) FScheduler.ResumeAll();
  }
  if (conts_handled != g_cont_signals) {
    // Continued after a stop that was not ours (SIGSTOP): the shell may have set the
    // terminal back meanwhile.
    conts_handled = g_cont_signals;
    if (FTerminalTaken) {
      FTerminalTaken = false;
      TakeTerminal();
    }
  }
  if (!FTerminalTaken) {
    TakeTerminal();  // continued in the foreground (fg after bg)
    if (!FTerminalTaken) return;
  }
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  char keys[16];
  const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  for (ssize_t i = 0; i < n; ++i) {
    if (keys[i] == 'p' || keys[i] == 'P' || keys[i] == ' ')
      TogglePause();
    else if (keys[i] == 'a' || keys[i] == 'A')
      PauseAfterCurrent();
  }
}

}  // namespace vx::app
