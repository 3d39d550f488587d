// The transcoding loop's choices, case by case: which input is read next, what an input's
// end does, and how audio is kept in step with its clock.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "decisions.h"

namespace vx {
namespace {

// One ChooseNextInput case. `expected` is the input file index, not the stream position: in
// TwoStreamsOfOneFile both streams are of file 0, so the answer is 0 either way. It is -1 when no
// stream is eligible.
struct TNextInputCase {
  const char* name;
  std::vector<TStreamClock> streams;
  bool input_sync;
  int expected;
};

// Lets gtest print a failing case by its name instead of by its bytes.
void PrintTo(const TNextInputCase& c, std::ostream* os) { *os << c.name; }

class NextInput : public ::testing::TestWithParam<TNextInputCase> {};

TEST_P(NextInput, ReadsTheInputFurthestBehind) {
  // Streams that are waiting or whose input ended are passed over, and the lowest clock wins. On a
  // tie the first wins. With input_sync, input_pts decides: 1000000 beats 5000000, even though
  // output times of 0.1 and 4.0 would choose file 0.
  EXPECT_EQ(ChooseNextInput(GetParam().streams, GetParam().input_sync), GetParam().expected);
}

// TStreamClock: {input_file, input_pts (us), output_time (s), waiting, input_eof}
INSTANTIATE_TEST_SUITE_P(
    Cases, NextInput,
    ::testing::Values(
        TNextInputCase{"NoStreams", {}, false, -1},
        TNextInputCase{"EqualClocksTakeTheFirst", {{0, 0, 1.0, false, false}, {1, 0, 1.0, false, false}}, false, 0},
        TNextInputCase{"StreamFarBehind", {{0, 0, 9.0, false, false}, {1, 0, 0.5, false, false}}, false, 1},
        TNextInputCase{"EndedInputIsSkipped", {{0, 0, 0.1, false, true}, {1, 0, 5.0, false, false}}, false, 1},
        TNextInputCase{"AllEnded", {{0, 0, 0.1, false, true}, {1, 0, 5.0, false, true}}, false, -1},
        TNextInputCase{"WaitingStreamIsSkipped", {{0, 0, 0.1, true, false}, {1, 0, 5.0, false, false}}, false, 1},
        TNextInputCase{"AllWaiting", {{0, 0, 0.1, true, false}, {1, 0, 5.0, true, false}}, false, -1},
        TNextInputCase{"TwoStreamsOfOneFile", {{0, 0, 2.0, false, false}, {0, 0, 1.0, false, false}}, false, 0},
        TNextInputCase{"InputSyncFollowsTheInputClock",
                       {{0, 5000000, 0.1, false, false}, {1, 1000000, 4.0, false, false}}, true, 1},
        TNextInputCase{"OutputClockIgnoresTheInputClock",
                       {{0, 5000000, 0.1, false, false}, {1, 1000000, 4.0, false, false}}, false, 0}));

// One OnInputEnd case: whether inputs are joined, the index of the ended input among them, how
// many inputs there are, and the shortest flag.
struct TInputEndCase {
  const char* name;
  bool join;
  int join_index;
  int inputs;
  bool shortest;
  TInputEndAction expected;
};

void PrintTo(const TInputEndCase& c, std::ostream* os) { *os << c.name; }

class InputEnd : public ::testing::TestWithParam<TInputEndCase> {};

TEST_P(InputEnd, DecidesWhetherTheJobGoesOn) {
  const TInputEndCase& c = GetParam();
  // With join, the last input (index 2 of 3) stops the job and earlier ones move to the next
  // input, whatever `shortest` says. Without join, shortest stops the job and otherwise the other
  // inputs go on.
  EXPECT_EQ(OnInputEnd(c.join, c.join_index, c.inputs, c.shortest), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputEnd,
    ::testing::Values(TInputEndCase{"OtherInputsGoOn", false, 0, 2, false, TInputEndAction::Continue},
                      TInputEndCase{"ShortestStops", false, 0, 2, true, TInputEndAction::Stop},
                      TInputEndCase{"JoinGoesToTheNextInput", true, 0, 3, false, TInputEndAction::NextJoinedInput},
                      TInputEndCase{"JoinEndsAfterTheLast", true, 2, 3, false, TInputEndAction::Stop},
                      TInputEndCase{"JoinIgnoresShortest", true, 0, 2, true, TInputEndAction::NextJoinedInput}));

struct TAudioSyncCase {
  const char* name;
  TAudioClock clock;
  TAudioSyncAction action;
  // Meaning by action: the new clock for SetClock, a sample count for Drop and Pad, the signed
  // compensation for Compensate, and unused for None.
  int64_t value;  // clock, samples or compensation, by action
};

void PrintTo(const TAudioSyncCase& c, std::ostream* os) { *os << c.name; }

class AudioSync : public ::testing::TestWithParam<TAudioSyncCase> {};

TEST_P(AudioSync, KeepsTheSoundOnItsClock) {
  const TAudioSyncCase& c = GetParam();
  const TAudioSyncDecision d = DecideAudioSync(c.clock);
  EXPECT_EQ(d.action, c.action);
  // Only the decision field that belongs to the expected action is checked; the other fields are
  // left unchecked.
  switch (c.action) {
    case TAudioSyncAction::SetClock: EXPECT_EQ(d.clock, c.value); break;
    case TAudioSyncAction::Drop:
    case TAudioSyncAction::Pad: EXPECT_EQ(d.samples, c.value); break;
    case TAudioSyncAction::Compensate: EXPECT_EQ(d.compensation, c.value); break;
    case TAudioSyncAction::None: break;
  }
}

// A clock at 48 kHz in and out, 0.1 s drift threshold, -async 1, past the start.
TAudioClock Clock(double input_time, int64_t written, int64_t queued = 0) {
  // The expected position is input_time × rate, compared with written + queued. For Clock(1.0,
  // 47000, 1000), 48000 = 47000 + 1000, so the answer is None. For Clock(2.0, 48000), 96000 −
  // 48000 gives a 48000-sample pad. For Clock(1.0, 96000), 48000 samples are dropped. A gap of
  // 1000 samples is 0.021 s, under the 0.1 s threshold, so it is left alone under method 1.
  TAudioClock c;
  c.input_time = input_time;
  c.written = written;
  c.queued = queued;
  c.enc_rate = 48000;
  c.dec_rate = 48000;
  c.sync_method = 1;
  c.drift_threshold = 0.1;
  return c;
}

// Overrides the sync method, the start flag and the decoder rate, leaving the rest of the clock as
// Clock made it.
TAudioClock With(TAudioClock c, int sync_method, bool at_start = false, int dec_rate = 48000) {
  c.sync_method = sync_method;
  c.at_start = at_start;
  c.dec_rate = dec_rate;
  return c;
}

// The cases fix these numbers. Method 100 with 1000 samples behind compensates 100, and method
// 1000 with 70 samples ahead compensates −70. At the start, 0.02 s gives a pad of 960 samples even
// below the threshold. At 24 kHz decoding, a 1 s gap pads 24000. With method 0, the clock is set
// to 1.5 × 48000 − 100 queued = 71900.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSync,
    ::testing::Values(
        TAudioSyncCase{"EqualClocks", Clock(1.0, 48000), TAudioSyncAction::None, 0},
        TAudioSyncCase{"QueuedSamplesCount", Clock(1.0, 47000, 1000), TAudioSyncAction::None, 0},
        TAudioSyncCase{"WithinTolerance", Clock(1.0, 47950), TAudioSyncAction::None, 0},
        TAudioSyncCase{"DriftBelowThresholdIsLeftAlone", Clock(1.0, 47000), TAudioSyncAction::None, 0},
        TAudioSyncCase{"DriftBelowThresholdIsStretched", With(Clock(1.0, 47000), 100), TAudioSyncAction::Compensate,
                       100},
        TAudioSyncCase{"StretchBackwards", With(Clock(1.0, 48070), 1000), TAudioSyncAction::Compensate, -70},
        TAudioSyncCase{"ClockJumpAheadPads", Clock(2.0, 48000), TAudioSyncAction::Pad, 48000},
        TAudioSyncCase{"ClockJumpBackDrops", Clock(1.0, 96000), TAudioSyncAction::Drop, 48000},
        TAudioSyncCase{"StartGapPadsBelowThreshold", With(Clock(0.02, 0), 1, true), TAudioSyncAction::Pad, 960},
        TAudioSyncCase{"PadCountedAtTheDecoderRate", With(Clock(2.0, 48000), 1, false, 24000), TAudioSyncAction::Pad,
                       24000},
        TAudioSyncCase{"AsyncZeroFollowsTheClock", With(Clock(1.5, 0, 100), 0), TAudioSyncAction::SetClock,
                       72000 - 100}));

}  // namespace
}  // namespace vx
