// The decoder's reading side, sound: blocks of sound of a stream in the form the application
// wants, converted when they come otherwise.
#include "vexlo/ff_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "decoder_state.h"
#include "ffutils.h"
#include "owners.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};
constexpr int CLogError = AV_LOG_ERROR;
constexpr int CLogInfo = AV_LOG_INFO;
// The largest ratio between a decoded sample rate and the desired one, either way, that
// sound is converted at (768 kHz to 16 kHz, 2.1 MHz to 44.1 kHz, 1 kHz to 48 kHz).
constexpr int CMaxRateRatio = 48;

}  // namespace

const TWaveInfo& TFFDecoder::WaveInfo() const { return FState->WaveInfo; }
int TFFDecoder::DesireAudioChannels() const { return FState->DesireChannels; }
int TFFDecoder::DesireAudioSampleRate() const { return FState->DesireSampleRate; }
AVSampleFormat TFFDecoder::DesireAudioSampleFormat() const { return FState->DesireSampleFormat; }

// Remains 0 makes the next ReadAudio decode a new block.
void TFFDecoder::TState::ResetWaveInfo() {
  WaveInfo = TWaveInfo();
  Remains = 0;
}

// ResampleRate -1 marks the input form as unknown, so ConvertAudio builds a converter on its next
// block without logging a change.
void TFFDecoder::TState::FreeAudioConverter() {
  Converter.reset();
  ResampleFormat = AV_SAMPLE_FMT_NONE;
  ResampleRate = -1;
  UninitLayout(&ResampleLayout);
}

// Uses the same order as for video: the explicit index, then the earlier choice, then the first
// audio stream.
bool TFFDecoder::TState::SelectAudioStream(int AStreamIndex, int& index) {
  index = AStreamIndex >= 0 ? AStreamIndex
                            : (DesireAudioIndex >= 0 ? DesireAudioIndex : File().FirstAudioStreamIndex);
  if (index < 0) {
    Owner.Log(CLogError, "no audio stream.");
    return false;
  }
  if (index >= static_cast<int>(File().Handle->nb_streams)) {
    Owner.Log(CLogError, "stream index #%d is invalid.", index);
    return false;
  }
  if (File().Handle->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    Owner.Log(CLogError, "stream #%d is not audio stream.", index);
    return false;
  }
  // Another stream drops the current block and the converter, which was set up for the old
  // stream's form.
  if (index != DesireAudioIndex) {
    ResetWaveInfo();
    FreeAudioConverter();
  }
  DesireAudioIndex = index;
  // Seeks follow the audio stream only when no stream was set before; SelectVideoStream overwrites
  // it.
  if (SeekIndex < 0) SeekIndex = index;
  return true;
}

bool TFFDecoder::TState::OpenAudioDecoder(int index) {
  if (!MakeBuffers()) {
    Owner.Log(CLogError, "Out of memory in DecodeAudio");
    return false;
  }
  if (Audio && AudioIndex == index) return true;
  Audio.reset();
  Audio = OpenStreamDecoder(File().Handle->streams[index], index, nullptr,
                            [this](int l, const std::string& m) { Owner.Log(l, m); });
  AudioIndex = Audio ? index : -1;
  return static_cast<bool>(Audio);
}

// Each desired-form setter frees the converter only on a real change, so the next block is
// converted to the new form.
void TFFDecoder::SetDesireAudioChannels(int value) {
  TState& s = *FState;
  if (value == s.DesireChannels) return;
  s.DesireChannels = value;
  s.FreeAudioConverter();
}

void TFFDecoder::SetDesireAudioSampleRate(int value) {
  TState& s = *FState;
  if (value == s.DesireSampleRate) return;
  s.DesireSampleRate = value;
  s.FreeAudioConverter();
}

void TFFDecoder::SetDesireAudioSampleFormat(AVSampleFormat value) {
  TState& s = *FState;
  // Blocks are packed: a planar choice means its packed form.
  value = value == AV_SAMPLE_FMT_NONE ? value : ff::av_get_packed_sample_fmt(value);
  if (value == s.DesireSampleFormat) return;
  s.DesireSampleFormat = value;
  s.FreeAudioConverter();
}

