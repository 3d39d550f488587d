// The audio path: volume, keeping audio in step with its clock, resampling, cutting the
// samples into encoder frames; and the subtitle path. Audio travels as packed samples (one
// buffer, channels interleaved) so that every count below is in bytes.
#include <cmath>
#include <cstring>
#include <new>

#include "transcoder.h"
#include "decisions.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Microsecond time base, equal to AV_TIME_BASE_Q, used as the unit of input-stream pts.
constexpr AVRational CMicroseconds{1, AV_TIME_BASE};

template <class T>
void Scale(uint8_t* data, size_t size, double factor) {
  T* s = reinterpret_cast<T*>(data);
  // Each whole sample is multiplied in place; trailing bytes that do not fill a sample are left
  // alone.
  for (size_t i = 0, n = size / sizeof(T); i < n; ++i) s[i] = static_cast<T>(s[i] * factor);
}

// Grows a working buffer; false when the memory is not there.
bool Grow(std::vector<uint8_t>& buf, size_t size) {
  // The buffer only grows, never shrinks. A failed allocation is reported as false instead of
  // propagating bad_alloc.
  if (buf.size() >= size) return true;
  try {
    buf.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A layout swresample can mix from: an unspecified one becomes the default of its count.
void UsableLayout(AVChannelLayout* out, const AVChannelLayout& in, int channels) {
  // out is reset first, so a layout already held there is released before it is reused.
  ff::av_channel_layout_uninit(out);
  // A specified layout is copied only when its channel count matches. Otherwise, for example with
  // an unspecified two-channel layout, the default layout for that count (stereo) is used.
  if (in.order != AV_CHANNEL_ORDER_UNSPEC && in.nb_channels == channels && ff::av_channel_layout_copy(out, &in) >= 0)
    return;
  ff::av_channel_layout_default(out, channels);
}

// A frame's layout and the encoder's, as swresample takes them; released with the holder.
struct TLayoutPair {
  AVChannelLayout in{}, out{};
  TLayoutPair() = default;
  TLayoutPair(const TLayoutPair&) = delete;
  TLayoutPair& operator=(const TLayoutPair&) = delete;
  // Both layouts are released when the holder's scope ends, however PrepareResampler leaves.
  ~TLayoutPair() {
    ff::av_channel_layout_uninit(&in);
    ff::av_channel_layout_uninit(&out);
  }
};

}  // namespace

// A volume of 256 is unity: (x*256+128)>>8 gives x back. At 512, an S16 sample of 1000 becomes
// 2000, and results are clipped to the format's range.
void TTranscoder::AdjustVolume(uint8_t* data, size_t size, AVSampleFormat fmt) {
  const int volume = Faudio_volume;
  switch (fmt) {
    case AV_SAMPLE_FMT_U8:
      for (size_t i = 0; i < size; ++i) {
        // U8 samples are centred on 128. At volume 128, sample 200 becomes ((72*128+128)>>8)+128 =
        // 164.
        const int v = (((data[i] - 128) * volume + 128) >> 8) + 128;
        data[i] = static_cast<uint8_t>(av_clip_uint8(v));
      }
      break;
    case AV_SAMPLE_FMT_S16: {
      auto* s = reinterpret_cast<int16_t*>(data);
      for (size_t i = 0, n = size / 2; i < n; ++i) s[i] = av_clip_int16((s[i] * volume + 128) >> 8);
      break;
    }
    case AV_SAMPLE_FMT_S32: {
      auto* s = reinterpret_cast<int32_t*>(data);
      for (size_t i = 0, n = size / 4; i < n; ++i)
        s[i] = av_clipl_int32((static_cast<int64_t>(s[i]) * volume + 128) >> 8);
      break;
    }
    case AV_SAMPLE_FMT_FLT: Scale<float>(data, size, volume / 256.0); break;
    case AV_SAMPLE_FMT_DBL: Scale<double>(data, size, volume / 256.0); break;
    // Only the packed formats listed are handled; any other format raises.
    default:
      RaiseException(Format("Audio volume adjustment on sample format %s is not supported.",
                            ff::av_get_sample_fmt_name(fmt) ? ff::av_get_sample_fmt_name(fmt) : "none"));
  }
}

// The packed audio a frame carries, in the decoder's terms, after the channel map.
struct TTranscoder::TAudioIn {
  const uint8_t* buf;
  int size;             // bytes
  AVSampleFormat fmt;   // packed
  int channels;
  int rate;
  int sample_bytes;
  // Bytes for one sample of every channel, for example 4 for S16 stereo.
  int frame_bytes() const { return sample_bytes * channels; }
};

// Output channel c takes input channel audio_channels_map[c]; a negative or out-of-range entry
// gives silence. The result lives in Fchannel_tmp, so in stays valid only until the next call that
// reuses that buffer.
void TTranscoder::MapChannels(TOutputStream* ost, TAudioIn& in) {
  // A channel map picks (or silences) the channels before anything else sees them.
  const int n = ost->audio_channels_mapped;
  const int isize = in.sample_bytes;
  // Whole sample frames only; a partial trailing frame is dropped.
  const int samples = in.size / in.frame_bytes();
  if (!Grow(Fchannel_tmp, static_cast<size_t>(samples) * n * isize)) RaiseException("Out of memory in do_audio_out()");
  uint8_t* dst = Fchannel_tmp.data();
  // Unsigned 8-bit silence is the midpoint 0x80, not zero.
  const uint8_t silence = in.fmt == AV_SAMPLE_FMT_U8 ? 0x80 : 0;
  for (int i = 0; i < samples; ++i) {
    const uint8_t* src = in.buf + static_cast<size_t>(i) * in.frame_bytes();
    for (int c = 0; c < n; ++c, dst += isize) {
      const int from = ost->audio_channels_map[c];
      if (from < 0 || from >= in.channels) memset(dst, silence, static_cast<size_t>(isize));
      else memcpy(dst, src + static_cast<size_t>(from) * isize, static_cast<size_t>(isize));
    }
  }
  in.buf = Fchannel_tmp.data();
  in.size = samples * n * isize;
  in.channels = n;
}

void TTranscoder::PrepareResampler(TOutputStream* ost, TInputStream* ist, const AVFrame* frame, const TAudioIn& in) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVSampleFormat enc_fmt = ff::av_get_packed_sample_fmt(enc->sample_fmt);
  const int enc_channels = enc->ch_layout.nb_channels;
  const int enc_rate = enc->sample_rate;
  // As many channels in another layout (7.1 into 7.1 with wide front speakers) are mixed too.
  TLayoutPair layouts;
  // After a channel map the frame's layout no longer describes the data, so an empty layout yields
  // the default layout for the mapped channel count.
  UsableLayout(&layouts.in, ost->audio_channels_mapped ? AVChannelLayout{} : frame->ch_layout, in.channels);
  UsableLayout(&layouts.out, enc->ch_layout, enc_channels);
  AVChannelLayout& in_layout = layouts.in;
  AVChannelLayout& out_layout = layouts.out;
  const bool differs = enc_channels != in.channels || enc_fmt != in.fmt || enc_rate != in.rate ||
                       ff::av_channel_layout_compare(&in_layout, &out_layout) != 0;
  // audio_resample is only ever set here, never cleared; it is cleared only at the point below
  // where resampling proves unnecessary.
  if (differs) ost->audio_resample = 1;
  const bool changed = in.fmt != ost->resample_sample_fmt || in.channels != ost->resample_channels ||
                       in.rate != ost->resample_sample_rate;
  // No work is needed when the input has not changed and either a resampler already exists or none
  // is wanted.
  if (!((ost->audio_resample && !ost->swr) || changed)) return;
  if (changed) {
    FFLogger()->Log(this, llInfo, "Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d to rate:%d fmt:%s ch:%d",
                    ist->file_index, ist->st->index, ost->resample_sample_rate,
                    ff::av_get_sample_fmt_name(ost->resample_sample_fmt), ost->resample_channels, in.rate,
                    ff::av_get_sample_fmt_name(in.fmt), in.channels);
    ost->resample_sample_fmt = in.fmt;
    ost->resample_channels = in.channels;
    ost->resample_sample_rate = in.rate;
    // Dropping the resampler forces a new one to be built for the new input shape.
    ost->swr.reset();
  }
  // Without a mismatch, only audio sync methods above 1 keep a resampler, because drift
  // compensation runs through it.
  if (!(Faudio_sync_method > 1 || differs)) {
    ost->audio_resample = 0;
    return;
  }
  if (!ff::av_channel_layout_check(&in_layout)) {
    FFLogger()->Log(this, llError, "Unsupported number of input channels");
  } else if (!ff::av_channel_layout_check(&out_layout)) {
    FFLogger()->Log(this, llError, "Unsupported number of output channels");
  } else {
    SwrContext* swr = nullptr;
    if (ff::swr_alloc_set_opts2(&swr, &out_layout, enc_fmt, enc_rate, &in_layout, in.fmt, in.rate, 0, nullptr) >= 0) {
      TSwrPtr owner(swr);
      ff::av_opt_set_double(swr, "rmvol", ost->rematrix_volume, 0);
      // SWR_FLAG_RESAMPLE forces real resampling even when the two rates are equal, which
      // swr_set_compensation needs in order to stretch or squeeze the audio.
      if (Faudio_sync_method > 1) ff::av_opt_set_int(swr, "flags", SWR_FLAG_RESAMPLE, 0);
      // On failure, owner frees the context, ost->swr stays empty, and the check below raises.
      if (ff::swr_init(swr) < 0)
        FFLogger()->Log(this, llFatal, "swr_init() failed");
      else
        ost->swr = std::move(owner);
    }
  }
  if (!ost->swr)
    RaiseException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in.channels, in.rate,
                          enc_channels, enc_rate));
  ost->audio_resample = 1;
}

