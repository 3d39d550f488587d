// Decisions of the transcoding loop as functions of plain values, so that each can be
// checked against a table of cases without a job around it.
#pragma once

#include <cstdint>
#include <vector>

namespace vx {

// --- which input to read next ---

// One output stream's clocks, as the loop sees them before each read.
struct TStreamClock {
  int input_file = 0;         // the input file its source stream belongs to
  int64_t input_pts = 0;      // the source stream's clock (microseconds)
  double output_time = 0.0;   // how far the stream was handed on (seconds)
  bool waiting = false;       // past its recording time, its input had no packet, or its file is full
  bool input_eof = false;     // its input file has ended
};

// The input file to read from next: the one whose stream is furthest behind, by the output
// clock, or by the input clock when `AInputSync` (-isync). -1 when no stream can go on.
int ChooseNextInput(const std::vector<TStreamClock>& AStreams, bool AInputSync);

// What an input's end means for the loop.
enum class TInputEndAction { Continue, NextJoinedInput, Stop };

// `AJoinIndex` is the input being played in join mode; `AShortest` is -shortest.
TInputEndAction OnInputEnd(bool AJoinMode, int AJoinIndex, int AInputCount, bool AShortest);

// --- keeping audio in step with its clock ---

struct TAudioClock {
  double input_time = 0.0;    // the synchronisation input's clock, from the output's start (seconds)
  int64_t written = 0;        // samples handed to the encoder so far
  int64_t queued = 0;         // samples waiting for a full encoder frame
  int enc_rate = 0;           // encoder sample rate
  int dec_rate = 0;           // decoded sample rate
  int sync_method = 0;        // -async: 0 follows the clock, 1 pads/drops, >1 also stretches by up to that many samples
  double drift_threshold = 0; // -adrift_threshold (seconds)
  bool at_start = false;      // nothing of this stream was written yet
};

enum class TAudioSyncAction {
  None,        // in step, or within tolerance
  SetClock,    // -async 0: the sample clock follows the input (`clock`)
  Drop,        // drop `samples` input samples from the front
  Pad,         // insert `samples` input samples of silence in front
  Compensate,  // ask the resampler to stretch by `compensation` samples
};

struct TAudioSyncDecision {
  TAudioSyncAction action = TAudioSyncAction::None;
  double delta = 0.0;         // the gap in encoder samples (positive: the output is behind)
  int64_t clock = 0;          // SetClock: the new sample clock
  int64_t samples = 0;        // Drop/Pad: input samples
  int compensation = 0;       // Compensate
};

// Gaps of this many encoder samples or fewer are left alone.
constexpr double CAudioSyncTolerance = 50;

TAudioSyncDecision DecideAudioSync(const TAudioClock& AClock);

}  // namespace vx