bool TFFDecoder::TState::ConvertAudio(AVSampleFormat format, int rate, const AVChannelLayout& layout,
                                      size_t decoded) {
  // Decoded holds interleaved samples, so the packed form describes it.
  const AVSampleFormat in_fmt = ff::av_get_packed_sample_fmt(format);
  const int in_rate = rate;
  const int in_ch = layout.nb_channels;
  const int in_bps = ff::av_get_bytes_per_sample(in_fmt);
  // Any change of input format, rate or layout drops the converter and records the new form. The
  // log is skipped for the first block, when ResampleRate is still -1.
  if (in_fmt != ResampleFormat || in_rate != ResampleRate ||
      ff::av_channel_layout_compare(&layout, &ResampleLayout) != 0) {
    if (ResampleRate != -1)
      FFLogger()->Log(&Owner, llInfo,
                      "Audio stream #%d frame changed from rate:%d fmt:%s ch:%d to rate:%d fmt:%s ch:%d", AudioIndex,
                      ResampleRate, ff::av_get_sample_fmt_name(ResampleFormat), ResampleLayout.nb_channels, in_rate,
                      ff::av_get_sample_fmt_name(in_fmt), in_ch);
    Converter.reset();
    ResampleFormat = in_fmt;
    ResampleRate = in_rate;
    ff::av_channel_layout_uninit(&ResampleLayout);
    ff::av_channel_layout_copy(&ResampleLayout, &layout);
  }
  const int out_ch = DesireChannels, out_rate = DesireSampleRate;
  const AVSampleFormat out_fmt = DesireSampleFormat;
  const int out_bps = ff::av_get_bytes_per_sample(out_fmt);
  // A format with no byte size, or a zero or negative count or rate, is refused before any buffer
  // is sized.
  if (in_bps <= 0 || out_bps <= 0 || in_ch <= 0 || out_ch <= 0 || in_rate <= 0 || out_rate <= 0) {
    Owner.Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch,
              out_rate);
    return false;
  }
  // Only format, rate and channel count are compared, so a different layout with the same count
  // passes unconverted.
  if (in_fmt == out_fmt && in_rate == out_rate && in_ch == out_ch) {
    // Already in the desired form: handed over as decoded.
    WaveInfo.Buffer = Decoded.data();
    WaveInfo.Size = static_cast<int32_t>(decoded);
    return true;
  }
  // The resampler's filter grows with the ratio of the rates, the output buffer with its
  // inverse: for a rate no sound has (a broken header saying 788 MHz, or 1 Hz) they would
  // take seconds and hundreds of megabytes for one block.
  if (in_rate / out_rate > CMaxRateRatio || out_rate / in_rate > CMaxRateRatio) {
    Owner.Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz: the rates are too far apart",
              in_ch, in_rate, out_ch, out_rate);
    return false;
  }
  // Output samples per channel are sized from the input. Frames are rounded up, scaled to the
  // output rate with one spare, then doubled with 10000 added. For example, 4096 bytes of stereo
  // float from 48000 to 44100 Hz give 512 frames, then 471, then 10942, so 43768 bytes of stereo
  // S16.
  int64_t n = (static_cast<int64_t>(decoded) + in_bps * in_ch - 1) / (in_bps * in_ch);
  n = (n * out_rate + in_rate) / in_rate;
  n = std::max<int64_t>(2 * n + 10000, static_cast<int64_t>(decoded));
  const int64_t bytes = n * out_bps * out_ch;
  // WaveInfo.Size and the counts passed to swr_convert are int.
  if (bytes > INT32_MAX) {
    Owner.Log(CLogError, "Buffer sizes too large in DecodeAudio");
    return false;
  }
  try {
    // The buffer only grows.
    if (Converted.size() < static_cast<size_t>(bytes)) Converted.resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    Owner.Log(CLogError, "Out of memory in DecodeAudio");
    return false;
  }
  if (!Converter) {
    AVChannelLayout in_layout{}, out_layout{};
    // A layout of unspecified order, or one that fails to copy, becomes the default layout for its
    // channel count.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || ff::av_channel_layout_copy(&in_layout, &layout) < 0)
      ff::av_channel_layout_default(&in_layout, in_ch);
    // The output keeps the input's layout when the channel counts match, otherwise it takes the
    // default for the desired count.
    if (layout.nb_channels == out_ch && layout.order != AV_CHANNEL_ORDER_UNSPEC)
      ff::av_channel_layout_copy(&out_layout, &layout);
    else
      ff::av_channel_layout_default(&out_layout, out_ch);
    SwrContext* swr = nullptr;
    if (ff::swr_alloc_set_opts2(&swr, &out_layout, out_fmt, out_rate, &in_layout, in_fmt, in_rate, 0, nullptr) >= 0) {
      // The context is owned before swr_init, so a failed init frees it.
      TSwrPtr owner(swr);
      if (ff::swr_init(swr) < 0)
        FFLogger()->Log(&Owner, llFatal, "swr_init() failed");
      else
        Converter = std::move(owner);
    }
    ff::av_channel_layout_uninit(&in_layout);
    ff::av_channel_layout_uninit(&out_layout);
    if (!Converter) {
      Owner.Log(CLogError, "Can not resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch,
                out_rate);
      return false;
    }
    FFLogger()->Log(&Owner, llInfo, "need resample %d channels @ %d Hz to %d channels @ %d Hz", in_ch, in_rate, out_ch,
                    out_rate);
  }
  uint8_t* out[1] = {Converted.data()};
  const uint8_t* in[1] = {Decoded.data()};
  // The counts are samples per channel: the output capacity and the whole decoded block.
  const int got = ff::swr_convert(Converter.get(), out, static_cast<int>(bytes / (out_ch * out_bps)), in,
                                  static_cast<int>(decoded / static_cast<size_t>(in_ch * in_bps)));
  WaveInfo.Buffer = Converted.data();
  // The resampler may hold samples back and return 0. WaveInfo.Size is then 0, and DecodeAudio
  // goes on to the next packet.
  WaveInfo.Size = got > 0 ? got * out_ch * out_bps : 0;
  return true;
}