bool TTranscoder::KeepAudioInStep(TOutputStream* ost, TInputStream* ist, TAudioIn& in, int64_t time) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const int out_frame_bytes = enc->ch_layout.nb_channels * ff::av_get_bytes_per_sample(enc->sample_fmt);
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  TAudioClock clock;
  // Input time is measured in seconds from the output file's start. The written and queued figures
  // are counted in encoder samples: the FIFO holds bytes, which are divided by the output frame
  // size.
  clock.input_time = static_cast<double>(time - of.start_time) / AV_TIME_BASE;
  clock.written = ost->sync_opts;
  clock.queued = static_cast<int64_t>(ff::av_fifo_can_read(ost->fifo.get())) / out_frame_bytes;
  // What the resampler holds back is on its way too: the input time it has reached is
  // earlier by that much (counted exactly, not in whole output samples).
  if (ost->audio_resample && ost->swr && in.rate > 0) {
    // swr_get_delay with base enc_rate*in_rate returns the held-back amount in units of 1/base, so
    // the division gives exact seconds. For example, the base is 48000*44100 for 44.1 kHz into 48
    // kHz.
    const int64_t base = static_cast<int64_t>(enc->sample_rate) * in.rate;
    clock.input_time -= static_cast<double>(ff::swr_get_delay(ost->swr.get(), base)) / static_cast<double>(base);
  }
  clock.enc_rate = enc->sample_rate;
  clock.dec_rate = in.rate;
  clock.sync_method = Faudio_sync_method;
  clock.drift_threshold = Faudio_drift_threshold;
  clock.at_start = ist->is_start != 0;
  const TAudioSyncDecision d = DecideAudioSync(clock);
  switch (d.action) {
    case TAudioSyncAction::None: break;
    case TAudioSyncAction::SetClock: ost->sync_opts = d.clock; break;
    case TAudioSyncAction::Drop: {
      // At most the whole input is dropped. If nothing remains, false tells AudioToEncoder to send
      // nothing on.
      const int64_t bytes = std::min<int64_t>(d.samples * in.frame_bytes(), in.size);
      in.buf += bytes;
      in.size -= static_cast<int>(bytes);
      FFLogger()->Log(this, llVerbose, "discarding %d audio samples", bytes / in.frame_bytes());
      if (!in.size) return false;
      ist->is_start = 0;
      break;
    }
    case TAudioSyncAction::Pad: {
      const int64_t bytes = d.samples * in.frame_bytes();
      // The padded size must fit in the int size field, and Grow may move Finput_tmp, so in.buf is
      // pointed at it only after growing.
      if (bytes + in.size > INT32_MAX || !Grow(Finput_tmp, static_cast<size_t>(bytes + in.size)))
        RaiseException("Out of memory in do_audio_out()");
      ist->is_start = 0;
      memmove(Finput_tmp.data() + bytes, in.buf, static_cast<size_t>(in.size));
      memset(Finput_tmp.data(), in.fmt == AV_SAMPLE_FMT_U8 ? 0x80 : 0, static_cast<size_t>(bytes));
      in.buf = Finput_tmp.data();
      in.size += static_cast<int>(bytes);
      FFLogger()->Log(this, llVerbose, "adding %d audio samples of silence", d.samples);
      break;
    }
    case TAudioSyncAction::Compensate:
      FFLogger()->Log(this, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", d.delta,
                      d.compensation, enc->sample_rate);
      // Compensation takes effect only when a resampler exists.
      if (ost->swr) ff::swr_set_compensation(ost->swr.get(), d.compensation, enc->sample_rate);
      break;
  }
  return true;
}

