// The decoder component: opens one media file on its own, or attaches to an input that a
// transcoder has opened (TCustomFFmpeg::InputFile), and answers questions about it:
// container, size, duration, tags, streams, programs, a multi-line description text and the
// same description as data (media_description.h).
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
#include "vexlo/media_description.h"

// Exported from the shared library, whose own objects are built with hidden visibility.
#pragma GCC visibility push(default)

namespace vx {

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
  // The same for bytes read through an I/O context of the caller's (memory, a socket of its
  // own): AFileName only names the input in texts and messages. The context stays the
  // caller's; it must outlive the file (CloseFile, another LoadFile or the destructor).
  bool LoadFile(AVIOContext* AIOContext, const std::string& AFileName, const std::string& AFormatName = "");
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
  // The same as data: the container, every stream, the chapters and the tags. Empty (with
  // "file not loaded.") without a file.
  TMediaDescription Describe();

  AVFormatContext* FileHandle() const;
  bool OwnHandle() const;
  int64_t FileSize() const;
  int32_t StreamCount() const;
  int32_t ProgramCount() const;
  int32_t AudioStreamCount() const;
  int32_t VideoStreamCount() const;
  int32_t SubtitleStreamCount() const;
  int32_t FirstAudioStreamIndex() const;
  int32_t FirstVideoStreamIndex() const;
  int32_t FirstSubtitleStreamIndex() const;
  const std::string& LastErrMsg() const;
  const std::string& ForceFormat() const;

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

  // The file and what is known of it; the component's own code sees its definition. Behind a
  // pointer, so the class's size and layout stay the same when the state changes.
  struct TFileState;
  std::unique_ptr<TFileState> FFile;
};

// How a seek goes: bit n of the set is member n.
enum TSeekFlag { sfBackward = 0, sfByte = 1, sfAny = 2, sfFrame = 3 };
using TSeekFlags = uint8_t;
constexpr TSeekFlags SeekFlag(TSeekFlag f) { return static_cast<TSeekFlags>(1u << f); }
// The FFmpeg seek flags of a set (AVSEEK_FLAG_BACKWARD, _BYTE, _ANY, _FRAME).
int MakeSeekFlags(TSeekFlags AFlags);

// The picture decoded last. A reset (opening, seeking, another stream) gives these values and
// keeps the picture's buffer, which only grows.
struct TFrameInfo {
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  int32_t Width = -1;
  int32_t Height = -1;
  bool IsKeyFrame = false;
  AVPictureType PictureType = AV_PICTURE_TYPE_NONE;
  int64_t PTS = AV_NOPTS_VALUE;          // microseconds from the stream's start
  int64_t OriginalDTS = AV_NOPTS_VALUE;  // the stream's time base
  int64_t OriginalPTS = AV_NOPTS_VALUE;
  int32_t StreamIndex = -1;
  int64_t Position = -1;                 // byte position of its packet, -1 unknown
  bool Ready = false;
  TPicture Picture{};                    // the planes, laid over Buffer without padding
  const uint8_t* Buffer = nullptr;
  int32_t Size = 0;
};

// The block of sound decoded last, in the desired form.
struct TWaveInfo {
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
  int32_t BytesPerSample = 0;
  int32_t BytesPerSecond = 0;
  int64_t PTS = AV_NOPTS_VALUE;          // microseconds from the stream's start
  int64_t OriginalDTS = AV_NOPTS_VALUE;
  int64_t OriginalPTS = AV_NOPTS_VALUE;
  int32_t StreamIndex = -1;
  bool Ready = false;
  const uint8_t* Buffer = nullptr;       // the decoder's; valid until the next block
  int32_t Size = 0;                      // bytes
  int64_t Duration = AV_NOPTS_VALUE;     // microseconds
};

// The decoder component applications use: besides the information side it seeks, decodes
// pictures (FrameInfo, CopyToBitmap) and sound (DecodeAudio, ReadAudio, WaveInfo). Seeking
// and decoding need a file of its own: on an attached input they raise Exception.
class TFFDecoder : public TCustomDecoder {
 public:
  TFFDecoder();
  ~TFFDecoder() override;

  void CloseFile() override;
  void SetFileHandle(AVFormatContext* AFileHandle) override;

  // --- seeking and pictures ---
  // Positions the file: APTS in microseconds from the start (aimed half a picture early at
  // the start of a video stream), or a byte position with sfByte.
  bool Seek(int64_t APTS, TSeekFlags ASeekFlags = 0);
  // The next picture of the stream (-1: the stream in use, else the first video stream).
  bool Decode(int AStreamIndex = -1);
  bool DecodeNextKeyFrame(int AStreamIndex = -1);
  bool DecodePreviousKeyFrame(int AStreamIndex = -1);
  bool DecodePreviousFrame(int AStreamIndex = -1);
  // The picture as a bitmap of the converter's depth; without a picture ready (false) a black
  // bitmap of the video stream's size.
  bool CopyToBitmap(TBitmap& ABitmap);
  // The converter's bitmap of the picture, or nullptr.
  const TBitmap* GetBitmapPtr();
  // The input's byte position, -1 when unknown.
  int64_t Position();
  const TFrameInfo& FrameInfo() const;
  bool Deinterlace() const;
  void SetDeinterlace(bool value);
  // The end was met: no more pictures or sound until a Seek.
  bool Eof() const;

  // --- sound ---
  // The next block of sound of the stream (-1: the stream in use, else the first audio
  // stream), in the desired form; packets that give no sound are passed over. Sound whose
  // rate is more than 48 times from the desired one, either way, is refused.
  bool DecodeAudio(int AStreamIndex = -1);
  // Copies up to ACount bytes of the current block (decoding the next when it is used up);
  // -1 when no more sound comes. Without a buffer the bytes are passed over.
  int32_t ReadAudio(uint8_t* ABuffer, int32_t ACount, int32_t AStreamIndex = -1);
  const TWaveInfo& WaveInfo() const;
  int DesireAudioChannels() const;
  int DesireAudioSampleRate() const;
  AVSampleFormat DesireAudioSampleFormat() const;
  // A change of any of the three rebuilds the sound converter.
  void SetDesireAudioChannels(int value);
  void SetDesireAudioSampleRate(int value);
  void SetDesireAudioSampleFormat(AVSampleFormat value);

  // Bits per pixel of the bitmaps decoded pictures are handed over in (the converter's).
  int BitmapBitsPixel() const;
  void SetBitmapBitsPixel(int value);
  TFormatConverter& FormatConverter();

 protected:
  // "sws_flags" given for the opening becomes the converter's scaler flags.
  void ApplyScalerOptions() override;

 private:
  // What reading keeps: the records above, the decoders, the converters.
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace vx

#pragma GCC visibility pop
