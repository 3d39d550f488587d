// The decoder's picture and sound side: seeking, decoding pictures into a copy of their own,
// bitmaps of them, and blocks of sound in the form the application wants.
#include "vexlo/ff_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ffutils.h"
#include "options.h"
#include "owners.h"
#include "vexlo/exceptions.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};
constexpr int CLogError = AV_LOG_ERROR;
constexpr int CLogWarning = AV_LOG_WARNING;
constexpr int CLogInfo = AV_LOG_INFO;
const char* const CReadOnly = "file cannot be seeked, handle is readonly.";
// The largest ratio between a decoded sample rate and the desired one, either way, that
// sound is converted at (768 kHz to 16 kHz, 2.1 MHz to 44.1 kHz, 1 kHz to 48 kHz).
constexpr int CMaxRateRatio = 48;

}  // namespace

int MakeSeekFlags(TSeekFlags AFlags) {
  int f = 0;
  if (AFlags & SeekFlag(sfBackward)) f |= AVSEEK_FLAG_BACKWARD;
  if (AFlags & SeekFlag(sfByte)) f |= AVSEEK_FLAG_BYTE;
  if (AFlags & SeekFlag(sfAny)) f |= AVSEEK_FLAG_ANY;
  if (AFlags & SeekFlag(sfFrame)) f |= AVSEEK_FLAG_FRAME;
  return f;
}

// What reading needs besides the public records.
struct TFFDecoder::TState {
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
};

TFFDecoder::TFFDecoder() : FState(std::make_unique<TState>()) {}

TFFDecoder::~TFFDecoder() { TFFDecoder::CloseFile(); }

// The reading state is reset here, before the input closes.
void TFFDecoder::CloseFile() {
  ResetReading();
  TCustomDecoder::CloseFile();
}

void TFFDecoder::SetFileHandle(AVFormatContext* AFileHandle) {
  if (AFileHandle != FFileHandle) ResetReading();
  TCustomDecoder::SetFileHandle(AFileHandle);
}

void TFFDecoder::ResetReading() {
  if (FState) {
    FState->Video.reset();
    FState->Audio.reset();
    FState->VideoIndex = FState->AudioIndex = -1;
    FState->DesireVideoIndex = FState->DesireAudioIndex = FState->SeekIndex = -1;
    FState->EOFPacket = false;
    FreeAudioConverter();
    ResetPicture();
    ResetWaveInfo();
  }
  FEOF = false;
}

void TFFDecoder::ApplyScalerOptions() {
  int64_t flags = -1;
  if (FOptions->sws_opts && ff::av_opt_get_int(FOptions->sws_opts, "sws_flags", 0, &flags) >= 0 && flags >= 0)
    FFormatConv.Setsws_flags(static_cast<int>(flags));
}

// --- guards and streams ---

bool TFFDecoder::CheckHandle() {
  if (!FFileHandle) {
    Log(CLogWarning, "file not loaded.");
    return false;
  }
  if (!FOwnHandle) {
    Log(CLogWarning, CReadOnly);
    throw Exception(CReadOnly);
  }
  return true;
}