void TTranscoder::do_audio_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist,
                                 const AVFrame* frame, const uint8_t* buf, int size) {
  AVCodecContext* enc = ost->enc_ctx.get();
  // The frame's format is taken as its packed twin, because the samples arrive interleaved in one
  // buffer.
  TAudioIn in{buf, size, ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format)),
              frame->ch_layout.nb_channels, frame->sample_rate, 0};
  in.sample_bytes = ff::av_get_bytes_per_sample(in.fmt);
  const int osize = ff::av_get_bytes_per_sample(ff::av_get_packed_sample_fmt(enc->sample_fmt));
  const int enc_channels = enc->ch_layout.nb_channels;
  const int enc_rate = enc->sample_rate;
  // Every count used later as a divisor (frame bytes, sample rates) must be positive, or the
  // conversion is refused before any arithmetic.
  if (in.sample_bytes <= 0 || osize <= 0 || in.channels <= 0 || enc_channels <= 0 || in.rate <= 0 || enc_rate <= 0)
    RaiseException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in.channels, in.rate,
                          enc_channels, enc_rate));

  if (ost->audio_channels_mapped) MapChannels(ost, in);
  // Timing follows the sync input stream when one is set, otherwise this stream.
  const TInputStream* sync = ost->sync_ist ? ost->sync_ist : ist;
  if (!ost->avfilter.empty())
    FilterAudio(s, ost, ist, frame, in);
  else
    AudioToEncoder(s, ost, ist, frame, in, sync->pts);
}

