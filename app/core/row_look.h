// What a row of the task list shows, from its record alone: one pure function gives the
// texts of every column, the status picture, the progress bar and the tool tip. The desktop
// program's list and the command line's progress view both use it, so the two never differ
// and nothing is kept in step by hand.
#pragma once

#include <QString>

#include "language.h"
#include "scheduler.h"

namespace vx::app {

// The status picture of a row.
enum class TRowIcon { Normal, Queued, Converting, Finished, Damaged, Failed, Stopped, Missing, Interrupted, Paused };

struct TRowLook {
  QString FileName;     // the source's name
  QString TimeLength;   // the source's length ("0:03:25"), "N/A" unknown
  QString Size;         // the source's size
  QString Output;       // the output's name
  QString Progress;     // "42%", a state's word ("Failed"), "N/A" without a length, empty before any report
  QString CurrentTime;  // media time converted
  QString FileSize;     // bytes written
  int Percent = -1;     // the bar, 0..100; -1 when the row shows none
  TRowIcon Icon = TRowIcon::Normal;
  // A sentence for the tool tip and the status line: why it failed ("Failed: ..."), or where
  // a finished source is damaged, and the notes of its conversion; empty otherwise.
  QString Reason;
};

TRowLook LookOf(const TConvFileInfo& r, const TLanguageTexts& texts);

// "0:00:20", "12:05:09": hours without leading zeros, minutes and seconds with two digits.
// One format for every time of the list, the status line and the command line.
QString TimeText(int64_t seconds);

// The text with its first letter a capital (a reason shown on its own).
QString Capitalized(QString text);

}  // namespace vx::app