bool TFFDecoder::CanSeek() {
  if (!CheckHandle()) return false;
  if (FFileHandle->iformat && strcasecmp(FFileHandle->iformat->name, "image2") == 0) {
    Log(CLogInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  return true;
}

void TFFDecoder::ResetPicture() {
  const uint8_t* buffer = FFrameInfo.Buffer;
  const int32_t size = FFrameInfo.Size;
  const TPicture picture = FFrameInfo.Picture;
  FFrameInfo = TFrameInfo();
  FFrameInfo.Buffer = buffer;
  FFrameInfo.Size = size;
  FFrameInfo.Picture = picture;
}

void TFFDecoder::ResetWaveInfo() {
  FWaveInfo = TWaveInfo();
  if (FState) FState->Remains = 0;
}

void TFFDecoder::FreeAudioConverter() {
  FState->Converter.reset();
  FState->ResampleFormat = AV_SAMPLE_FMT_NONE;
  FState->ResampleRate = -1;
  TState::UninitLayout(&FState->ResampleLayout);
}

bool TFFDecoder::SelectVideoStream(int AStreamIndex, int& index) {
  index = AStreamIndex >= 0 ? AStreamIndex
                            : (FState->DesireVideoIndex >= 0 ? FState->DesireVideoIndex : FFirstVideoStreamIndex);
  if (index < 0) {
    Log(CLogError, "no video stream.");
    return false;
  }
  if (index >= static_cast<int>(FFileHandle->nb_streams)) {
    Log(CLogError, "stream index #%d is invalid.", index);
    return false;
  }
  const AVStream* st = FFileHandle->streams[index];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    Log(CLogError, "stream #%d is not video stream.", index);
    return false;
  }
  if (index != FState->DesireVideoIndex) {
    ResetPicture();
    FState->FrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  }
  FState->DesireVideoIndex = FState->SeekIndex = index;
  return true;
}

bool TFFDecoder::SelectAudioStream(int AStreamIndex, int& index) {
  index = AStreamIndex >= 0 ? AStreamIndex
                            : (FState->DesireAudioIndex >= 0 ? FState->DesireAudioIndex : FFirstAudioStreamIndex);
  if (index < 0) {
    Log(CLogError, "no audio stream.");
    return false;
  }
  if (index >= static_cast<int>(FFileHandle->nb_streams)) {
    Log(CLogError, "stream index #%d is invalid.", index);
    return false;
  }
  if (FFileHandle->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    Log(CLogError, "stream #%d is not audio stream.", index);
    return false;
  }
  if (index != FState->DesireAudioIndex) {
    ResetWaveInfo();
    FreeAudioConverter();
  }
  FState->DesireAudioIndex = index;
  if (FState->SeekIndex < 0) FState->SeekIndex = index;
  return true;
}

namespace {

// A decoder context of its own for a stream; nullptr after logging why.
TCodecContextPtr OpenStreamDecoder(TCustomDecoder& owner, AVStream* st, int index, AVDictionary** opts,
                                   const std::function<void(int, const std::string&)>& log) {
  const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    log(CLogError, Format("Unsupported codec (id=%d) for input file stream #%d", static_cast<int>(st->codecpar->codec_id), index));
    return nullptr;
  }
  TCodecContextPtr ctx = AllocCodecContext(codec);
  if (!ctx || ff::avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
    log(CLogError, Format("Error while opening codec for input file stream #%d", index));
    return nullptr;
  }
  ctx->pkt_timebase = st->time_base;
  if (ff::avcodec_open2(ctx.get(), codec, opts) < 0) {
    log(CLogError, Format("Error while opening codec for input file stream #%d", index));
    return nullptr;
  }
  (void)owner;
  return ctx;
}

}  // namespace

bool TFFDecoder::OpenVideoDecoder(int index) {
  if (!FState->MakeBuffers()) {
    Log(CLogError, "Out of memory");
    return false;
  }
  if (FState->Video && FState->VideoIndex == index) return true;
  FState->Video.reset();
  AVStream* st = FFileHandle->streams[index];
  if (st->codecpar->width <= 0 || st->codecpar->height <= 0) {
    Log(CLogError, "frame size of codec is invalid.");
    return false;
  }
  AVDictionary* opts = nullptr;
  ff::av_dict_set(&opts, "threads", "1", 0);  // no pictures held back for threads
  FState->Video = OpenStreamDecoder(*this, st, index, &opts, [this](int l, const std::string& m) { Log(l, m); });
  ff::av_dict_free(&opts);
  FState->VideoIndex = FState->Video ? index : -1;
  return static_cast<bool>(FState->Video);
}

