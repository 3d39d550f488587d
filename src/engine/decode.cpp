// Decoding the packets of a stream and handing what comes out to the output paths.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};

}  // namespace

int TTranscoder::DecodePacket(TInputStream* ist, const AVPacket* pkt,
                                const std::function<int(AVFrame*)>& on_frame) {
  AVCodecContext* dec = ist->dec_ctx.get();
  if (!dec) return AVERROR(EINVAL);
  if (!ist->decoded_frame) {
    ist->decoded_frame.reset(ff::av_frame_alloc());
    if (!ist->decoded_frame) return AVERROR(ENOMEM);
  }
  AVFrame* frame = ist->decoded_frame.get();
  int frames = 0;
  bool sent = false;
  while (!sent) {
    int ret = ff::avcodec_send_packet(dec, pkt);
    if (ret == AVERROR(EAGAIN)) {
      ret = 0;  // output is pending: take it, then send again
    } else if (ret == AVERROR_EOF) {
      sent = true;  // the decoder was drained before
      ret = 0;
    } else if (ret < 0) {
      return ret;
    } else {
      sent = true;
    }
    for (;;) {
      ret = ff::avcodec_receive_frame(dec, frame);
      if (ret == AVERROR(EAGAIN)) break;
      if (ret == AVERROR_EOF) {
        ist->decoder_flushed = 1;
        sent = true;
        break;
      }
      if (ret < 0) return ret;
      if (++frames == 2 && pkt) {
        FFLogger()->Log(this, ist->showed_multi_packet_warning ? llVerbose : llWarning,
                        "Multiple frames in a packet from stream %d", pkt->stream_index);
        ist->showed_multi_packet_warning = 1;
      }
      ist->pts = ist->next_pts;
      ret = on_frame(frame);
      ff::av_frame_unref(frame);
      if (ret < 0) return ret;
    }
  }
  return 0;
}

