// The decoder component: opens one media file on its own, or attaches to an input that a
// transcoder has opened (TCustomFFmpeg::Finput_files[i].ctx), and answers questions about it:
// container, size, duration, tags, streams, programs and a multi-line description text.
//
// TCustomDecoder is the information side; TFFDecoder is the class applications use and the
// one that reads pictures and sound (it owns the picture converter those are handed over
// with). A component is used from one thread at a time; a decoder attached to a job's input
// is read before the job starts or after it has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "vexlo/base_component.h"
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/format.h"
#include "vexlo/format_converter.h"

namespace vx {

struct TFFOptions;

// The file as a whole. Without a file every number is -1 (StartTime AV_NOPTS_VALUE) and
// every text empty.
struct TFileStreamInfo {
  int64_t StartTime = AV_NOPTS_VALUE;  // microseconds
  int64_t Duration = -1;               // microseconds; -1 when unknown
  int32_t BitRate = -1;
  int64_t TimeStamp = -1;  // "creation_time" tag in microseconds since 1970; -1 when absent
  int32_t Year = -1;       // tag "year"; 0 when absent or not a number
  int32_t Track = -1;      // tag "track", the same way
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

// What audio and video streams share. StartTime and Duration are in the stream's time base,
// the *Scaled values in microseconds; -1 where unknown (and for every number when the stream
// could not be read).
struct TMediaStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeScaled = -1;
  int64_t Duration = -1;
  int64_t DurationScaled = -1;
  int32_t BitRate = -1;
};

struct TAudioStreamInfo : TMediaStreamInfo {
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
};

struct TVideoStreamInfo : TMediaStreamInfo {
  int32_t Height = -1;
  int32_t Width = -1;
  float AspectRatio = -1.0f;  // display width ÷ height; 0 when the sample aspect is unknown
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  AVRational FrameRate{-1, -1};
};

struct TSubtitleStreamInfo {
  std::string Language;
  std::string CodecName;
};

// A copy of one program of the file; id -1, flags -1 and discard AVDISCARD_NONE when there is
// no such program.
struct TProgramInfo {
  int id = -1;
  int flags = -1;
  AVDiscard discard = AVDISCARD_NONE;
  std::vector<unsigned> stream_index;
  unsigned nb_stream_indexes = 0;
  std::vector<std::pair<std::string, std::string>> metadata;  // in dictionary order
};

// Pieces of the description text.
// "%.2f GB" / "%.2f MB" / "%.2f KB" above 1 GiB / 1 MiB / 1 KiB, else "%d Byte".
std::string FileSizeText(int64_t bytes);
// ", 29.97 fps", ", 25 fps", ", 90k tbn": two decimals when not whole, thousands as "k".
std::string RateText(double value, const char* suffix);
// "%d.%.6d" seconds of a time in time_base units (the sign of a time above -1 s is lost);
// empty for AV_NOPTS_VALUE.
std::string StartTimeText(int64_t time, AVRational time_base);

class TCustomDecoder : public TFFBaseComponent {
 public:
  TCustomDecoder();
  ~TCustomDecoder() override;
  TCustomDecoder(const TCustomDecoder&) = delete;
  TCustomDecoder& operator=(const TCustomDecoder&) = delete;

  // The decoder set of libraries (CDecoderLibraries) through the shared loader, from the
  // folder (empty: the system's search). False with LastErrMsg() on failure.
  bool LoadAVLib(const std::string& folder);
  bool AVLibLoaded() const;
  void UnloadAVLib();

  // Opens the file, with the input format named (empty: probed). Raises Exception
  // "Library %s not loaded." without the libraries; false with LastErrMsg() on failure,
  // leaving no file open. Options given with opt_default apply to this opening only.
  bool LoadFile(const std::string& AFileName, const std::string& AFormatName = "");
  // Closes an owned input or forgets an attached one; the counts go back to -1.
  virtual void CloseFile();
  // Attaches to a context opened elsewhere (a transcoder's input) without owning it; the
  // context keeps its owner's interrupt routine and must outlive the attachment. Raises
  // Exception "Library %s not loaded." without the libraries.
  virtual void SetFileHandle(AVFormatContext* AFileHandle);
  // One option for the next LoadFile (codec, format or scaler option); false when no option
  // set knows it, or "libav not loaded." without the libraries.
  bool opt_default(const std::string& opt, const std::string& arg);
  // Recomputes the size and the counts from the context.
  virtual void RefreshStreamsInfo();

