// The texts of the task list: sizes, durations, and what a source's description text says
// about its size and duration.
#pragma once

#include <QString>
#include <cstdint>

namespace vx::app {

// Form A (a file added): "512", "1.50 K", "2.25 M", "1.00 G".
QString SizeTextA(int64_t bytes);
// Form B (conversion start and progress): as form A, but "512 bytes" below 1 KiB.
QString SizeTextB(int64_t bytes);
// Form B of a duration in whole seconds: "1:2:5" (hours, minutes, seconds without leading
// zeros).
QString DurationTextB(int64_t seconds);

// What the decoder's description text says.
struct TFileInfoFacts {
  int64_t Size = 0;           // bytes, from the "File Size:" line (0 when unreadable or out of range)
  QString Hours, Minutes, Seconds;  // fields of the "Duration:" line, as written there
  bool HasDuration = false;
  // Form A of the duration: "00:03:25"; "N/A" when the text gives none.
  QString DurationTextA() const;
  // The duration in whole seconds; -1 when the text gives none, or one too long to be held
  // in microseconds.
  int64_t DurationSeconds() const;
};

// Reads the first 200 lines of a description text ("File Size: 1.23 MB",
// "Duration: 00:03:25.47, start: ..."). The numbers are read with "." as the decimal
// separator, the way the library writes them.
TFileInfoFacts ParseFileInfoText(const QString& text);

}  // namespace vx::app
