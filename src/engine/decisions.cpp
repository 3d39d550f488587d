/*
 * Computes the loop's choices from plain arguments, with no state kept between calls: which input
 * file to read next, what an input's end means, and how audio is brought back in step with its
 * clock.
 */
#include "decisions.h"

#include <algorithm>
#include <cmath>

namespace vx {

int ChooseNextInput(const std::vector<TStreamClock>& AStreams, bool AInputSync) {
  int chosen = -1;
  double opts_min = 1e100;
  int64_t ipts_min = INT64_MAX;
  for (const TStreamClock& s : AStreams) {
    if (s.waiting || s.input_eof) continue;
    // Comparisons are strict, so a tie keeps the stream met first. If every stream is waiting or
    // ended, the result is -1.
    if (s.input_pts < ipts_min) {
      ipts_min = s.input_pts;
      if (AInputSync) chosen = s.input_file;
    }
    if (s.output_time < opts_min) {
      opts_min = s.output_time;
      if (!AInputSync) chosen = s.input_file;
    }
  }
  return chosen;
}

TInputEndAction OnInputEnd(bool AJoinMode, int AJoinIndex, int AInputCount, bool AShortest) {
  // For example, join index 2 of 3 inputs gives Stop.
  if (AJoinMode) return AJoinIndex + 1 < AInputCount ? TInputEndAction::NextJoinedInput : TInputEndAction::Stop;
  return AShortest ? TInputEndAction::Stop : TInputEndAction::Continue;
}

TAudioSyncDecision DecideAudioSync(const TAudioClock& c) {
  TAudioSyncDecision d;
  // With either rate unset, the result is None with a zero delta.
  if (c.enc_rate <= 0 || c.dec_rate <= 0) return d;
  if (c.sync_method == 0) {
    d.action = TAudioSyncAction::SetClock;
    d.clock = std::llrint(c.input_time * c.enc_rate) - c.queued;
    return d;
  }
  d.delta = c.input_time * c.enc_rate - static_cast<double>(c.written) - static_cast<double>(c.queued);
  if (std::fabs(d.delta) <= CAudioSyncTolerance) return d;
  if (c.at_start || std::fabs(d.delta) > c.drift_threshold * c.enc_rate) {
    // Whole input samples: the gap measured at the encoder's rate, counted at the decoder's.
    const int64_t samples = static_cast<int64_t>(d.delta * c.dec_rate / c.enc_rate);
    if (samples < 0) {
      d.action = TAudioSyncAction::Drop;
      d.samples = -samples;
    } else if (samples > 0) {
      d.action = TAudioSyncAction::Pad;
      d.samples = samples;
    }
    return d;
  }
  if (c.sync_method > 1) {
    d.action = TAudioSyncAction::Compensate;
    // For example, delta 900 with `sync_method` 100 is clamped to 100.
    d.compensation = std::clamp(static_cast<int>(d.delta), -c.sync_method, c.sync_method);
  }
  return d;
}

}  // namespace vx