  TFileStreamInfo GetFileStreamInfo();
  // AIndex -1 means the first stream of the kind. A wrong index logs why (LastErrMsg()) and
  // gives the record of -1 values.
  TAudioStreamInfo GetAudioStreamInfos(int AIndex);
  TVideoStreamInfo GetVideoStreamInfos(int AIndex);
  TSubtitleStreamInfo GetSubtitleStreamInfos(int AIndex);
  TAudioStreamInfo FirstAudioStreamInfo() { return GetAudioStreamInfos(-1); }
  TVideoStreamInfo FirstVideoStreamInfo() { return GetVideoStreamInfos(-1); }
  TSubtitleStreamInfo FirstSubtitleStreamInfo() { return GetSubtitleStreamInfos(-1); }
  TProgramInfo GetProgrames(int AIndex);
  bool IsAudioStream(int AIndex);
  bool IsVideoStream(int AIndex);
  bool IsSubtitleStream(int AIndex);
  std::string GetFileName() const;
  std::string GetFormatName() const;
  std::string GetFormatLongName() const;
  // The description: "File Name: ", "Format Name: ", "Format Long Name: ", "File Size: ",
  // the metadata, "Duration: ", chapters, programs and one line per stream, each line ended
  // by CR LF. Empty (with "file not loaded.") without a file.
  std::string GetFileInfoText();

  AVFormatContext* FileHandle() const { return FFileHandle; }
  bool OwnHandle() const { return FOwnHandle; }
  int64_t FileSize() const { return FFileSize; }
  int32_t StreamCount() const { return FStreamCount; }
  int32_t ProgramCount() const { return FProgramCount; }
  int32_t AudioStreamCount() const { return FAudioStreamCount; }
  int32_t VideoStreamCount() const { return FVideoStreamCount; }
  int32_t SubtitleStreamCount() const { return FSubtitleStreamCount; }
  int32_t FirstAudioStreamIndex() const { return FFirstAudioStreamIndex; }
  int32_t FirstVideoStreamIndex() const { return FFirstVideoStreamIndex; }
  int32_t FirstSubtitleStreamIndex() const { return FFirstSubtitleStreamIndex; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }
  const std::string& ForceFormat() const { return FForceFormat; }

  // Deliver OnBeforeFindStreamInfo on the main thread (MySynchronize).
  bool TriggerEventInMainThread = true;
  // Called after the file has been opened, before its streams are probed.
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

 protected:
  // The component's log call: the message goes to the logger at the FFmpeg level (16 error,
  // 24 warning, 32 information, 48 debug) and into LastErrMsg().
  void Log(int ALevel, const std::string& AMsg);
  template <class A0, class... A>
  void Log(int ALevel, std::string_view AFormat, const A0& a0, const A&... args) {
    Log(ALevel, Format(AFormat, a0, args...));
  }
  // After a successful opening, before the option sets are reset: lets a subclass read the
  // scaler options given for this opening.
  virtual void ApplyScalerOptions() {}
  // The input's size: the I/O context's, else the size on disk, else 0.
  int64_t InputFileSize() const;
  // The read time-out of an owned input (0 goes on, 1 gives the read up).
  static int read_interrupt_callback(void* opaque);

  AVFormatContext* FFileHandle = nullptr;  // owned when FOwnHandle
  int32_t Fsws_flags;                      // SWS_BICUBIC at first
  std::unique_ptr<TFFOptions> FOptions;    // the catch-all option sets of the next opening
  bool FOwnHandle = false;
  std::string FLastErrMsg;
  std::string FForceFormat;
  int64_t FFileSize = -1;
  int32_t FStreamCount = -1;
  int32_t FProgramCount = -1;
  int32_t FAudioStreamCount = -1;
  int32_t FVideoStreamCount = -1;
  int32_t FSubtitleStreamCount = -1;
  int32_t FFirstAudioStreamIndex = -1;
  int32_t FFirstVideoStreamIndex = -1;
  int32_t FFirstSubtitleStreamIndex = -1;
  int64_t FLastRead = 0;  // av_gettime() at the start of the last blocking read

 private:
  // The stream for an information query, or nullptr after logging why.
  AVStream* StreamFor(int AIndex, AVMediaType type, int first_index);
  bool StreamIsOfType(int AIndex, AVMediaType type);
  // Fails LoadFile: message, fresh option sets, no file.
  bool LoadFailed(const std::string& msg, bool log);
  void AddStreamLine(std::vector<std::string>& lines, int index);
};

// The decoder component applications use. The picture and sound side (seeking, decoding,
// bitmaps, audio blocks) builds on this class.
class TFFDecoder : public TCustomDecoder {
 public:
  TFFDecoder();
  ~TFFDecoder() override;

  void CloseFile() override;

  // Bits per pixel of the bitmaps decoded pictures are handed over in (the converter's).
  int BitmapBitsPixel() const { return FFormatConv.BitsPixel(); }
  void SetBitmapBitsPixel(int value) { FFormatConv.SetBitsPixel(value); }
  TFormatConverter& FormatConverter() { return FFormatConv; }

 protected:
  // "sws_flags" given for the opening becomes the converter's scaler flags.
  void ApplyScalerOptions() override;

  TFormatConverter FFormatConv;
};

}  // namespace vx