bool TFFDecoder::DecodeAudio(int AStreamIndex) {
  TState& s = *FState;
  if (!s.CheckHandle()) return false;
  int index = -1;
  if (!s.SelectAudioStream(AStreamIndex, index)) return false;
  if (s.AtEnd && s.EOFPacket) {
    Log(CLogInfo, "stream eof reached.");
    return false;
  }
  if (!s.OpenAudioDecoder(index)) return false;
  AVCodecContext* dec = s.Audio.get();
  AVFrame* frame = s.Frame.get();
  AVPacket* pkt = s.Packet.get();
  const AVStream* st = FileHandle()->streams[index];
  // Decodes one packet per pass and joins all its frames into Decoded, so a successful call yields
  // one block.
  for (;;) {
    if (s.AtEnd) return false;
    const int r = s.ReadPacket();
    if (r < 0) return false;
    const bool drain = r == 0;
    // Packets of other streams, video included, are dropped and are lost to Decode.
    if (!drain && pkt->stream_index != index) {
      ff::av_packet_unref(pkt);
      continue;
    }
    s.ResetWaveInfo();
    // The stamps are taken before the packet is unreferenced; a drain has none.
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
      // Frames without usable samples are skipped.
      if (bps <= 0 || ch <= 0 || n == 0) {
        ff::av_frame_unref(frame);
        continue;
      }
      // Planar frames are interleaved into Decoded. The block's format, rate and layout are those
      // of its last frame.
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
    // No sound after a drain is the end; otherwise the loop reads the next packet.
    if (total == 0) {
      ff::av_channel_layout_uninit(&layout);
      if (drain) {
        Log(CLogInfo, "stream eof reached.");
        s.AtEnd = true;
        return false;
      }
      continue;  // a packet without sound: the next one
    }
    FFLogger()->Log(this, llDebug, "pkt.st_idx=%d, dts=%d, pts=%d, samples data size=%d", index, dts, pts,
                    static_cast<int64_t>(total));
    const bool converted = s.ConvertAudio(fmt, rate, layout, total);
    ff::av_channel_layout_uninit(&layout);
    if (!converted) return false;
    if (s.WaveInfo.Size <= 0) continue;  // the converter holds it all back for now
    TWaveInfo& w = s.WaveInfo;
    w.Channels = s.DesireChannels;
    w.SampleRate = s.DesireSampleRate;
    w.SampleFormat = s.DesireSampleFormat;
    w.BytesPerSample = ff::av_get_bytes_per_sample(s.DesireSampleFormat);
    w.BytesPerSecond = w.BytesPerSample * w.Channels * w.SampleRate;
    // The packet dts is preferred, rescaled to microseconds from the stream start.
    const int64_t stamp = dts != AV_NOPTS_VALUE ? dts : pts;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    w.PTS = stamp != AV_NOPTS_VALUE ? ff::av_rescale_q(stamp - start, st->time_base, CMicroseconds) : AV_NOPTS_VALUE;
    w.OriginalDTS = dts;
    w.OriginalPTS = pts;
    w.StreamIndex = index;
    w.Ready = true;
    // Microseconds of sound in the block. For example, 4096 bytes of stereo S16 at 44100 Hz give
    // 500000 * 4096 / 88200 = 23219.
    w.Duration = static_cast<int64_t>(1000000 / w.BytesPerSample) * w.Size / (static_cast<int64_t>(w.SampleRate) * w.Channels);
    s.Remains = w.Size;
    return true;
  }
}

int32_t TFFDecoder::ReadAudio(uint8_t* ABuffer, int32_t ACount, int32_t AStreamIndex) {
  TState& s = *FState;
  // A new block is decoded only when the current one is used up; -1 means the end or a failure.
  if (s.Remains <= 0 && !DecodeAudio(AStreamIndex)) return -1;
  if (s.Remains <= 0) return -1;
  // Bytes continue from where the previous call stopped. With Size 4096, ACount 1000 copies bytes
  // 0-999 and leaves Remains at 3096. A null ABuffer just skips the bytes.
  const int32_t n = std::min(std::max(ACount, 0), s.Remains);
  if (ABuffer) std::memcpy(ABuffer, s.WaveInfo.Buffer + (s.WaveInfo.Size - s.Remains), static_cast<size_t>(n));
  s.Remains -= n;
  return n;
}

}  // namespace vx
