// What the open of a source told: the facts a conversion starts from without opening the
// file again (kept with the row and in the saved list).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace vx::app {

// One stream of a source, as its open told.
struct TStreamFact {
  int32_t Index = 0;
  char Type = 'd';               // 'v' video, 'a' audio, 's' subtitle, 't' attachment, 'd' data
  QString Codec;                 // the codec's short name ("h264", "subrip", ...)
  bool AttachedPicture = false;  // a cover picture, not a video
  bool Default = false, Forced = false;
  QString Language, Title;
  // video
  int32_t Width = 0, Height = 0;
  int32_t SarNum = 0, SarDen = 1;
  double FrameRate = 0;          // frames a second, 0 unknown
  QString PixelFormat;
  int32_t BitDepth = 0;          // bits of a component, 0 unknown
  QString Primaries, Transfer, Matrix, Range;  // FFmpeg's names, empty when unspecified
  int32_t Rotation = 0;          // the display rotation as ffprobe shows it, brought to 0, 90, 180 or 270
  bool Interlaced = false;       // stored as fields (top or bottom first), as the open told
  // audio
  int32_t Channels = 0, SampleRate = 0;
};

// What the builder needs to know about a source.
struct TSourceFacts {
  QString FileName;
  QString ForceFormat;            // the input format the source was opened with; empty: probed
  int32_t VideoStreamIndex = -1;  // first video stream, -1 when none
  int32_t AudioStreamIndex = -1;  // first audio stream, -1 when none
  int32_t Width = 0, Height = 0;  // of the first video stream
  int64_t StartTime = 0;          // stream timing (microseconds), to tell sources apart
  int64_t Duration = 0;           // microseconds; -1 (or 0) unknown
  int64_t Size = 0;               // bytes
  // Every stream, and the chapters (empty for a list of an earlier version: the facts above
  // are then all that is known).
  std::vector<TStreamFact> Streams;
  int32_t Chapters = 0;
};

}  // namespace vx::app
