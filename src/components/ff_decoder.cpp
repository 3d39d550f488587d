// The decoder's reading side, pictures: seeking, decoding pictures into a copy of their own
// and bitmaps of them (the sound is in ff_decoder_audio.cpp).
#include "vexlo/ff_decoder.h"

#include <algorithm>
#include <cstring>

#include "decoder_state.h"
#include "ffutils.h"
#include "options.h"
#include "owners.h"
#include "vexlo/exceptions.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// The microsecond time base (AV_TIME_BASE units) in which positions and PTS values go to and come
// from the public side.
constexpr AVRational CMicroseconds{1, AV_TIME_BASE};
constexpr int CLogError = AV_LOG_ERROR;
constexpr int CLogWarning = AV_LOG_WARNING;
constexpr int CLogInfo = AV_LOG_INFO;
// CheckHandle both logs this message and throws it when the handle was attached instead of opened
// here.
const char* const CReadOnly = "file cannot be seeked, handle is readonly.";

}  // namespace

// Translates the component's seek flag set into AVSEEK_FLAG_* bits, one bit for each flag. With no
// flag set the result is 0, which the seek calls take as a forward seek by timestamp.
int MakeSeekFlags(TSeekFlags AFlags) {
  int f = 0;
  if (AFlags & SeekFlag(sfBackward)) f |= AVSEEK_FLAG_BACKWARD;
  if (AFlags & SeekFlag(sfByte)) f |= AVSEEK_FLAG_BYTE;
  if (AFlags & SeekFlag(sfAny)) f |= AVSEEK_FLAG_ANY;
  if (AFlags & SeekFlag(sfFrame)) f |= AVSEEK_FLAG_FRAME;
  return f;
}

// The reading state refers back to this object, so the constructor makes it with *this.
TFFDecoder::TFFDecoder() : FState(std::make_unique<TState>(*this)) {}

TFFDecoder::~TFFDecoder() { TFFDecoder::CloseFile(); }

// The reading state is reset here, before the input closes.
void TFFDecoder::CloseFile() {
  FState->ResetReading();
  TCustomDecoder::CloseFile();
}

void TFFDecoder::SetFileHandle(AVFormatContext* AFileHandle) {
  // Attaching the same handle again keeps the open decoders and the kept picture. Only a different
  // handle starts reading afresh.
  if (AFileHandle != FileHandle()) FState->ResetReading();
  TCustomDecoder::SetFileHandle(AFileHandle);
}

// Closes both decoders and forgets every chosen stream, so the next Decode or DecodeAudio picks
// and opens its stream again. The picture buffer itself is kept for reuse.
void TFFDecoder::TState::ResetReading() {
  Video.reset();
  Audio.reset();
  VideoIndex = AudioIndex = -1;
  DesireVideoIndex = DesireAudioIndex = SeekIndex = -1;
  EOFPacket = false;
  FreeAudioConverter();
  ResetPicture();
  ResetWaveInfo();
  AtEnd = false;
}

void TFFDecoder::ApplyScalerOptions() {
  // The value stays -1 when the option is absent or cannot be read. The converter then keeps its
  // current scaling flags.
  int64_t flags = -1;
  SwsContext* sws_opts = FFile->Options.sws_opts;
  if (sws_opts && ff::av_opt_get_int(sws_opts, "sws_flags", 0, &flags) >= 0 && flags >= 0)
    FState->FormatConv.Setsws_flags(static_cast<int>(flags));
}

const TFrameInfo& TFFDecoder::FrameInfo() const { return FState->FrameInfo; }
bool TFFDecoder::Deinterlace() const { return FState->Deinterlace; }
void TFFDecoder::SetDeinterlace(bool value) { FState->Deinterlace = value; }
bool TFFDecoder::Eof() const { return FState->AtEnd; }
int TFFDecoder::BitmapBitsPixel() const { return FState->FormatConv.BitsPixel(); }
void TFFDecoder::SetBitmapBitsPixel(int value) { FState->FormatConv.SetBitsPixel(value); }
TFormatConverter& TFFDecoder::FormatConverter() { return FState->FormatConv; }

