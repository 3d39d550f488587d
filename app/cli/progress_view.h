// What vidod-convert shows while it converts: on a terminal one live line with every running
// file (percent, time reached, output size) and a line for each file that ends; elsewhere
// plain lines.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "../core/scheduler.h"

namespace vx::app {

class TProgressView {
 public:
  TProgressView(const TConvertScheduler& scheduler, FILE* out, bool live);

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
  void DrawLive();
  void ClearLive();

  const TConvertScheduler& FScheduler;
  FILE* FOut;
  bool FLive;
  bool FLiveShown = false;
  std::map<int, bool> FRunning;  // records converting, in record order
};

// "finished  a.mp4 -> /out/a.mp3", "failed    a.mp4: reason", "stopped   ..."
std::string OutcomeLine(const TConvFileInfo& r);

}  // namespace vx::app