bool TFFDecoder::OpenAudioDecoder(int index) {
  if (!FState->MakeBuffers()) {
    Log(CLogError, "Out of memory in DecodeAudio");
    return false;
  }
  if (FState->Audio && FState->AudioIndex == index) return true;
  FState->Audio.reset();
  FState->Audio = OpenStreamDecoder(*this, FFileHandle->streams[index], index, nullptr,
                                    [this](int l, const std::string& m) { Log(l, m); });
  FState->AudioIndex = FState->Audio ? index : -1;
  return static_cast<bool>(FState->Audio);
}

// --- seeking ---

int64_t TFFDecoder::Position() {
  if (!CheckHandle()) return -1;
  if (!FFileHandle->pb) {
    Log(CLogWarning, "cannot get position");
    return -1;
  }
  return ff::avio_tell(FFileHandle->pb);
}

bool TFFDecoder::Seek(int64_t APTS, TSeekFlags ASeekFlags) {
  if (!CanSeek()) return false;
  AVFormatContext* ic = FFileHandle;
  const bool by_byte = ASeekFlags & SeekFlag(sfByte);
  if (ic->pb) FFLogger()->Log(this, llDebug, "current position %d bytes", ff::avio_tell(ic->pb));
  int64_t t = APTS;
  const int index = FState->SeekIndex;
  if (!by_byte) {
    // At the very start of a video stream, aim half a picture early so that the first
    // picture is not passed over.
    if (APTS == 0 && index >= 0 && FState->FrameRate.den && FState->FrameRate.num &&
        ic->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      t -= GetFrameInterval(FState->FrameRate) / 2;
    if (index >= 0) {
      const AVStream* st = ic->streams[index];
      t = ff::av_rescale_q(t, CMicroseconds, st->time_base);
      if (st->start_time != AV_NOPTS_VALUE) t += st->start_time;
    } else if (ic->start_time != AV_NOPTS_VALUE) {
      t += ic->start_time;
    }
  }
  // What was decoded before the seek goes.
  if (FState->Video) ff::avcodec_flush_buffers(FState->Video.get());
  if (FState->Audio) ff::avcodec_flush_buffers(FState->Audio.get());
  FEOF = false;
  FState->EOFPacket = false;
  FState->LastPTS = AV_NOPTS_VALUE;
  ResetPicture();
  ResetWaveInfo();

  const int flags = MakeSeekFlags(ASeekFlags);
  const bool back = flags & AVSEEK_FLAG_BACKWARD;
  FLastRead = ff::av_gettime();
  int r = ff::avformat_seek_file(ic, index, back ? INT64_MIN : t, t, back ? t : INT64_MAX, flags);
  if (r < 0) r = ff::av_seek_frame(ic, index, t, flags);
  if (r < 0) r = ff::av_seek_frame(ic, index, t, flags ^ AVSEEK_FLAG_BACKWARD);
  if (r < 0) {
    if (by_byte)
      Log(CLogError, "could not seek to position %d bytes", APTS);
    else
      Log(CLogError, "could not seek to position %0.3f seconds", static_cast<double>(APTS) / AV_TIME_BASE);
  }
  if (ic->pb) FFLogger()->Log(this, llDebug, "seek to position %d bytes", ff::avio_tell(ic->pb));
  return r >= 0;
}

// --- reading ---

int TFFDecoder::ReadPacket() {
  FLastRead = ff::av_gettime();
  const int r = ff::av_read_frame(FFileHandle, FState->Packet.get());
  if (r >= 0) return 1;
  if (r == AVERROR(EAGAIN)) {
    Log(CLogInfo, "no data, please try again.");
    return -1;
  }
  if (FState->EOFPacket) {
    if (r != AVERROR(EPIPE) && r != AVERROR_EOF && FFileHandle->pb && !FFileHandle->pb->eof_reached) {
      Log(CLogInfo, "unknown error #%d.", r);
      return -1;
    }
    Log(CLogInfo, "stream eof reached.");
    FEOF = true;
    return -1;
  }
  FState->EOFPacket = true;
  return 0;
}

void TFFDecoder::KeepPicture(const AVFrame* frame, int index) {
  const AVStream* st = FFileHandle->streams[index];
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
  const int size = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
  if (size <= 0) return;
  if (FState->PictureSize < size) {
    // The copy only grows.
    FState->PictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
    FState->PictureSize = FState->PictureBuffer ? size : 0;
    if (!FState->PictureBuffer) return;
  }
  TFrameInfo& fi = FFrameInfo;
  fi.PixFmt = fmt;
  fi.Width = frame->width;
  fi.Height = frame->height;
  fi.IsKeyFrame = frame->key_frame != 0;
  fi.PictureType = frame->pict_type;
  int64_t stamp = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts : frame->pts;
  int64_t pts = AV_NOPTS_VALUE;
  if (stamp != AV_NOPTS_VALUE) {
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    pts = ff::av_rescale_q(stamp - start, st->time_base, CMicroseconds);
  } else if (FState->EOFPacket && FState->LastPTS != AV_NOPTS_VALUE && fi.PTS != AV_NOPTS_VALUE) {
    pts = 2 * fi.PTS - FState->LastPTS;  // a drained picture without a stamp: one step on
  }
  if (fi.PTS != AV_NOPTS_VALUE) FState->LastPTS = fi.PTS;
  fi.PTS = pts;
  FFLogger()->Log(this, llDebug, "decode PTS: %0.3f", pts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(pts) / AV_TIME_BASE);
  fi.OriginalDTS = frame->pkt_dts;
  fi.OriginalPTS = frame->pts;
  fi.StreamIndex = index;
  fi.Position = frame->pkt_pos;
  uint8_t* data[4] = {};
  int linesize[4] = {};
  ff::av_image_fill_arrays(data, linesize, FState->PictureBuffer.get(), fmt, frame->width, frame->height, 1);
  ff::av_image_copy(data, linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, fmt, frame->width,
                    frame->height);
  for (int i = 0; i < 4; ++i) {
    fi.Picture.data[i] = data[i];
    fi.Picture.linesize[i] = linesize[i];
  }
  fi.Buffer = FState->PictureBuffer.get();
  fi.Size = FState->PictureSize;
  fi.Ready = true;
}

bool TFFDecoder::Decode(int AStreamIndex) {
  if (!CheckHandle()) return false;
  int index = -1;
  if (!SelectVideoStream(AStreamIndex, index)) return false;
  // A still picture is decoded once.
  if (FFrameInfo.Ready && strcasecmp(FFileHandle->iformat->name, "image2") == 0) return true;
  if (FEOF && FState->EOFPacket) {
    Log(CLogInfo, "stream eof reached.");
    return false;
  }
  if (!OpenVideoDecoder(index)) return false;
  AVCodecContext* dec = FState->Video.get();
  AVFrame* frame = FState->Frame.get();
  AVPacket* pkt = FState->Packet.get();
  for (;;) {
    if (ff::avcodec_receive_frame(dec, frame) >= 0) break;
    if (FEOF) return false;
    const int r = ReadPacket();
    if (r < 0) return false;
    if (r == 0) {
      ff::avcodec_send_packet(dec, nullptr);  // the pictures the decoder holds come out
      continue;
    }
    if (pkt->stream_index != index) {
      ff::av_packet_unref(pkt);
      continue;
    }
    FFLogger()->Log(this, llDebug, "pkt.st_idx=%d, dts=%d, pts=%d, flags=%d", pkt->stream_index, pkt->dts, pkt->pts,
                    pkt->flags);
    ff::avcodec_send_packet(dec, pkt);  // a packet that does not decode is passed over
    ff::av_packet_unref(pkt);
  }
  const AVFrame* picture = frame;
  if (FDeinterlace) {
    if (!FState->Deinterlaced) FState->Deinterlaced.reset(ff::av_frame_alloc());
    AVFrame* d = FState->Deinterlaced.get();
    ff::av_frame_unref(d);
    d->format = frame->format;
    d->width = frame->width;
    d->height = frame->height;
    if (!d || ff::av_frame_get_buffer(d, 0) < 0) {
      FFLogger()->Log(this, llError, "deinterlace buffer malloc error.");
      FDeinterlace = false;
    } else if (!DeinterlaceFrame(d, frame)) {
      FFLogger()->Log(this, llError, "deinterlacing failed.");
      FDeinterlace = false;
    } else {
      ff::av_frame_copy_props(d, frame);
      picture = d;
    }
  }
  KeepPicture(picture, index);
  ff::av_frame_unref(frame);
  return FFrameInfo.Ready;
}

bool TFFDecoder::DecodeNextKeyFrame(int AStreamIndex) {
  if (!CheckHandle()) return false;
  int index = -1;
  if (!SelectVideoStream(AStreamIndex, index)) return false;
  const int64_t interval = GetFrameInterval(FState->FrameRate);
  const int64_t from = FFrameInfo.PTS != AV_NOPTS_VALUE && FFrameInfo.PTS > 0 ? FFrameInfo.PTS : 0;
  return Seek(from + interval, 0) && Decode(index);
}

bool TFFDecoder::DecodePreviousKeyFrame(int AStreamIndex) {
  if (!CheckHandle()) return false;
  int index = -1;
  if (!SelectVideoStream(AStreamIndex, index)) return false;
  int64_t ref = FFrameInfo.PTS;
  if (ref == AV_NOPTS_VALUE) ref = FState->LastPTS;
  if (ref == AV_NOPTS_VALUE) ref = FFileHandle->duration != AV_NOPTS_VALUE ? FFileHandle->duration : 0;
  const int64_t interval = std::max<int64_t>(GetFrameInterval(FState->FrameRate), 1);
  // Step back one picture interval at a time until a key picture before the reference comes.
  for (int64_t n = 1;; ++n) {
    const int64_t back = n * interval;
    Seek(ref - back, SeekFlag(sfBackward));
    if (Decode(index)) {
      const int64_t pts = FFrameInfo.PTS;
      if (pts < ref || pts <= 0 || (pts == ref && back > ref)) return true;
    } else if (back > ref || FEOF) {
      FLastErrMsg = "Could not seek to the previous key-frame. " + FLastErrMsg;
      return false;
    }
    if (back > ref + interval) {  // passed the start without finding one
      FLastErrMsg = "Could not seek to the previous key-frame. " + FLastErrMsg;
      return false;
    }
  }
}

bool TFFDecoder::DecodePreviousFrame(int AStreamIndex) {
  if (!CheckHandle()) return false;
  int index = -1;
  if (!SelectVideoStream(AStreamIndex, index)) return false;
  int64_t ref = FFrameInfo.PTS;
  if (ref == AV_NOPTS_VALUE) ref = FState->LastPTS;
  if (ref == AV_NOPTS_VALUE) ref = 0;
  const int64_t target = ref - 2 * GetFrameInterval(FState->FrameRate);
  const bool found = DecodePreviousKeyFrame(index);
  if (!found) return false;
  // From the key picture forward to the one before the reference.
  while (FFrameInfo.PTS <= target) {
    const TFrameInfo before = FFrameInfo;
    if (!Decode(index)) return false;
    if (FFrameInfo.PTS == ref) return found;
    (void)before;
  }
  return true;
}

bool TFFDecoder::CopyToBitmap(TBitmap& ABitmap) {
  if (!FFrameInfo.Ready) {
    Log(CLogError, "picture not ready, please decode first");
    int w = 0, h = 0;
    const int index = FState->DesireVideoIndex >= 0 ? FState->DesireVideoIndex : FFirstVideoStreamIndex;
    if (FFileHandle && index >= 0 && index < static_cast<int>(FFileHandle->nb_streams)) {
      w = FFileHandle->streams[index]->codecpar->width;
      h = FFileHandle->streams[index]->codecpar->height;
    }
    ABitmap.SetPixelFormat(FFormatConv.Bitmap().PixelFormat());
    ABitmap.SetSize(w, h);
    ABitmap.Clear();
    return false;
  }
  TPicture picture = FFrameInfo.Picture;
  if (!FFormatConv.PictureToRGB(&picture, FFrameInfo.PixFmt, FFrameInfo.Width, FFrameInfo.Height, true)) {
    Log(CLogError, FFormatConv.LastErrMsg());
    ABitmap.SetSize(FFrameInfo.Width, FFrameInfo.Height);
    ABitmap.Clear();
    return false;
  }
  ABitmap = FFormatConv.Bitmap();
  return true;
}

const TBitmap* TFFDecoder::GetBitmapPtr() {
  if (!FFrameInfo.Ready) {
    Log(CLogError, "picture not ready, please decode first");
    return nullptr;
  }
  TPicture picture = FFrameInfo.Picture;
  if (!FFormatConv.PictureToRGB(&picture, FFrameInfo.PixFmt, FFrameInfo.Width, FFrameInfo.Height, true)) {
    Log(CLogError, FFormatConv.LastErrMsg());
    return nullptr;
  }
  return &FFormatConv.Bitmap();
}

// --- sound ---

void TFFDecoder::SetDesireAudioChannels(int value) {
  if (value == FDesireAudioChannels) return;
  FDesireAudioChannels = value;
  FreeAudioConverter();
}

void TFFDecoder::SetDesireAudioSampleRate(int value) {
  if (value == FDesireAudioSampleRate) return;
  FDesireAudioSampleRate = value;
  FreeAudioConverter();
}

void TFFDecoder::SetDesireAudioSampleFormat(AVSampleFormat value) {
  // Blocks are packed: a planar choice means its packed form.
  value = value == AV_SAMPLE_FMT_NONE ? value : ff::av_get_packed_sample_fmt(value);
  if (value == FDesireAudioSampleFormat) return;
  FDesireAudioSampleFormat = value;
  FreeAudioConverter();
}

bool TFFDecoder::ConvertAudio(AVSampleFormat format, int rate, const AVChannelLayout& layout, size_t decoded) {
  TState& s = *FState;
  const AVSampleFormat in_fmt = ff::av_get_packed_sample_fmt(format);
  const int in_rate = rate;
  const int in_ch = layout.nb_channels;
  const int in_bps = ff::av_get_bytes_per_sample(in_fmt);
  if (in_fmt != s.ResampleFormat || in_rate != s.ResampleRate ||
      ff::av_channel_layout_compare(&layout, &s.ResampleLayout) != 0) {
    if (s.ResampleRate != -1)
      FFLogger()->Log(this, llInfo, "Audio stream #%d frame changed from rate:%d fmt:%s ch:%d to rate:%d fmt:%s ch:%d",
                      FState->AudioIndex, s.ResampleRate, ff::av_get_sample_fmt_name(s.ResampleFormat),
                      s.ResampleLayout.nb_channels, in_rate, ff::av_get_sample_fmt_name(in_fmt), in_ch);
    s.Converter.reset();
    s.ResampleFormat = in_fmt;
    s.ResampleRate = in_rate;
    ff::av_channel_layout_uninit(&s.ResampleLayout);
    ff::av_channel_layout_copy(&s.ResampleLayout, &layout);
  }
  const int out_ch = FDesireAudioChannels, out_rate = FDesireAudioSampleRate;
  const AVSampleFormat out_fmt = FDesireAudioSampleFormat;
  const int out_bps = ff::av_get_bytes_per_sample(out_fmt);
  if (in_bps <= 0 || out_bps <= 0 || in_ch <= 0 || out_ch <= 0 || in_rate <= 0 || out_rate <= 0) {
    Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch, out_rate);
    return false;
  }
  if (in_fmt == out_fmt && in_rate == out_rate && in_ch == out_ch) {
    // Already in the desired form: handed over as decoded.
    FWaveInfo.Buffer = s.Decoded.data();
    FWaveInfo.Size = static_cast<int32_t>(decoded);
    return true;
  }
  // The resampler's filter grows with the ratio of the rates, the output buffer with its
  // inverse: for a rate no sound has (a broken header saying 788 MHz, or 1 Hz) they would
  // take seconds and hundreds of megabytes for one block.
  if (in_rate / out_rate > CMaxRateRatio || out_rate / in_rate > CMaxRateRatio) {
    Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz: the rates are too far apart", in_ch,
        in_rate, out_ch, out_rate);
    return false;
  }
  int64_t n = (static_cast<int64_t>(decoded) + in_bps * in_ch - 1) / (in_bps * in_ch);
  n = (n * out_rate + in_rate) / in_rate;
  n = std::max<int64_t>(2 * n + 10000, static_cast<int64_t>(decoded));
  const int64_t bytes = n * out_bps * out_ch;
  if (bytes > INT32_MAX) {
    Log(CLogError, "Buffer sizes too large in DecodeAudio");
    return false;
  }
  try {
    if (s.Converted.size() < static_cast<size_t>(bytes)) s.Converted.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    Log(CLogError, "Out of memory in DecodeAudio");
    return false;
  }
  if (!s.Converter) {
    AVChannelLayout in_layout{}, out_layout{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || ff::av_channel_layout_copy(&in_layout, &layout) < 0)
      ff::av_channel_layout_default(&in_layout, in_ch);
    if (layout.nb_channels == out_ch && layout.order != AV_CHANNEL_ORDER_UNSPEC)
      ff::av_channel_layout_copy(&out_layout, &layout);
    else
      ff::av_channel_layout_default(&out_layout, out_ch);
    SwrContext* swr = nullptr;
    if (ff::swr_alloc_set_opts2(&swr, &out_layout, out_fmt, out_rate, &in_layout, in_fmt, in_rate, 0, nullptr) >= 0) {
      TSwrPtr owner(swr);
      if (ff::swr_init(swr) < 0)
        FFLogger()->Log(this, llFatal, "swr_init() failed");
      else
        s.Converter = std::move(owner);
    }
    ff::av_channel_layout_uninit(&in_layout);
    ff::av_channel_layout_uninit(&out_layout);
    if (!s.Converter) {
      Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch, out_rate);
      return false;
    }
    FFLogger()->Log(this, llInfo, "need resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch,
                    out_rate);
  }
  uint8_t* out[1] = {s.Converted.data()};
  const uint8_t* in[1] = {s.Decoded.data()};
  const int got = ff::swr_convert(s.Converter.get(), out, static_cast<int>(bytes / (out_ch * out_bps)), in,
                                  static_cast<int>(decoded / static_cast<size_t>(in_ch * in_bps)));
  FWaveInfo.Buffer = s.Converted.data();
  FWaveInfo.Size = got > 0 ? got * out_ch * out_bps : 0;
  return true;
}

