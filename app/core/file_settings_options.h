// What a row's settings (file_settings.h) add to a conversion's option texts, for the sixteen
// presets and those of today's formats alike: the trim (input -ss / output -t for one part,
// select/aselect for several), the picture's edits (crop, the turn with the source's display
// rotation brought upright first, mirrors, burned subtitles), the sound tracks kept and the
// default one, and a subtitle file added as a second input.
#pragma once

#include <QString>
#include <QStringList>

#include "file_settings.h"
#include "source_facts.h"

namespace vx::app {

struct TLanguageTexts;

// How the preset treats the streams the settings touch.
enum class TEditTarget {
  Encode,  // pictures and sound are encoded: every setting applies, frame exact
  Copy,    // the streams are copied: one part cut at key frames, a turn as display rotation
};

struct TSettingsPlan {
  QString InputOptions;   // before the source ("-ss 5")
  QString OutputOptions;  // after the preset's ("-t 10", "-metadata:s:v:0 rotate=90")
  // The picture's filters, in front of the preset's own (crop, turn, mirrors, subtitles, the
  // selection of the parts); empty: none.
  QString VideoChain;
  // The sound's filters (the selection of several parts); sound that gets them is encoded.
  QString AudioChain;
  bool Upright = false;         // VideoChain brings the source's display rotation upright
  int32_t Width = 0, Height = 0;  // the picture's size after the edits (as shown)
  // Several parts are selected by filters: subtitle tracks cannot follow them.
  bool Selected = false;
  QString SubtitleInput;        // a subtitle file given to the task as its second input
  QString SubtitleInputOptions;  // that input's options (its own -ss)
  QStringList Notes;
  QString Error;                // why the settings cannot be applied with this preset
};

// The first video stream that is not a cover picture, nullptr without.
const TStreamFact* MainVideo(const TSourceFacts& s);
// The source's sound tracks and subtitle tracks in order.
std::vector<const TStreamFact*> StreamsOfType(const TSourceFacts& s, char type);

// `upright`: the preset itself leaves the display rotation (the sixteen presets); the plan
// brings it upright only when the settings turn or mirror the picture. A preset of today's
// formats brings it upright always (pass true for `always_upright`).
TSettingsPlan PlanSettings(const TFileSettings& s, const TSourceFacts& source, TEditTarget target, bool has_video_out,
                           bool always_upright, const TLanguageTexts& texts);

// The filters that turn a picture clockwise by 0, 90, 180 or 270 degrees.
QString TurnFilter(int32_t clockwise);
// A path as a filter option's value inside a filter graph (the quoting of the whole option
// text comes on top).
QString FilterPathValue(const QString& path);

}  // namespace vx::app