void TTranscoder::FilterAudio(AVFormatContext*, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                              const TAudioIn& in) {
  TAudioFilterGraph* graph = ost->afilters.get();
  // When the decoder's samples change, the old graph is flushed so its queued audio still reaches
  // the encoder, and then it is rebuilt for the new format.
  if (graph && !graph->Accepts(in.fmt, in.rate, in.channels)) {
    // The decoder changed its samples: what the graph holds goes out, then a new graph.
    DrainAudioFilter(ost, ist, true);
    ost->afilters.reset();
    graph = nullptr;
  }
  if (!graph) {
    AVCodecContext* enc = ost->enc_ctx.get();
    TAudioFilterGraph::TFormat from, to;
    from.fmt = in.fmt;
    from.rate = in.rate;
    UsableLayout(&from.layout, ost->audio_channels_mapped ? AVChannelLayout{} : frame->ch_layout, in.channels);
    to.fmt = ff::av_get_packed_sample_fmt(enc->sample_fmt);
    to.rate = enc->sample_rate;
    UsableLayout(&to.layout, enc->ch_layout, enc->ch_layout.nb_channels);
    auto made = std::make_unique<TAudioFilterGraph>();
    std::string error;
    const int ret = made->Configure(from, ost->avfilter, to, error);
    // The layouts built for Configure are released here once it has returned.
    ff::av_channel_layout_uninit(&from.layout);
    ff::av_channel_layout_uninit(&to.layout);
    if (ret < 0) RaiseException(print_error(error.empty() ? std::string("Audio filters") : error, ret));
    FFLogger()->Log(this, llVerbose, "Audio filters of stream #%d:%d: %s", ost->file_index, ost->index,
                    ost->avfilter);
    ost->afilters = std::move(made);
    graph = ost->afilters.get();
  }
  // The pts is converted from microseconds to input samples, so 2,000,000 µs at 48 kHz becomes
  // 96000.
  const int64_t pts = ist->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                                  : ff::av_rescale_q(ist->pts, CMicroseconds, AVRational{1, in.rate});
  const int ret = graph->Push(in.buf, in.size / in.frame_bytes(), pts);
  if (ret < 0) RaiseException(print_error("Failed to inject samples into the audio filters", ret));
  DrainAudioFilter(ost, ist, false);
}