bool TFFDecoder::DecodeAudio(int AStreamIndex) {
  if (!CheckHandle()) return false;
  int index = -1;
  if (!SelectAudioStream(AStreamIndex, index)) return false;
  if (FEOF && FState->EOFPacket) {
    Log(CLogInfo, "stream eof reached.");
    return false;
  }
  if (!OpenAudioDecoder(index)) return false;
  TState& s = *FState;
  AVCodecContext* dec = s.Audio.get();
  AVFrame* frame = s.Frame.get();
  AVPacket* pkt = s.Packet.get();
  const AVStream* st = FFileHandle->streams[index];
  for (;;) {
    if (FEOF) return false;
    const int r = ReadPacket();
    if (r < 0) return false;
    const bool drain = r == 0;
    if (!drain && pkt->stream_index != index) {
      ff::av_packet_unref(pkt);
      continue;
    }
    ResetWaveInfo();
    const int64_t dts = drain ? AV_NOPTS_VALUE : pkt->dts, pts = drain ? AV_NOPTS_VALUE : pkt->pts;
    int ret = ff::avcodec_send_packet(dec, drain ? nullptr : pkt);
    if (!drain) ff::av_packet_unref(pkt);
    size_t total = 0;
    int frames = 0;
    AVChannelLayout layout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int rate = 0;
    while (ret >= 0) {
      ret = ff::avcodec_receive_frame(dec, frame);
      if (ret < 0) break;
      if (++frames == 2) FFLogger()->Log(this, llWarning, "Multiple frames in a packet from stream %d", index);
      const int bps = ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
      const int ch = frame->ch_layout.nb_channels;
      const size_t n = static_cast<size_t>(bps) * ch * frame->nb_samples;
      if (bps <= 0 || ch <= 0 || n == 0) {
        ff::av_frame_unref(frame);
        continue;
      }
      s.Decoded.resize(total + n);
      if (ff::av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
        InterleaveAudio(frame, ch, bps, s.Decoded.data() + total);
      } else {
        std::memcpy(s.Decoded.data() + total, frame->data[0], n);
      }
      total += n;
      fmt = static_cast<AVSampleFormat>(frame->format);
      rate = frame->sample_rate;
      ff::av_channel_layout_uninit(&layout);
      ff::av_channel_layout_copy(&layout, &frame->ch_layout);
      ff::av_frame_unref(frame);
    }
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
      FFLogger()->Log(this, llError, print_error(Format("Error while decoding audio stream #%d", index), ret));
    if (total == 0) {
      ff::av_channel_layout_uninit(&layout);
      if (drain) {
        Log(CLogInfo, "stream eof reached.");
        FEOF = true;
        return false;
      }
      continue;  // a packet without sound: the next one
    }
    FFLogger()->Log(this, llDebug, "pkt.st_idx=%d, dts=%d, pts=%d, samples data size=%d", index, dts, pts,
                    static_cast<int64_t>(total));
    const bool converted = ConvertAudio(fmt, rate, layout, total);
    ff::av_channel_layout_uninit(&layout);
    if (!converted) return false;
    if (FWaveInfo.Size <= 0) continue;  // the converter holds it all back for now
    TWaveInfo& w = FWaveInfo;
    w.Channels = FDesireAudioChannels;
    w.SampleRate = FDesireAudioSampleRate;
    w.SampleFormat = FDesireAudioSampleFormat;
    w.BytesPerSample = ff::av_get_bytes_per_sample(FDesireAudioSampleFormat);
    w.BytesPerSecond = w.BytesPerSample * w.Channels * w.SampleRate;
    const int64_t stamp = dts != AV_NOPTS_VALUE ? dts : pts;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    w.PTS = stamp != AV_NOPTS_VALUE ? ff::av_rescale_q(stamp - start, st->time_base, CMicroseconds) : AV_NOPTS_VALUE;
    w.OriginalDTS = dts;
    w.OriginalPTS = pts;
    w.StreamIndex = index;
    w.Ready = true;
    w.Duration = static_cast<int64_t>(1000000 / w.BytesPerSample) * w.Size / (static_cast<int64_t>(w.SampleRate) * w.Channels);
    s.Remains = w.Size;
    return true;
  }
}

int32_t TFFDecoder::ReadAudio(uint8_t* ABuffer, int32_t ACount, int32_t AStreamIndex) {
  if (FState->Remains <= 0 && !DecodeAudio(AStreamIndex)) return -1;
  if (FState->Remains <= 0) return -1;
  const int32_t n = std::min(std::max(ACount, 0), FState->Remains);
  if (ABuffer) std::memcpy(ABuffer, FWaveInfo.Buffer + (FWaveInfo.Size - FState->Remains), static_cast<size_t>(n));
  FState->Remains -= n;
  return n;
}

}  // namespace vx
