// What the file-information window shows of a file's description (vx::TMediaDescription):
// one pure function gives its sections with their named values, in the language's words;
// the window lays them out and its Copy button puts the same sections on the clipboard as
// text.
#pragma once

#include <QList>
#include <QString>

#include "language.h"
#include "vexlo/media_description.h"

namespace vx::app {

struct TInfoRow {
  QString Name;
  QString Value;
  bool Tag = false;  // one of the file's own tags: its name is the file's, not a word of ours
  bool operator==(const TInfoRow&) const = default;
};

struct TInfoSection {
  QString Title;
  QList<TInfoRow> Rows;
};

// General, one section per stream, Chapters and Tags (the last two when the file has any).
// What the file does not say is left out rather than shown as unknown.
QList<TInfoSection> InfoSections(const vx::TMediaDescription& m, const TLanguageTexts& texts);

// The sections as plain text: each title on a line of its own, its rows below as
// "  Name: Value", an empty line between sections.
QString InfoSectionsText(const QList<TInfoSection>& sections);

// "00:01:05.250" of microseconds (hours do not wrap; a negative time has a "-").
QString ClockText(int64_t microseconds);

}  // namespace vx::app
