// The option text of a preset of the user's own, in passes: a conversion may first measure
// the sound's loudness (EBU R128, loudnorm's analysis written to the log as JSON), then run
// the video encoder's first pass (its statistics into a pass log), and last writes the output
// with what the passes before found.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "language.h"
#include "source_facts.h"
#include "user_presets.h"

namespace vx::app {

enum class TPassKind { MeasureLoudness, VideoFirstPass, Final };

// What loudnorm's analysis measured (its JSON: input_i, input_tp, input_lra, input_thresh,
// target_offset).
struct TLoudnessMeasure {
  double InputI = 0, InputTP = 0, InputLRA = 0, InputThresh = 0, TargetOffset = 0;
};
// Reads the last complete analysis from log text; nothing when the text holds none or a value
// is not a number (silence measures "-inf").
std::optional<TLoudnessMeasure> ParseLoudnessJson(const QString& log_text);

struct TUserChoice {
  int32_t Threads = 0;          // codec threads, 0: the codec's choice
  QString PassLog;              // prefix of the pass log files (in a temporary folder of the row)
  std::optional<TLoudnessMeasure> Loudness;  // measured by the first pass
  double TargetMB = 0;          // a target size given beside the preset (the command line), 0 none
  // The video rate of a target size times this: a second try after an output that missed
  // the target (the encoder's own miss measured on the first).
  double RateScale = 1;
  const TLanguageTexts* Texts = nullptr;
};

struct TUserPlan {
  std::vector<TPassKind> Passes;  // in order; the last is Final
  QString Options;                // output option text of the pass asked for
  QString Ext;                    // the output's ending (".mp4")
  QStringList Notes;
  QString Error;                  // why the source cannot be converted so (empty: it can)
  int32_t VideoKbps = 0;          // the video rate a target size gives, 0 none
  double TargetBytes = 0;         // the target size in bytes, 0 none
  double OtherBytes = 0;          // what the sound and the container take of it (estimated)
};

// The plan of a preset for a source, with the option text of one of its passes.
TUserPlan UserPresetPlan(const TUserPreset& preset, const TSourceFacts& source, const TUserChoice& choice,
                         TPassKind pass = TPassKind::Final);

// A target size's video rate: the length (microseconds) and the sound's rate (kbit/s) against
// the bytes of the target, less the container's share. 0 with the smallest size that works
// (MB, rounded up to a tenth) when the target is below the floor of bits per pixel that keeps
// pictures recognisable at the output's size and frame rate.
struct TTargetRate {
  int32_t VideoKbps = 0;
  double SmallestMB = 0;
};
TTargetRate TargetVideoRate(double target_mb, int64_t duration_us, int32_t audio_kbps, int32_t width, int32_t height,
                            double frame_rate, TUserVideo codec, const QString& container);

}  // namespace vx::app