int TTranscoder::transcode_audio(TInputStream* ist, int ist_index, const AVPacket* pkt) {
  const int ret = DecodePacket(ist, pkt, [&](AVFrame* frame) {
    if (frame->nb_samples < 1)
      RaiseException(Format("the decoder \"%s\" return bad result.", ist->avdec->name));
    ist->nb_samples = frame->nb_samples;
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : ist->dec_ctx->sample_rate;
    // The frame's own time is where its samples belong, unless it is only the container's
    // rounding of where the samples before end: then they follow on, to the sample.
    if (rate > 0) {
      if (ist->sample_pts_rate != rate) ist->sample_pts = AV_NOPTS_VALUE;
      int64_t at = ist->sample_pts;
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const int64_t own = ff::av_rescale_q(frame->best_effort_timestamp, ist->st->time_base, AVRational{1, rate});
        const int64_t precision = std::max<int64_t>(1, ff::av_rescale_q(1, ist->st->time_base, AVRational{1, rate}));
        if (at == AV_NOPTS_VALUE || std::llabs(own - at) > precision) at = own;
      } else if (at == AV_NOPTS_VALUE) {
        at = ff::av_rescale_q(ist->next_pts, CMicroseconds, AVRational{1, rate});
      }
      ist->pts = ff::av_rescale_q(at, AVRational{1, rate}, CMicroseconds);
      ist->sample_pts = at + frame->nb_samples;
      ist->sample_pts_rate = rate;
      ist->next_pts = ff::av_rescale_q(ist->sample_pts, AVRational{1, rate}, CMicroseconds);
    } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      ist->pts = ist->next_pts = ff::av_rescale_q(frame->best_effort_timestamp, ist->st->time_base, CMicroseconds);
    }
    // Sound from before an input's start point (the seek lands on a packet before it) goes,
    // to the sample.
    int skip = 0;
    const int64_t trim = Finput_files[static_cast<size_t>(ist->file_index)].trim_start;
    if (trim != AV_NOPTS_VALUE && ist->pts < trim && rate > 0) {
      const int64_t before = ff::av_rescale_rnd(trim - ist->pts, rate, AV_TIME_BASE, AV_ROUND_NEAR_INF);
      if (before >= frame->nb_samples) return 0;
      skip = static_cast<int>(before);
      ist->pts += ff::av_rescale(skip, AV_TIME_BASE, rate);
    }

    // The output paths work on packed samples.
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int bps = ff::av_get_bytes_per_sample(fmt);
    const int size = (frame->nb_samples - skip) * channels * bps;
    uint8_t* data = frame->extended_data[0];
    const bool changes = Faudio_volume != 256 || OnAudioHook;
    if (ff::av_sample_fmt_is_planar(fmt) && channels > 1) {
      InterleaveAudio(frame, channels, bps, ist->packed_audio);
      data = ist->packed_audio.data();
    } else if (changes) {
      // The samples are changed in place: the decoder's buffer may be shared.
      if (ff::av_frame_make_writable(frame) < 0) return AVERROR(ENOMEM);
      data = frame->extended_data[0];
    }
    data += static_cast<size_t>(skip) * channels * bps;
    const AVSampleFormat packed = ff::av_get_packed_sample_fmt(fmt);
    if (OnAudioHook) OnAudioHook(Self(), ist->pts, data, size, rate, channels, packed);
    if (Faudio_volume != 256) AdjustVolume(data, static_cast<size_t>(size), packed);
    rate_emu_sleep(ist);
    const int frame_bytes = channels * bps;
    const int samples = frame_bytes > 0 ? size / frame_bytes : 0;
    const int64_t decoded_pts = ist->pts;
    for (auto& owned : Foutput_streams) {
      TOutputStream* ost = owned.get();
      if (!ost->encoding_needed || ost->source_index != ist_index) continue;
      // An output's start and end cut the sound to the sample, not to the decoder's frames.
      const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
      if (of.closed) continue;
      const int64_t end = of.recording_time == CNoLimit ? INT64_MAX : of.start_time + of.recording_time;
      if (decoded_pts >= end) {
        ost->is_past_recording_time = 1;
        continue;
      }
      int first = 0, last = samples;
      if (of.start_time && decoded_pts < of.start_time)
        first = static_cast<int>(std::min<int64_t>(
            samples, ff::av_rescale_rnd(of.start_time - decoded_pts, rate, AV_TIME_BASE, AV_ROUND_NEAR_INF)));
      if (end != INT64_MAX)
        last = static_cast<int>(std::min<int64_t>(
            samples, ff::av_rescale_rnd(end - decoded_pts, rate, AV_TIME_BASE, AV_ROUND_NEAR_INF)));
      if (last <= first) continue;
      ist->pts = decoded_pts + ff::av_rescale(first, AV_TIME_BASE, rate);
      do_audio_out(Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get(), ost, ist, frame,
                   data + static_cast<size_t>(first) * frame_bytes, (last - first) * frame_bytes);
      ist->pts = decoded_pts;
    }
    return 0;
  });
  if (ret >= 0 && !pkt && !FRestartingInput) {
    // End of the stream: the audio graphs give up the samples they still hold.
    for (auto& owned : Foutput_streams) {
      TOutputStream* ost = owned.get();
      if (ost->encoding_needed && ost->source_index == ist_index && ost->afilters) DrainAudioFilter(ost, ist, true);
    }
  }
  return ret;
}

