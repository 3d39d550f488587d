// What the user says to a running vidod-convert besides Ctrl-C: on a terminal the key p
// pauses the conversions (the library holds their workers: no processor time) and resumes
// them, the key a lets the running files finish and then pauses; Ctrl-Z (SIGTSTP) pauses
// the conversions through the library, gives the terminal back as it was and then stops the
// process as the shell expects, and SIGCONT (fg, bg, kill -CONT) takes the terminal again
// and resumes them. The run's pause and resume are told as lines (or --json events).
#pragma once

#include <termios.h>

#include "../core/scheduler.h"
#include "cli_options.h"
#include "json_events.h"
#include "progress_view.h"

namespace vx::app {

class TRunControl {
 public:
  TRunControl(TConvertScheduler& scheduler, const TCliOptions& options, TJsonEvents& events, TProgressView& view);
  ~TRunControl();  // the terminal as it was, the signals' default actions back
  TRunControl(const TRunControl&) = delete;
  TRunControl& operator=(const TRunControl&) = delete;

  // Reads the keys pressed and answers the job-control signals that came; called from the
  // loop that serves the main-thread queue.
  void Poll();

 private:
  void TakeTerminal();
  void GiveTerminalBack();
  void TogglePause();
  void PauseAfterCurrent();
  void Tell(const char* text);
  void PauseChanged();

  TConvertScheduler& FScheduler;
  const TCliOptions& FOptions;
  TJsonEvents& FEvents;
  TProgressView& FView;
  bool FKeys = false;          // standard input is a terminal: keys are read
  bool FTerminalTaken = false;
  termios FSaved{};
  bool FWasPaused = false;     // what the last pause event told
  bool FAfterCurrent = false;  // the pause asked for is the one after the current files
};

}  // namespace vx::app