// --- guards and streams ---

bool TFFDecoder::TState::CheckHandle() {
  if (!File().Handle) {
    Owner.Log(CLogWarning, "file not loaded.");
    return false;
  }
  // A handle attached from outside is read-only. Every reading and seeking method that checks here
  // ends with an exception rather than false.
  if (!File().OwnHandle) {
    Owner.Log(CLogWarning, CReadOnly);
    throw Exception(CReadOnly);
  }
  return true;
}

bool TFFDecoder::TState::CanSeek() {
  if (!CheckHandle()) return false;
  // image2 input is refused for seeking, so Seek returns false without touching the input.
  if (File().Handle->iformat && strcasecmp(File().Handle->iformat->name, "image2") == 0) {
    Owner.Log(CLogInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  return true;
}

void TFFDecoder::TState::ResetPicture() {
  // Buffer, Size and Picture point into PictureBuffer, which stays allocated. They are carried
  // over so the reset clears only the description (Ready, PTS and the rest), and the next
  // KeepPicture can reuse the memory.
  const uint8_t* buffer = FrameInfo.Buffer;
  const int32_t size = FrameInfo.Size;
  const TPicture picture = FrameInfo.Picture;
  FrameInfo = TFrameInfo();
  FrameInfo.Buffer = buffer;
  FrameInfo.Size = size;
  FrameInfo.Picture = picture;
}

bool TFFDecoder::TState::SelectVideoStream(int AStreamIndex, int& index) {
  // An explicit index wins, then the stream chosen earlier, then the file's first video stream.
  // For example, Decode(-1) after Decode(3) stays on stream 3.
  index = AStreamIndex >= 0 ? AStreamIndex
                            : (DesireVideoIndex >= 0 ? DesireVideoIndex : File().FirstVideoStreamIndex);
  if (index < 0) {
    Owner.Log(CLogError, "no video stream.");
    return false;
  }
  if (index >= static_cast<int>(File().Handle->nb_streams)) {
    Owner.Log(CLogError, "stream index #%d is invalid.", index);
    return false;
  }
  const AVStream* st = File().Handle->streams[index];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    Owner.Log(CLogError, "stream #%d is not video stream.", index);
    return false;
  }
  // Only a switch to another stream drops the kept picture and takes a new frame rate. That rate
  // is the average one when both its parts are nonzero, otherwise the stream's r_frame_rate.
  if (index != DesireVideoIndex) {
    ResetPicture();
    FrameRate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  }
  // Choosing video also makes it the stream seeks are measured in, replacing any audio stream
  // chosen before.
  DesireVideoIndex = SeekIndex = index;
  return true;
}

TCodecContextPtr OpenStreamDecoder(AVStream* st, int index, AVDictionary** opts,
                                   const std::function<void(int, const std::string&)>& log) {
  // Each failure logs through the callback and returns nullptr; a context already made is released
  // by its owner.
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
  // Tells the decoder the stream's time base, so frame timestamps come out in it for KeepPicture
  // to rescale.
  ctx->pkt_timebase = st->time_base;
  if (ff::avcodec_open2(ctx.get(), codec, opts) < 0) {
    log(CLogError, Format("Error while opening codec for input file stream #%d", index));
    return nullptr;
  }
  return ctx;
}

bool TFFDecoder::TState::OpenVideoDecoder(int index) {
  // The packet and frame are made here rather than in the constructor, so they exist whenever a
  // decoder does.
  if (!MakeBuffers()) {
    Owner.Log(CLogError, "Out of memory");
    return false;
  }
  // The same stream keeps its open decoder and whatever it has buffered; a different one is closed
  // first.
  if (Video && VideoIndex == index) return true;
  Video.reset();
  AVStream* st = File().Handle->streams[index];
  // A zero or negative size in the stream parameters is refused before any decoder is made.
  if (st->codecpar->width <= 0 || st->codecpar->height <= 0) {
    Owner.Log(CLogError, "frame size of codec is invalid.");
    return false;
  }
  AVDictionary* opts = nullptr;
  ff::av_dict_set(&opts, "threads", "1", 0);  // no pictures held back for threads
  Video = OpenStreamDecoder(st, index, &opts, [this](int l, const std::string& m) { Owner.Log(l, m); });
  ff::av_dict_free(&opts);
  // VideoIndex is -1 whenever Video is empty, so the reuse check above never matches a failed
  // opening.
  VideoIndex = Video ? index : -1;
  return static_cast<bool>(Video);
}

// --- seeking ---

int64_t TFFDecoder::Position() {
  // Returns the byte offset of the input's I/O context, or -1 when there is no loaded file or no
  // I/O context.
  if (!FState->CheckHandle()) return -1;
  if (!FileHandle()->pb) {
    Log(CLogWarning, "cannot get position");
    return -1;
  }
  return ff::avio_tell(FileHandle()->pb);
}

bool TFFDecoder::Seek(int64_t APTS, TSeekFlags ASeekFlags) {
  TState& s = *FState;
  if (!s.CanSeek()) return false;
  AVFormatContext* ic = FileHandle();
  // With sfByte, APTS is a byte offset and passes through unchanged; otherwise it is microseconds
  // from the start of the stream.
  const bool by_byte = ASeekFlags & SeekFlag(sfByte);
  if (ic->pb) FFLogger()->Log(this, llDebug, "current position %d bytes", ff::avio_tell(ic->pb));
  int64_t t = APTS;
  const int index = s.SeekIndex;
  if (!by_byte) {
    // At the very start of a video stream, aim half a picture early so that the first
    // picture is not passed over.
    if (APTS == 0 && index >= 0 && s.FrameRate.den && s.FrameRate.num &&
        ic->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      t -= GetFrameInterval(s.FrameRate) / 2;
    // With a seek stream, the target is rescaled to that stream's time base and shifted by its
    // start time: 2,000,000 µs with time base 1/90000 and start 0 gives 180000. With index -1,
    // FFmpeg reads the target in AV_TIME_BASE units, so only the file's start time is added.
    if (index >= 0) {
      const AVStream* st = ic->streams[index];
      t = ff::av_rescale_q(t, CMicroseconds, st->time_base);
      if (st->start_time != AV_NOPTS_VALUE) t += st->start_time;
    } else if (ic->start_time != AV_NOPTS_VALUE) {
      t += ic->start_time;
    }
  }
  // What was decoded before the seek goes.
  if (s.Video) ff::avcodec_flush_buffers(s.Video.get());
  if (s.Audio) ff::avcodec_flush_buffers(s.Audio.get());
  // Clearing AtEnd and EOFPacket lets reading go on after the end was met. ResetPicture clears
  // Ready, so no picture from before the seek stays shown.
  s.AtEnd = false;
  s.EOFPacket = false;
  s.LastPTS = AV_NOPTS_VALUE;
  s.ResetPicture();
  s.ResetWaveInfo();

  const int flags = MakeSeekFlags(ASeekFlags);
  const bool back = flags & AVSEEK_FLAG_BACKWARD;
  // Stamps the start of this blocking seek for the read time-out.
  FFile->LastRead = ff::av_gettime();
  // A backward seek accepts any position up to t, a forward one any position from t on. On
  // failure, av_seek_frame is tried with the same flags and then with the direction reversed; only
  // when all three fail is the seek logged.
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
  // The decoders and the kept picture stay cleared even when every attempt failed.
  return r >= 0;
}

// --- reading ---

int TFFDecoder::TState::ReadPacket() {
  File().LastRead = ff::av_gettime();
  // av_read_frame fills Packet, and the caller must unref it.
  const int r = ff::av_read_frame(File().Handle, Packet.get());
  if (r >= 0) return 1;
  // EAGAIN fails without marking the end, so a later call may read again.
  if (r == AVERROR(EAGAIN)) {
    Owner.Log(CLogInfo, "no data, please try again.");
    return -1;
  }
  // The first failure other than EAGAIN sets EOFPacket and returns 0, so the caller drains its
  // decoder. A failure during the drain is the real end and sets AtEnd. The exception is an
  // unknown error while the I/O has not reached its end: that returns -1 and leaves AtEnd unset.
  if (EOFPacket) {
    if (r != AVERROR(EPIPE) && r != AVERROR_EOF && File().Handle->pb && !File().Handle->pb->eof_reached) {
      Owner.Log(CLogInfo, "unknown error #%d.", r);
      return -1;
    }
    Owner.Log(CLogInfo, "stream eof reached.");
    AtEnd = true;
    return -1;
  }
  EOFPacket = true;
  return 0;
}

void TFFDecoder::TState::KeepPicture(const AVFrame* frame, int index) {
  const AVStream* st = File().Handle->streams[index];
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
  // Size of the picture packed with alignment 1, the same layout the copy below is filled with.
  const int size = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
  if (size <= 0) return;
  if (PictureSize < size) {
    // The copy only grows.
    PictureBuffer.reset(static_cast<uint8_t*>(ff::av_malloc(static_cast<size_t>(size))));
    // A failed allocation leaves PictureSize at 0 and FrameInfo untouched.
    PictureSize = PictureBuffer ? size : 0;
    if (!PictureBuffer) return;
  }
  TFrameInfo& fi = FrameInfo;
  fi.PixFmt = fmt;
  fi.Width = frame->width;
  fi.Height = frame->height;
  fi.IsKeyFrame = frame->key_frame != 0;
  fi.PictureType = frame->pict_type;
  // The packet's dts is preferred over the frame's pts, then rescaled to microseconds from the
  // stream start: dts 90000 with time base 1/90000 and start 0 gives 1,000,000.
  int64_t stamp = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts : frame->pts;
  int64_t pts = AV_NOPTS_VALUE;
  if (stamp != AV_NOPTS_VALUE) {
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    pts = ff::av_rescale_q(stamp - start, st->time_base, CMicroseconds);
  } else if (EOFPacket && LastPTS != AV_NOPTS_VALUE && fi.PTS != AV_NOPTS_VALUE) {
    pts = 2 * fi.PTS - LastPTS;  // a drained picture without a stamp: one step on
  }
  // The previous picture's PTS becomes LastPTS before it is replaced, so LastPTS trails one
  // picture behind. For example, a stampless drained picture after PTS 40000 and 80000 gets
  // 120000.
  if (fi.PTS != AV_NOPTS_VALUE) LastPTS = fi.PTS;
  fi.PTS = pts;
  FFLogger()->Log(&Owner, llDebug, "decode PTS: %0.3f",
                  pts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(pts) / AV_TIME_BASE);
  fi.OriginalDTS = frame->pkt_dts;
  fi.OriginalPTS = frame->pts;
  fi.StreamIndex = index;
  fi.Position = frame->pkt_pos;
  uint8_t* data[4] = {};
  int linesize[4] = {};
  // The image is laid into PictureBuffer and copied there, so FrameInfo no longer depends on the
  // decoder's frame, which is unreferenced afterwards.
  ff::av_image_fill_arrays(data, linesize, PictureBuffer.get(), fmt, frame->width, frame->height, 1);
  ff::av_image_copy(data, linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, fmt, frame->width,
                    frame->height);
  for (int i = 0; i < 4; ++i) {
    fi.Picture.data[i] = data[i];
    fi.Picture.linesize[i] = linesize[i];
  }
  fi.Buffer = PictureBuffer.get();
  // Size is the buffer's capacity, which exceeds this picture's size after a larger picture was
  // kept.
  fi.Size = PictureSize;
  fi.Ready = true;
}

bool TFFDecoder::Decode(int AStreamIndex) {
  TState& s = *FState;
  if (!s.CheckHandle()) return false;
  int index = -1;
  if (!s.SelectVideoStream(AStreamIndex, index)) return false;
  // A still picture is decoded once.
  if (s.FrameInfo.Ready && strcasecmp(FileHandle()->iformat->name, "image2") == 0) return true;
  // After a finished drain, nothing more comes until Seek clears these flags.
  if (s.AtEnd && s.EOFPacket) {
    Log(CLogInfo, "stream eof reached.");
    return false;
  }
  if (!s.OpenVideoDecoder(index)) return false;
  AVCodecContext* dec = s.Video.get();
  AVFrame* frame = s.Frame.get();
  AVPacket* pkt = s.Packet.get();
  for (;;) {
    // Pictures are asked for first, so ones the decoder already holds come out before any new
    // packet is read.
    if (ff::avcodec_receive_frame(dec, frame) >= 0) break;
    if (s.AtEnd) return false;
    const int r = s.ReadPacket();
    if (r < 0) return false;
    // At the input's end, the null packet starts the drain. The loop then takes the held pictures
    // until ReadPacket reports the end.
    if (r == 0) {
      ff::avcodec_send_packet(dec, nullptr);  // the pictures the decoder holds come out
      continue;
    }
    // Packets of other streams, sound included, are dropped here and are lost to DecodeAudio.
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
  // The copy goes into a frame of the same format and size. On any failure, deinterlacing is
  // switched off for later calls and the original picture is kept.
  if (s.Deinterlace) {
    if (!s.Deinterlaced) s.Deinterlaced.reset(ff::av_frame_alloc());
    AVFrame* d = s.Deinterlaced.get();
    ff::av_frame_unref(d);
    d->format = frame->format;
    d->width = frame->width;
    d->height = frame->height;
    if (!d || ff::av_frame_get_buffer(d, 0) < 0) {
      FFLogger()->Log(this, llError, "deinterlace buffer malloc error.");
      s.Deinterlace = false;
    } else if (!DeinterlaceFrame(d, frame)) {
      FFLogger()->Log(this, llError, "deinterlacing failed.");
      s.Deinterlace = false;
    } else {
      // Copying the props keeps the timestamps and key flag that KeepPicture reads.
      ff::av_frame_copy_props(d, frame);
      picture = d;
    }
  }
  s.KeepPicture(picture, index);
  ff::av_frame_unref(frame);
  // False when KeepPicture could not size or allocate its copy.
  return s.FrameInfo.Ready;
}

bool TFFDecoder::DecodeNextKeyFrame(int AStreamIndex) {
  TState& s = *FState;
  if (!s.CheckHandle()) return false;
  int index = -1;
  if (!s.SelectVideoStream(AStreamIndex, index)) return false;
  // Seeks forward one picture interval past the current PTS, or past 0 when there is no positive
  // PTS, so the seek lands after the current picture before Decode reads.
  const int64_t interval = GetFrameInterval(s.FrameRate);
  const int64_t from = s.FrameInfo.PTS != AV_NOPTS_VALUE && s.FrameInfo.PTS > 0 ? s.FrameInfo.PTS : 0;
  return Seek(from + interval, 0) && Decode(index);
}

bool TFFDecoder::DecodePreviousKeyFrame(int AStreamIndex) {
  TState& s = *FState;
  if (!s.CheckHandle()) return false;
  int index = -1;
  if (!s.SelectVideoStream(AStreamIndex, index)) return false;
  // The reference is the current picture, else the last one, else the file duration, else 0.
  int64_t ref = s.FrameInfo.PTS;
  if (ref == AV_NOPTS_VALUE) ref = s.LastPTS;
  if (ref == AV_NOPTS_VALUE) ref = FileHandle()->duration != AV_NOPTS_VALUE ? FileHandle()->duration : 0;
  // Kept at 1 or more, so each step moves further back.
  const int64_t interval = std::max<int64_t>(GetFrameInterval(s.FrameRate), 1);
  // Step back one picture interval at a time until a key picture before the reference comes.
  for (int64_t n = 1;; ++n) {
    const int64_t back = n * interval;
    Seek(ref - back, SeekFlag(sfBackward));
    if (Decode(index)) {
      const int64_t pts = s.FrameInfo.PTS;
      // A picture is accepted when it comes before the reference, lies at or before the start, or
      // equals the reference once the step has passed the start. For example, with ref 1,000,000
      // and interval 40000, step 1 seeks backward to 960000 and a key picture at 800000 is taken.
      if (pts < ref || pts <= 0 || (pts == ref && back > ref)) return true;
    } else if (back > ref || s.AtEnd) {
      FFile->LastErrMsg = "Could not seek to the previous key-frame. " + FFile->LastErrMsg;
      return false;
    }
    if (back > ref + interval) {  // passed the start without finding one
      FFile->LastErrMsg = "Could not seek to the previous key-frame. " + FFile->LastErrMsg;
      return false;
    }
  }
}

bool TFFDecoder::DecodePreviousFrame(int AStreamIndex) {
  TState& s = *FState;
  if (!s.CheckHandle()) return false;
  int index = -1;
  if (!s.SelectVideoStream(AStreamIndex, index)) return false;
  int64_t ref = s.FrameInfo.PTS;
  if (ref == AV_NOPTS_VALUE) ref = s.LastPTS;
  if (ref == AV_NOPTS_VALUE) ref = 0;
  // Pictures up to two intervals before the reference are walked over. With ref 1,000,000 and
  // interval 40000 the target is 920000, so decoding stops at the first picture past it, normally
  // 960000.
  const int64_t target = ref - 2 * GetFrameInterval(s.FrameRate);
  const bool found = DecodePreviousKeyFrame(index);
  if (!found) return false;
  // From the key picture forward to the one before the reference.
  while (s.FrameInfo.PTS <= target) {
    const TFrameInfo before = s.FrameInfo;
    if (!Decode(index)) return false;
    // Reaching the reference itself ends the walk, keeping that picture.
    if (s.FrameInfo.PTS == ref) return found;
    (void)before;
  }
  return true;
}

bool TFFDecoder::CopyToBitmap(TBitmap& ABitmap) {
  TState& s = *FState;
  // Without a picture, the bitmap is still sized to the chosen (or first) video stream and
  // cleared, and false is returned.
  if (!s.FrameInfo.Ready) {
    Log(CLogError, "picture not ready, please decode first");
    int w = 0, h = 0;
    const int index = s.DesireVideoIndex >= 0 ? s.DesireVideoIndex : FFile->FirstVideoStreamIndex;
    if (FileHandle() && index >= 0 && index < static_cast<int>(FileHandle()->nb_streams)) {
      w = FileHandle()->streams[index]->codecpar->width;
      h = FileHandle()->streams[index]->codecpar->height;
    }
    ABitmap.SetPixelFormat(s.FormatConv.Bitmap().PixelFormat());
    ABitmap.SetSize(w, h);
    ABitmap.Clear();
    return false;
  }
  // The converter gets a copy of the picture description, so FrameInfo.Picture stays as
  // KeepPicture set it.
  TPicture picture = s.FrameInfo.Picture;
  if (!s.FormatConv.PictureToRGB(&picture, s.FrameInfo.PixFmt, s.FrameInfo.Width, s.FrameInfo.Height, true)) {
    Log(CLogError, s.FormatConv.LastErrMsg());
    ABitmap.SetSize(s.FrameInfo.Width, s.FrameInfo.Height);
    ABitmap.Clear();
    return false;
  }
  ABitmap = s.FormatConv.Bitmap();
  return true;
}

// Like CopyToBitmap, but hands out the converter's own bitmap, which the next conversion
// overwrites. Returns nullptr when no picture is ready or conversion fails.
const TBitmap* TFFDecoder::GetBitmapPtr() {
  TState& s = *FState;
  if (!s.FrameInfo.Ready) {
    Log(CLogError, "picture not ready, please decode first");
    return nullptr;
  }
  TPicture picture = s.FrameInfo.Picture;
  if (!s.FormatConv.PictureToRGB(&picture, s.FrameInfo.PixFmt, s.FrameInfo.Width, s.FrameInfo.Height, true)) {
    Log(CLogError, s.FormatConv.LastErrMsg());
    return nullptr;
  }
  return &s.FormatConv.Bitmap();
}

}  // namespace vx