void TTranscoder::DrainAudioFilter(TOutputStream* ost, TInputStream* ist, bool flush) {
  TAudioFilterGraph* graph = ost->afilters.get();
  if (!graph) return;
  if (flush) {
    // Pushing no samples ends the graph's input. AVERROR_EOF is tolerated for a graph that has
    // already ended.
    const int ret = graph->Push(nullptr, 0, 0);
    if (ret < 0 && ret != AVERROR_EOF) RaiseException(print_error("Failed to end the audio filters", ret));
  }
  AVFormatContext* s = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
  // One frame per stream takes what the graph gives, call after call.
  if (!ost->filtered_audio) ost->filtered_audio = NewFrame();
  TFramePtr& frame = ost->filtered_audio;
  if (!frame) RaiseException("Out of memory in the audio filters");
  for (;;) {
    const int ret = graph->Pull(frame.get());
    // EAGAIN means the graph needs more input, and EOF means it is exhausted; both simply end this
    // drain.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) RaiseException(print_error("Error while filtering audio", ret));
    AVFrame* f = frame.get();
    // The filtered frame is read as packed, with all channels in data[0], to match the rest of
    // this path.
    TAudioIn out{f->data[0], 0, static_cast<AVSampleFormat>(f->format), f->ch_layout.nb_channels, f->sample_rate,
                 ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format))};
    out.size = f->nb_samples * out.frame_bytes();
    // The filters' own clock: a filter that changes the pace moves the samples' time too.
    const TInputStream* sync = ost->sync_ist ? ost->sync_ist : ist;
    const int64_t time =
        f->pts == AV_NOPTS_VALUE ? sync->pts : ff::av_rescale_q(f->pts, graph->OutTimeBase(), CMicroseconds);
    if (out.size > 0) AudioToEncoder(s, ost, ist, f, out, time);
    // The frame is unreferenced so the next Pull can fill it again.
    ff::av_frame_unref(f);
  }
}

void TTranscoder::AudioToEncoder(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, const AVFrame* frame,
                                 TAudioIn in, int64_t time) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const int osize = ff::av_get_bytes_per_sample(ff::av_get_packed_sample_fmt(enc->sample_fmt));
  const int enc_channels = enc->ch_layout.nb_channels;
  const int enc_rate = enc->sample_rate;
  // The resampler must be ready first, because KeepAudioInStep reads its delay and applies
  // compensation through it.
  PrepareResampler(ost, ist, frame, in);
  if (!KeepAudioInStep(ost, ist, in, time)) return;

  // Room for the resampler's output: twice the converted count, plus what it may hold back.
  int64_t n = (in.size + in.frame_bytes() - 1) / in.frame_bytes();
  n = (n * enc_rate + in.rate) / in.rate;
  n = std::max<int64_t>(n * 2 + 10000, enc->frame_size);
  const int64_t audio_buf_size = n * osize * enc_channels;
  if (audio_buf_size > INT32_MAX) RaiseException("Buffer sizes too large in do_audio_out()");
  if (!Grow(Faudio_buf, static_cast<size_t>(audio_buf_size))) RaiseException("Out of memory in do_audio_out()");

  const uint8_t* out = in.buf;
  int size_out = in.size;
  // Without resampling, the input already matches the encoder's format and is passed through
  // unchanged.
  if (ost->audio_resample && ost->swr) {
    uint8_t* out_planes[1] = {Faudio_buf.data()};
    const uint8_t* in_planes[1] = {in.buf};
    // The output capacity is given in samples per channel, the same n the buffer was sized for.
    const int got = ff::swr_convert(ost->swr.get(), out_planes, static_cast<int>(n), in_planes,
                                    in.size / in.frame_bytes());
    if (got < 0) RaiseException("audio_resample() failed");
    out = Faudio_buf.data();
    size_out = got * enc_channels * osize;
  }
  AudioToFifo(s, ost, out, size_out);
}

