// What vidod-convert shows while it converts: on a terminal one live line with the batch (files
// done, percent, time left) and every running file (percent, time reached, output size,
// speed as a multiple of real time, time left), and a line for each file that ends;
// elsewhere plain lines.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "../core/list_progress.h"
#include "../core/scheduler.h"

namespace vx::app {

class TProgressView {
 public:
  TProgressView(const TConvertScheduler& scheduler, const TListProgress& progress, const TLanguageTexts& texts,
                FILE* out, bool live);

  void Started(int record);
  void Progress(int record);
  void Ended(int record);
  // A line of its own (the live line is drawn again below it).
  void Line(const std::string& text);
  // Removes the live line.
  void Finish();

 private:
  std::string FileName(int record) const;
  std::string ProgressText(int record) const;
  std::string BatchText() const;
  void DrawLive();
  void ClearLive();

  const TConvertScheduler& FScheduler;
  const TListProgress& FProgress;
  const TLanguageTexts& FTexts;
  FILE* FOut;
  bool FLive;
  bool FLiveShown = false;
  std::map<int, bool> FRunning;  // records converting, in record order
};

// "finished  a.mp4 -> /out/a.mp3", "failed    a.mp4: reason", "stopped   ...",
// "skipped   a.mp4: the output exists: /out/a.mp3"
std::string OutcomeLine(const TConvFileInfo& r);
// A speed as a multiple of real time: "0.8x", "2.5x", "31x".
std::string SpeedText(double rate);

}  // namespace vx::app
