// What an opened media file is, as data: the container, one record per stream, the chapters
// and the container's tags. The decoder component fills it (TCustomDecoder::Describe); a
// program shows it as it likes. Plain values only, no FFmpeg types: the names are FFmpeg's own
// ("h264", "yuv420p10le", "bt2020", "arib-std-b67", "stereo"), which stay the same in every
// language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

using TTagList = std::vector<std::pair<std::string, std::string>>;  // in the file's order

// A ratio; 0/0 when unknown.
struct TRatio {
  int Num = 0;
  int Den = 0;
  bool Known() const { return Num > 0 && Den > 0; }
};

enum class TStreamKind { Unknown, Video, Audio, Subtitle, Data, Attachment };

// How the fields of interlaced pictures are stored and shown.
enum class TFieldOrder {
  Unknown,
  Progressive,
  TopFirst,             // top field coded and shown first
  BottomFirst,          // bottom field coded and shown first
  TopCodedBottomFirst,  // top coded first, bottom shown first
  BottomCodedTopFirst   // bottom coded first, top shown first
};

struct TStreamDescription {
  int Index = -1;  // the stream's number in the file
  int Id = 0;      // the container's identifier (a transport stream's PID); see ShowsIds
  TStreamKind Kind = TStreamKind::Unknown;
  std::string CodecName;      // "h264"; empty when the codec is unknown
  std::string CodecLongName;  // "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"
  std::string Profile;        // "High", "Main 10", "LC"; empty when the codec has none
  int64_t BitRate = -1;       // bits per second; -1 when the file does not say
  std::optional<int64_t> StartTime;  // microseconds
  int64_t Duration = -1;             // microseconds; -1 when the stream does not say
  std::string Language;              // tag "language" ("eng"), empty when absent
  std::string Title;                 // tag "title"
  bool Default = false;              // the player's choice when nothing else is asked for
  bool Forced = false;               // shown even when subtitles are off
  TTagList Tags;                     // the stream's other tags (not language, not title)

  // Pictures (video streams; 0 or empty otherwise).
  int Width = 0, Height = 0;
  TRatio SampleAspect;   // the shape of a pixel
  TRatio DisplayAspect;  // the picture's shape as shown, reduced ("16:9")
  TRatio FrameRate;      // the average rate, else the container's base rate
  std::string PixelFormat;
  int BitDepth = 0;      // bits of a sample (video: of the first plane; audio: as coded); 0 unknown
  std::string ColorRange, ColorPrimaries, ColorTransfer, ColorMatrix;  // empty when unspecified
  TFieldOrder FieldOrder = TFieldOrder::Unknown;
  // Degrees the display matrix turns the picture counterclockwise for showing, in
  // (-180, 180]; 0 without one. HasRotation tells a matrix with no turn from none.
  double Rotation = 0;
  bool HasRotation = false;

  // Sound (audio streams).
  int SampleRate = 0;
  int Channels = 0;
  std::string ChannelLayout;  // "stereo", "5.1(side)", "2 channels"
  std::string SampleFormat;   // "fltp", "s16"
};

struct TChapterDescription {
  int64_t Start = 0;  // microseconds
  int64_t End = 0;
  std::string Title;  // empty when the chapter has none
};

struct TMediaDescription {
  std::string FileName;
  std::string FormatName;      // "matroska,webm"
  std::string FormatLongName;  // "Matroska / WebM"
  bool ShowsIds = false;       // the container numbers its streams (Id is worth showing)
  int64_t Duration = -1;       // microseconds; -1 unknown
  int64_t FileSize = -1;       // bytes; -1 unknown
  int64_t BitRate = -1;        // bits per second over the whole file; -1 unknown
  std::optional<int64_t> StartTime;  // microseconds
  std::vector<TStreamDescription> Streams;  // in the file's order
  std::vector<TChapterDescription> Chapters;
  TTagList Tags;  // the container's tags ("title", "encoder", ...)
};

}  // namespace vx

#pragma GCC visibility pop