void TTranscoder::AudioToFifo(AVFormatContext* s, TOutputStream* ost, const uint8_t* data, int size) {
  if (size <= 0) return;
  AVCodecContext* enc = ost->enc_ctx.get();
  // Encoders that take any frame size, or report a frame_size of 1 or less, get the data directly;
  // all others are fed exact frame_size chunks from the FIFO.
  if ((ost->enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 1) {
    encode_audio_frame(s, ost, data, size);
    return;
  }
  if (ff::av_fifo_can_write(ost->fifo.get()) < static_cast<size_t>(size) &&
      ff::av_fifo_grow2(ost->fifo.get(), static_cast<size_t>(size)) < 0)
    RaiseException("av_fifo_realloc2() failed");
  ff::av_fifo_write(ost->fifo.get(), data, static_cast<size_t>(size));
  const int osize = ff::av_get_bytes_per_sample(ff::av_get_packed_sample_fmt(enc->sample_fmt));
  // For example, 1024 samples of S16 stereo make 4096 bytes per encoder frame.
  const size_t frame_bytes = static_cast<size_t>(enc->frame_size) * osize * enc->ch_layout.nb_channels;
  // Frames are read into a buffer of their own: the caller's data may lie in Faudio_buf,
  // which need not be as large as an encoder frame (the resampler's flush uses it in chunks).
  if (!Grow(Faudio_frame, frame_bytes)) RaiseException("Out of memory in do_audio_out()");
  // A remainder smaller than one frame stays in the FIFO for the next call.
  while (ff::av_fifo_can_read(ost->fifo.get()) >= frame_bytes) {
    ff::av_fifo_read(ost->fifo.get(), Faudio_frame.data(), frame_bytes);
    encode_audio_frame(s, ost, Faudio_frame.data(), static_cast<int>(frame_bytes));
  }
}

void TTranscoder::FlushResampler(AVFormatContext* s, TOutputStream* ost) {
  // There is nothing to drain unless a resampler is active.
  if (!ost->audio_resample || !ost->swr) return;
  AVCodecContext* enc = ost->enc_ctx.get();
  const int osize = ff::av_get_bytes_per_sample(ff::av_get_packed_sample_fmt(enc->sample_fmt));
  const int channels = enc->ch_layout.nb_channels;
  constexpr int CChunk = 4096;
  if (!Grow(Faudio_buf, static_cast<size_t>(CChunk) * osize * channels))
    RaiseException("Out of memory in do_audio_out()");
  for (;;) {
    uint8_t* out_planes[1] = {Faudio_buf.data()};
    // A null input asks swresample for the samples it still holds. The loop stops when no more
    // come out or on error.
    const int got = ff::swr_convert(ost->swr.get(), out_planes, CChunk, nullptr, 0);
    if (got <= 0) break;
    AudioToFifo(s, ost, Faudio_buf.data(), got * osize * channels);
  }
}

int TTranscoder::encode_audio_frame(AVFormatContext* s, TOutputStream* ost, const uint8_t* buf, int buf_size) {
  // A null buffer flushes the encoder through SubmitFrame with no frame.
  if (!buf) return SubmitFrame(s, ost, nullptr);
  AVCodecContext* enc = ost->enc_ctx.get();
  const int channels = enc->ch_layout.nb_channels;
  const int osize = ff::av_get_bytes_per_sample(enc->sample_fmt);
  // Whole samples per channel only; with none, nothing is sent and 0 is returned.
  const int samples = buf_size / (channels * osize);
  if (samples <= 0) return 0;
  if (!ost->output_frame) {
    ost->output_frame.reset(ff::av_frame_alloc());
    if (!ost->output_frame) RaiseException("out-of-memory in encode_audio_frame()");
  }
  AVFrame* frame = ost->output_frame.get();
  // The stream's single output frame is reused; it is unreferenced before new buffers are
  // attached.
  ff::av_frame_unref(frame);
  frame->format = enc->sample_fmt;
  frame->sample_rate = enc->sample_rate;
  frame->nb_samples = samples;
  if (ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || ff::av_frame_get_buffer(frame, 0) < 0)
    RaiseException("Audio encoding failed");
  if (ff::av_sample_fmt_is_planar(enc->sample_fmt)) {
    for (int c = 0; c < channels; ++c) {
      uint8_t* dst = frame->extended_data[c];
      const uint8_t* src = buf + static_cast<size_t>(c) * osize;
      // This de-interleaves for planar encoders: sample i of channel c is read from byte
      // (i*channels + c)*osize of the packed input.
      for (int i = 0; i < samples; ++i, dst += osize, src += static_cast<size_t>(channels) * osize)
        memcpy(dst, src, static_cast<size_t>(osize));
    }
  } else {
    memcpy(frame->data[0], buf, static_cast<size_t>(samples) * channels * osize);
  }
  // The pts is the count of samples already sent, and it advances by this frame's count after
  // submission.
  frame->pts = ost->sync_opts;
  const int bytes = SubmitFrame(s, ost, frame);
  ost->sync_opts += samples;
  return bytes;
}

void TTranscoder::do_subtitle_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist, AVSubtitle* sub,
                                    int64_t pts) {
  // A subtitle without a pts is either fatal, when exit-on-error is set, or logged and skipped.
  if (pts == AV_NOPTS_VALUE) {
    if (Fexit_on_error) RaiseException("Subtitle packets must have a pts");
    FFLogger()->Log(this, llError, "Subtitle packets must have a pts");
    return;
  }
  AVCodecContext* enc = ost->enc_ctx.get();
  // Every subtitle is encoded into one 1 MiB working buffer.
  constexpr size_t CSubtitleOutSize = 1024 * 1024;
  if (!Grow(Fsubtitle_out, CSubtitleOutSize)) RaiseException("Subtitle encoding failed");
  // DVB subtitles are written twice: the second packet clears the display.
  const int nb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  const int64_t base = ff::av_rescale_q(pts, ist->st->time_base, CMicroseconds);
  for (int i = 0; i < nb; ++i) {
    // The display start in milliseconds is folded into the pts, and the end is made relative to
    // it. For example, a base of 10,000,000 µs with start 500 and end 3000 gives pts 10,500,000
    // and an end of 2500.
    const int64_t sub_pts = base + static_cast<int64_t>(sub->start_display_time) * 1000;
    sub->pts = sub_pts;
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    const unsigned num_rects = sub->num_rects;
    // The second DVB packet is encoded with no rectangles; the count is restored right after, so
    // sub is unchanged for the caller.
    if (i == 1) sub->num_rects = 0;
    const int size = ff::avcodec_encode_subtitle(enc, Fsubtitle_out.data(), static_cast<int>(CSubtitleOutSize), sub);
    sub->num_rects = num_rects;
    if (size < 0) RaiseException("Subtitle encoding failed");
    TPacketPtr owned = NewPacket();
    AVPacket* pkt = owned.get();
    if (!pkt || ff::av_new_packet(pkt, size) < 0) RaiseException("Subtitle encoding failed");
    memcpy(pkt->data, Fsubtitle_out.data(), static_cast<size_t>(size));
    pkt->stream_index = ost->index;
    // The packets of this stream are in microseconds; the muxer's time base follows.
    pkt->pts = sub_pts;
    if (nb == 2) pkt->pts += 1000LL * (i == 0 ? sub->start_display_time : sub->end_display_time);
    pkt->dts = pkt->pts;
    // Only the first packet carries a duration, in microseconds, and only when an end time is set,
    // for example 2,500,000 for an end of 2500 ms.
    if (i == 0 && sub->end_display_time) pkt->duration = 1000LL * sub->end_display_time;
    write_frame(s, pkt, ost);
  }
}

}  // namespace vx