int TTranscoder::transcode_video(TInputStream* ist, int ist_index, const AVPacket* pkt) {
  const int ret = DecodePacket(ist, pkt, [&](AVFrame* frame) {
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
      ist->pts = ist->next_pts = ff::av_rescale_q(frame->best_effort_timestamp, ist->st->time_base, CMicroseconds);
    else if (ist->next_pts != AV_NOPTS_VALUE)
      ist->pts = ist->next_pts;  // an untimed picture follows the one before
    // A picture the decoder had to patch over is where the input is damaged (a missing
    // reference alone is only a start between key frames).
    constexpr int CDamage = FF_DECODE_ERROR_INVALID_BITSTREAM | FF_DECODE_ERROR_CONCEALMENT_ACTIVE |
                            FF_DECODE_ERROR_DECODE_SLICES;
    if (frame->decode_error_flags & CDamage) MarkDamaged(ist->pts);
    int64_t duration = 0;
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const int64_t frame_duration = frame->duration;
#else
    const int64_t frame_duration = frame->pkt_duration;
#endif
    ist->picture_duration = 0;
    if (frame_duration > 0) {
      duration = ff::av_rescale_q(frame_duration, ist->st->time_base, CMicroseconds);
      ist->picture_duration = duration;
    } else {
      const AVRational fr = ist->st->avg_frame_rate.num > 0 ? ist->st->avg_frame_rate : SourceFrameRate(ist);
      if (fr.num > 0 && fr.den > 0) duration = static_cast<int64_t>(AV_TIME_BASE) * fr.den / fr.num;
    }
    if (ist->framerate.num > 0 && ist->framerate.den > 0) {
      // -r before the input: one picture after another at that rate, from 0.
      const AVRational tick = av_inv_q(ist->framerate);
      ist->pts = ist->next_pts = ff::av_rescale_q(ist->cfr_next++, tick, CMicroseconds);
      duration = ist->picture_duration = ff::av_rescale_q(1, tick, CMicroseconds);
    }
    ist->next_pts += duration;
    // Pictures from before an input's start point (decoded from the key frame the seek
    // landed on) are not part of the output.
    const int64_t trim = Finput_files[static_cast<size_t>(ist->file_index)].trim_start;
    if (trim != AV_NOPTS_VALUE && ist->pts < trim) return 0;

    pre_process_video_frame(ist, frame);
    if (!frame->sample_aspect_ratio.num) frame->sample_aspect_ratio = ist->st->sample_aspect_ratio;
    frame->pts = ist->pts;
    for (auto& owned : Foutput_streams) {
      TOutputStream* ost = owned.get();
      if (!ost->encoding_needed || !ost->filters || !check_output_constraints(ist, ist_index, ost)) continue;
      if (ost->filters->Push(frame) < 0)
        RaiseException("Failed to inject frame into filter network");
    }
    rate_emu_sleep(ist);
    const int64_t decoded_pts = ist->pts;
    for (auto& owned : Foutput_streams) {
      TOutputStream* ost = owned.get();
      if (!ost->encoding_needed || ost->source_index != ist_index || !ost->filters) continue;
      ist->pts = decoded_pts;
      if (!check_output_constraints(ist, ist_index, ost)) continue;
      DrainVideoFilter(ist, ist_index, ost, false);
    }
    ist->pts = decoded_pts;
    return 0;
  });
  if (ret >= 0 && !pkt && !FRestartingInput) {
    // End of the stream: the graphs give up the pictures they still hold.
    for (auto& owned : Foutput_streams) {
      TOutputStream* ost = owned.get();
      if (ost->encoding_needed && ost->source_index == ist_index && ost->filters)
        DrainVideoFilter(ist, ist_index, ost, true);
    }
  }
  return ret;
}

int TTranscoder::transcode_subtitles(TInputStream* ist, int ist_index, const AVPacket* pkt) {
  if (!pkt) {
    ist->decoder_flushed = 1;
    return 0;
  }
  AVSubtitle subtitle{};
  int got = 0;
  const int ret = ff::avcodec_decode_subtitle2(ist->dec_ctx.get(), &subtitle, &got, const_cast<AVPacket*>(pkt));
  if (ret < 0 || !got) return ret < 0 ? ret : 0;
  struct TSubtitleFree {
    AVSubtitle* s;
    ~TSubtitleFree() { ff::avsubtitle_free(s); }
  } release{&subtitle};
  rate_emu_sleep(ist);
  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    if (!ost->encoding_needed || !check_output_constraints(ist, ist_index, ost)) continue;
    do_subtitle_out(Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get(), ost, ist, &subtitle, pkt->pts);
  }
  return 0;
}

}  // namespace vx
