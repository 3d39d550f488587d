// The decoder component's state behind its public classes: the file side (TCustomDecoder)
// and the reading side (TFFDecoder), shared by the files of src/components/ that implement
// them. The public header holds only pointers to these, so they may change freely.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "owners.h"
#include "vexlo/ff_decoder.h"

namespace vx {

// A decoder context of its own for a stream; nullptr after logging why.
TCodecContextPtr OpenStreamDecoder(AVStream* st, int index, AVDictionary** opts,
                                   const std::function<void(int, const std::string&)>& log);

// The opened (or attached) file and what the information side knows of it.
struct TCustomDecoder::TFileState {
  explicit TFileState(TCustomDecoder& owner) : Owner(owner) {}

  // Fails LoadFile: message, fresh option sets, no file.
  bool LoadFailed(const std::string& msg, bool log);
  bool OpenInput(AVIOContext* pb, const std::string& AFileName, const std::string& AFormatName);
  // The stream for an information query, or nullptr after logging why.
  AVStream* StreamFor(int AIndex, AVMediaType type, int first_index);
  bool StreamIsOfType(int AIndex, AVMediaType type);
  // The read time-out of an owned input (0 goes on, 1 gives the read up).
  static int ReadInterrupt(void* opaque);

  TCustomDecoder& Owner;
  AVFormatContext* Handle = nullptr;  // owned when OwnHandle
  bool OwnHandle = false;
  int32_t SwsFlags = SWS_BICUBIC;
  TFFOptions Options;  // the catch-all option sets of the next opening
  std::string LastErrMsg;
  std::string ForceFormat;
  int64_t FileSize = -1;
  int32_t StreamCount = -1;
  int32_t ProgramCount = -1;
  int32_t AudioStreamCount = -1;
  int32_t VideoStreamCount = -1;
  int32_t SubtitleStreamCount = -1;
  int32_t FirstAudioStreamIndex = -1;
  int32_t FirstVideoStreamIndex = -1;
  int32_t FirstSubtitleStreamIndex = -1;
  int64_t LastRead = 0;  // av_gettime() at the start of the last blocking read
};

// What reading needs: the public records, the open decoders, the picture's copy, the sound
// converter.
struct TFFDecoder::TState {
  explicit TState(TFFDecoder& owner) : Owner(owner) {}
  ~TState() { UninitLayout(&ResampleLayout); }
  static void UninitLayout(AVChannelLayout* l) {
    if (ff::av_channel_layout_uninit) ff::av_channel_layout_uninit(l);
  }
  // The packet and frame of reading; false without memory.
  bool MakeBuffers() {
    if (!Packet) Packet = NewPacket();
    if (!Frame) Frame.reset(ff::av_frame_alloc());
    return Packet && Frame;
  }

  // --- guards, streams and decoders (ff_decoder.cpp) ---
  bool CheckHandle();
  bool CanSeek();
  bool SelectVideoStream(int AStreamIndex, int& index);
  bool OpenVideoDecoder(int index);
  // Reads a packet into Packet: 1 read, 0 the end (the decoders are to be drained), -1
  // failed (logged).
  int ReadPacket();
  void KeepPicture(const AVFrame* frame, int index);
  void ResetPicture();
  void ResetReading();
  // --- sound (ff_decoder_audio.cpp) ---
  bool SelectAudioStream(int AStreamIndex, int& index);
  bool OpenAudioDecoder(int index);
  bool ConvertAudio(AVSampleFormat format, int rate, const AVChannelLayout& layout, size_t decoded);
  void ResetWaveInfo();
  void FreeAudioConverter();

  TFFDecoder& Owner;
  TCustomDecoder::TFileState& File() { return *Owner.FFile; }

  TFrameInfo FrameInfo;
  TWaveInfo WaveInfo;
  TFormatConverter FormatConv;
  bool Deinterlace = false;
  bool AtEnd = false;             // the end was met: nothing more until a Seek
  int DesireChannels = 2;
  int DesireSampleRate = 44100;
  AVSampleFormat DesireSampleFormat = AV_SAMPLE_FMT_S16;

  TCodecContextPtr Video, Audio;  // the open decoders
  int VideoIndex = -1, AudioIndex = -1;
  int DesireVideoIndex = -1, DesireAudioIndex = -1;
  int SeekIndex = -1;             // the stream a seek is measured in
  AVRational FrameRate{0, 0};
  TPacketPtr Packet;              // made with the first decoder (the libraries are loaded then)
  TFramePtr Frame;
  TFramePtr Deinterlaced;
  TAVMemPtr<uint8_t> PictureBuffer;
  int32_t PictureSize = 0;
  bool EOFPacket = false;         // the input has ended; the decoders are being drained
  int64_t LastPTS = AV_NOPTS_VALUE;
  // Sound.
  std::vector<uint8_t> Decoded, Converted;
  TSwrPtr Converter;
  AVSampleFormat ResampleFormat = AV_SAMPLE_FMT_NONE;
  int ResampleRate = -1;
  AVChannelLayout ResampleLayout{};
  int32_t Remains = 0;            // bytes of the current block not yet read
};

}  // namespace vx
