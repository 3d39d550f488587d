// The packet loop: choosing the input, correcting timestamps, passing packets on to the
// decoders or, copied, to the muxer (mux.cpp); the encoder stages; the job's end.
#include <algorithm>
#include <cmath>
#include <thread>

#include "transcoder.h"
#include "decisions.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};
constexpr size_t CStageBudget = 1536 * 1024;  // bytes of pictures an encoder stage may hold

// The encoder settings that go with a picture, set just before it is sent.
void ApplyPictureSettings(AVCodecContext* enc, const TEncodeWork& work) {
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  if (work.sar.num > 0) enc->sample_aspect_ratio = work.sar;
  if (work.field_order >= 0) enc->field_order = static_cast<AVFieldOrder>(work.field_order);
}

// Timestamps no real file can hold: a billion seconds and more (some muxers write a
// negative position as a huge one, and no clock of microseconds could count it).
constexpr int64_t CImplausibleSeconds = 1000000000;

// Forgets the timestamps of a packet that lie past any real file's length, so that the packet
// is timed from the ones around it, as a packet without timestamps is.
void DropImplausibleTimestamps(AVRational tb, AVPacket* pkt) {
  if (tb.num <= 0 || tb.den <= 0) return;
  const int64_t limit = ff::av_rescale_q(CImplausibleSeconds, AVRational{1, 1}, tb);
  auto implausible = [limit](int64_t ts) { return ts != AV_NOPTS_VALUE && (ts > limit || ts < -limit); };
  if (implausible(pkt->pts) || implausible(pkt->dts)) {
    pkt->pts = AV_NOPTS_VALUE;
    pkt->dts = AV_NOPTS_VALUE;
  }
}

}  // namespace

TPacketPtr AllocPacket() {
  TPacketPtr p = NewPacket();
  if (!p) throw FFmpegException("Could not allocate a packet");
  return p;
}

int64_t TTranscoder::OutputTime(const TOutputStream* ost) const {
  if (ost->out_end == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return ff::av_rescale_q(ost->out_end, ost->st->time_base, CMicroseconds);
}

void TTranscoder::rate_emu_sleep(TInputStream* ist) {
  if (!Finput_files[static_cast<size_t>(ist->file_index)].rate_emu) return;
  const int64_t pts = ist->pts;
  const int64_t elapsed = ff::av_gettime() - ist->start;
  if (pts > elapsed + 1000) {
    // Sleep in slices so that a stop or pause is noticed.
    int64_t left = (pts - elapsed) / 1000;
    while (left > 0 && !Broken()) {
      const int64_t slice = left > 50 ? 50 : left;
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
      left -= slice;
      if (TMyThread::CheckPoint()) break;  // after a pause the clock is behind anyway
    }
  }
}

int TTranscoder::check_output_constraints(TInputStream* ist, int ist_index, TOutputStream* ost) {
  (void)ist;
  if (ost->source_index != ist_index) return 0;
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  if (of.closed) return 0;
  if (of.start_time && ist->pts < of.start_time) return 0;
  if (of.recording_time == CNoLimit) return 1;
  if (ist->pts >= of.recording_time + of.start_time) {
    ost->is_past_recording_time = 1;
    return 0;
  }
  return 1;
}

void TTranscoder::do_streamcopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt) {
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  const AVRational tb = ist->st->time_base;  // copied packets keep the source's time base here
  const int64_t start = ff::av_rescale_q(of.start_time, CMicroseconds, tb);

  if (ost->frame_number == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !ost->copy_initial_nonkeyframes)
    return;
  if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    Faudio_size += pkt->size;
  } else if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    Fvideo_size += pkt->size;
    ost->sync_opts++;
  }

  TPacketPtr opkt = AllocPacket();
  if (ff::av_packet_ref(opkt.get(), pkt) < 0) throw FFmpegException("Could not copy a packet");
  opkt->stream_index = ost->index;
  opkt->pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts - start : AV_NOPTS_VALUE;
  opkt->dts = pkt->dts == AV_NOPTS_VALUE ? ff::av_rescale_q(ist->pts, CMicroseconds, tb) : pkt->dts;
  opkt->dts -= start;
  opkt->duration = pkt->duration;
  opkt->flags = pkt->flags;
  opkt->pos = -1;
  opkt->time_base = tb;
  const TOutputStream* chain = ost->join_master ? ost->join_master : ost;
  const AVCodecParameters* par = ist->st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && opkt->dts != AV_NOPTS_VALUE &&
      chain->bitstream_filters.empty() && !FJoinMode) {
    // A container that counts in milliseconds (Matroska) rounds each frame's time; the
    // muxer's clock is usually finer (MP4 counts samples). Where a time lies within the
    // rounding of the previous one's end it is taken as that end, so a copy keeps the sound's
    // own spacing instead of the source's rounding.
    int samples = ff::av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), pkt->size);
    if (samples <= 0) samples = par->frame_size;
    if (samples > 0) {
      const AVRational out_tb = ost->st->time_base;
      const int64_t dts = ff::av_rescale_delta(tb, opkt->dts, AVRational{1, par->sample_rate}, samples,
                                               &ost->copy_sound_last, out_tb);
      if (opkt->pts != AV_NOPTS_VALUE) opkt->pts = dts + ff::av_rescale_q(opkt->pts - opkt->dts, tb, out_tb);
      opkt->dts = dts;
      opkt->duration = ff::av_rescale_q(opkt->duration, tb, out_tb);
      opkt->time_base = out_tb;
    }
  }
  write_frame(of.ctx.get(), opkt.get(), ost);
}

int TTranscoder::output_packet(TInputStream* ist, int ist_index, const AVPacket* pkt) {
  if (ist->next_pts == AV_NOPTS_VALUE) ist->next_pts = ist->pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) {
    if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !ist->decoding_needed)
      ist->next_pts = ist->pts = ff::av_rescale_q(pkt->dts, ist->st->time_base, CMicroseconds);
  }
  if (ist->decoding_needed && ist->dec_ctx) {
    int ret = 0;
    switch (ist->st->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO: ret = transcode_audio(ist, ist_index, pkt); break;
      case AVMEDIA_TYPE_VIDEO: ret = transcode_video(ist, ist_index, pkt); break;
      case AVMEDIA_TYPE_SUBTITLE: ret = transcode_subtitles(ist, ist_index, pkt); break;
      default: return -1;
    }
    if (!pkt) ist->decoder_flushed = 1;
    if (ret < 0) return ret;
  } else {
    rate_emu_sleep(ist);
    ist->pts = ist->next_pts;
    const AVCodecParameters* par = ist->st->codecpar;
    if (pkt && par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (par->frame_size > 0 && par->sample_rate > 0)
        ist->next_pts += static_cast<int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
      else if (pkt->duration > 0)
        ist->next_pts += ff::av_rescale_q(pkt->duration, ist->st->time_base, CMicroseconds);
    } else if (pkt && par->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (pkt->duration > 0) {
        ist->next_pts += ff::av_rescale_q(pkt->duration, ist->st->time_base, CMicroseconds);
      } else {
        AVRational fr = ist->st->avg_frame_rate.num > 0 ? ist->st->avg_frame_rate : ist->st->r_frame_rate;
        if (fr.num > 0 && fr.den > 0) {
          const AVCodecParserContext* parser = ff::av_stream_get_parser(ist->st);
          const int ticks = parser ? parser->repeat_pict + 1 : 1;
          ist->next_pts += static_cast<int64_t>(AV_TIME_BASE) * fr.den * ticks / fr.num;
        }
      }
    }
  }
  if (pkt)
    for (auto& ost : Foutput_streams)
      if (check_output_constraints(ist, ist_index, ost.get()) && !ost->encoding_needed)
        do_streamcopy(ist, ost.get(), pkt);
  return 0;
}

void TTranscoder::flush_encoders(size_t count) {
  for (size_t i = 0; i < count && i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (ost->encoder_flushed) continue;
    ost->encoder_flushed = 1;
    AVCodecContext* enc = ost->enc_ctx.get();
    if (!ost->encoding_needed || !enc || !ost->enc) continue;
    AVFormatContext* os = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
    switch (enc->codec_type) {
      case AVMEDIA_TYPE_AUDIO: {
        FlushResampler(os, ost);
        // An encoder without delay that takes any frame size has nothing to give back.
        if (enc->frame_size <= 1 && !(ost->enc->capabilities & AV_CODEC_CAP_DELAY)) continue;
        const size_t left = ost->fifo ? ff::av_fifo_can_read(ost->fifo.get()) : 0;
        if (left) {
          // The library pads a short last frame for encoders that cannot take one.
          if (Faudio_buf.size() < left) Faudio_buf.resize(left);
          ff::av_fifo_read(ost->fifo.get(), Faudio_buf.data(), left);
          encode_audio_frame(os, ost, Faudio_buf.data(), static_cast<int>(left));
        }
        encode_audio_frame(os, ost, nullptr, 0);
        break;
      }
      case AVMEDIA_TYPE_VIDEO:
        SubmitFrame(os, ost, nullptr);
        break;
      default:
        break;
    }
  }
}

int TTranscoder::SubmitFrame(AVFormatContext* s, TOutputStream* ost, const AVFrame* frame) {
  const size_t i = static_cast<size_t>(ost->index) + static_cast<size_t>(Foutput_files[static_cast<size_t>(ost->file_index)].ost_index);
  TEncoderStage* stage = i < FStages.size() ? FStages[i].get() : nullptr;
  TEncodeWork work;
  work.sar = ost->pending_sar;
  work.field_order = ost->pending_field_order;
  if (!stage) {
    ApplyPictureSettings(ost->enc_ctx.get(), work);
    return EncodeFrame(s, ost, frame);
  }
  if (frame) {
    work.frame = NewFrame();
    if (!work.frame || ff::av_frame_ref(work.frame.get(), frame) < 0) RaiseException("Could not allocate a frame");
  }
  stage->Push(std::move(work));
  return 0;
}

void TTranscoder::RunEncodeWork(AVFormatContext* s, TOutputStream* ost, TEncodeWork& work) {
  ApplyPictureSettings(ost->enc_ctx.get(), work);
  EncodeFrame(s, ost, work.frame.get());
}

bool TTranscoder::WantsEncoderStages() const {
  // The statistics file and join mode's shared encoders want everything on one thread.
  if (!Fstage_threads || FJoinMode || !Fvstats_filename.empty()) return false;
  // A size limit (-fs) is looked at as packets reach the file: pictures waiting for a stage
  // would be written past it.
  for (const TOutputFile& of : Foutput_files)
    if (of.limit_filesize != CNoLimit) return false;
  // A stage of its own pays where a job has more than one costly stage: a video encoder
  // beside the decoding and scaling, and the sound encoders beside it.
  for (auto& ost : Foutput_streams)
    if (ost->encoding_needed && ost->enc && ost->enc->type == AVMEDIA_TYPE_VIDEO) return true;
  return false;
}

void TTranscoder::StartEncoderStages() {
  FStages.clear();
  FStagesStarted = 0;
  if (!WantsEncoderStages()) return;
  FStages.resize(Foutput_streams.size());
  for (size_t i = 0; i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (!ost->encoding_needed || !ost->enc_ctx) continue;
    const AVMediaType type = ost->enc_ctx->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    AVFormatContext* s = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
    // A few pictures (as many as fit in about 1.5 MB, two to eight: small pictures smooth out
    // the decoder's bursts), or a few dozen sound frames, wait at most: memory stays flat.
    size_t depth = 16;
    if (type == AVMEDIA_TYPE_VIDEO) {
      const int bytes = ff::av_image_get_buffer_size(ost->enc_ctx->pix_fmt, ost->enc_ctx->width, ost->enc_ctx->height, 1);
      depth = bytes > 0 ? std::clamp<size_t>(CStageBudget / static_cast<size_t>(bytes), 2, 8) : 2;
    }
    FStages[i] = std::make_unique<TEncoderStage>(depth, [this, s, ost](TEncodeWork& work) { RunEncodeWork(s, ost, work); });
    FStagesStarted++;
  }
}

void TTranscoder::WaitEncoderStagesIdle() {
  for (auto& stage : FStages)
    if (stage) stage->WaitIdle();
}

void TTranscoder::FinishEncoderStages() {
  for (auto& stage : FStages)
    if (stage) stage->Finish();
  FStages.clear();
}

void TTranscoder::AbortEncoderStages() {
  for (auto& stage : FStages)
    if (stage) stage->Abort();
  FStages.clear();
}

void TTranscoder::Cleanup() {
  AbortEncoderStages();
  no_packet.clear();
  EnsureCloseDecoders(FDecoderList);
  EnsureCloseEncoders(FEncoderList);
  for (auto& ost : Foutput_streams) {
    ost->opts.reset();
    ost->forced_kf_pts.clear();
    ost->ReleaseWorkState();
  }
}

std::vector<TStreamClock> TTranscoder::StreamClocks() {
  std::vector<TStreamClock> clocks;
  clocks.reserve(Foutput_streams.size());
  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    if (ost->source_index < 0) continue;  // attachments have no input
    TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
    AVFormatContext* os = of.ctx.get();
    const TInputStream* ist = Finput_streams[static_cast<size_t>(ost->source_index)].get();
    TStreamClock c;
    c.input_file = ist->file_index;
    c.input_pts = ist->pts;
    c.input_eof = Finput_files[static_cast<size_t>(ist->file_index)].eof_reached != 0;
    c.waiting = ost->is_past_recording_time || no_packet[static_cast<size_t>(ist->file_index)];
    if (!c.waiting && of.limit_filesize != CNoLimit && os->pb) {
      std::lock_guard guard(FMuxLock);
      c.waiting = ff::avio_tell(os->pb) >= of.limit_filesize;
    }
    if (!c.waiting) {
      // An encoder holds pictures back (look-ahead, B-frames): what was handed to it, not
      // what reached the muxer, says how far the stream is. Choosing by the muxer's time
      // would read the delayed stream's input alone for seconds and, with -shortest, end
      // the job with the other streams that far short.
      int64_t out_time = OutputTime(ost);
      // A copied stream goes by its decoding times: its presentation times run ahead of them
      // by the reordering, and the other streams, read to catch up with those, would be read
      // that far ahead of it (past its end, with -shortest).
      if (ost->stream_copy && ost->last_dts != AV_NOPTS_VALUE)
        out_time = ff::av_rescale_q(ost->last_dts, ost->st->time_base, CMicroseconds);
      if (ost->encoding_needed && ost->enc_ctx && ost->enc_ctx->time_base.num > 0 && ost->sync_opts > 0) {
        const int64_t fed = ff::av_rescale_q(ost->sync_opts, ost->enc_ctx->time_base, CMicroseconds);
        if (out_time == AV_NOPTS_VALUE || fed > out_time) out_time = fed;
      }
      c.output_time = out_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(out_time) / AV_TIME_BASE;
      // A stream at its frame limit ends its file's recording.
      if (ost->frame_number >= ost->max_frames) {
        of.closed = true;
        for (unsigned j = 0; j < os->nb_streams; ++j)
          Foutput_streams[static_cast<size_t>(of.ost_index) + j]->is_past_recording_time = 1;
      }
    }
    clocks.push_back(c);
  }
  return clocks;
}

bool TTranscoder::JoinedInputAtLimit(int join_index) const {
  const size_t s = static_cast<size_t>(Fnb_output_streams_join);
  for (size_t k = static_cast<size_t>(join_index) * s; k < (static_cast<size_t>(join_index) + 1) * s; ++k)
    if (Foutput_streams[k]->frame_number >= Foutput_streams[k]->max_frames) return true;
  return false;
}

void TTranscoder::ProcessPacket(TInputFile& ifile, AVPacket* pkt) {
  if (Fdo_pkt_dump)
    ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, Fdo_hex_dump, ifile.ctx->streams[pkt->stream_index]);
  if (pkt->stream_index >= ifile.nb_streams) return;
  const int ist_index = ifile.ist_index + pkt->stream_index;
  TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
  if (ist->discard) return;
  DropImplausibleTimestamps(ist->st->time_base, pkt);
  if (ifile.origin_from_first_packet) {
    // The container knew no start: the first timed packet is the job's zero.
    const int64_t first = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (first != AV_NOPTS_VALUE) {
      ifile.ts_offset -= ff::av_rescale_q(first, ist->st->time_base, CMicroseconds);
      ifile.origin_from_first_packet = false;
    }
  }
  if (ist->first_dts == AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE) ist->first_dts = pkt->dts;
  if (DropEmptySound(ist, pkt)) return;
  AdjustTimestamps(ifile, ist, pkt);
  AdvanceDecodingClock(ist, pkt);
  const int64_t at = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
  if (at != AV_NOPTS_VALUE) {
    Flast_read_time = ff::av_rescale_q(at, ist->st->time_base, AVRational{1, AV_TIME_BASE});
    const int64_t end = ff::av_rescale_q(std::max(at, pkt->pts != AV_NOPTS_VALUE ? pkt->pts : at) + std::max<int64_t>(0, pkt->duration),
                                         ist->st->time_base, AVRational{1, AV_TIME_BASE});
    Flast_read_end = std::max(Flast_read_end, end);
  }
  // The container's reader says the packet is incomplete (a file cut inside it).
  if (pkt->flags & AV_PKT_FLAG_CORRUPT) MarkDamaged(Flast_read_time);
  if (output_packet(ist, ist_index, pkt) >= 0) return;
  MarkDamaged(Flast_read_time);
  const std::string msg = Format("Error while decoding stream #%d:%d (%s)", ist->file_index, ist->st->index,
                                 AVMediaTypeCaption(ist->st->codecpar->codec_type));
  FFLogger()->Log(this, llError, msg);
  if (Fexit_on_error) {
    ff::av_packet_unref(pkt);
    Cleanup();
    RaiseException(msg);
  }
}

void TTranscoder::MarkDamaged(int64_t at) {
  int64_t none = -1;
  if (FDamagedAt.compare_exchange_strong(none, std::max<int64_t>(0, at)))
    FFLogger()->Log(this, llWarning, "The input is damaged at %.3f s; what can be read is converted",
                    static_cast<double>(std::max<int64_t>(0, at)) / AV_TIME_BASE);
}

void TTranscoder::CheckInputEnd(const TInputFile& ifile) {
  // A container that states its length (not one guessed from the bit rate) but ends more
  // than a second before it was cut short: the rest of it is missing.
  constexpr int64_t CShortBy = AV_TIME_BASE;
  const AVFormatContext* ctx = ifile.ctx.get();
  if (!ctx || ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0 ||
      ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    return;
  const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  const int64_t reached = Flast_read_end - ifile.ts_offset;
  if (reached + CShortBy < start + ctx->duration) MarkDamaged(Flast_read_time);
}

void TTranscoder::EndAtShortest(int file_index) {
  const TInputFile& f = Finput_files[static_cast<size_t>(file_index)];
  int64_t end = AV_NOPTS_VALUE;
  for (int i = f.ist_index; i < f.ist_index + f.nb_streams; ++i) {
    TInputStream* ist = Finput_streams[static_cast<size_t>(i)].get();
    if (ist->discard) continue;
    if (ist->decoding_needed && ist->decoder_flushed != 1) output_packet(ist, i, nullptr);
    // A decoded stream ends where its last picture or sample does; a copied one where its
    // packets end in presentation time (its decoding clock trails that by the reordering).
    int64_t stream_end = ist->next_pts;
    if (!ist->decoding_needed && ist->shown_end != AV_NOPTS_VALUE &&
        (stream_end == AV_NOPTS_VALUE || ist->shown_end > stream_end))
      stream_end = ist->shown_end;
    if (stream_end != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || stream_end > end)) end = stream_end;
  }
  if (end == AV_NOPTS_VALUE) return;
  for (TOutputFile& of : Foutput_files) {
    const int64_t limit = end - of.start_time;
    if (limit > 0 && limit < of.recording_time) of.recording_time = limit;
  }
}

bool TTranscoder::RestartInput(TInputFile& ifile) {
  {
    struct TRestarting {
      bool& flag;
      explicit TRestarting(bool& f) : flag(f) { flag = true; }
      ~TRestarting() { flag = false; }
    } restarting(FRestartingInput);
    for (int i = ifile.ist_index; i < ifile.ist_index + ifile.nb_streams; ++i) {
      TInputStream* ist = Finput_streams[static_cast<size_t>(i)].get();
      if (ist->discard || !ist->decoding_needed || !ist->dec_ctx) continue;
      if (ist->decoder_flushed != 1) output_packet(ist, i, nullptr);
      ff::avcodec_flush_buffers(ist->dec_ctx.get());
      ist->decoder_flushed = 0;
    }
  }
  AVFormatContext* ic = ifile.ctx.get();
  const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  ArmRead();
  if (ff::avformat_seek_file(ic, -1, INT64_MIN, start, start, 0) < 0) {
    FFLogger()->Log(this, llWarning, "Seek to start failed.");
    return false;
  }
  // One read lasts from the earliest packet to the latest and that one's own length: the
  // last sound frame's where the sound is decoded (a picture's length is not known exactly
  // there), else a picture's at the stream's rate. The longest stream counts.
  bool has_audio = false;
  for (int i = ifile.ist_index; i < ifile.ist_index + ifile.nb_streams; ++i) {
    const TInputStream* ist = Finput_streams[static_cast<size_t>(i)].get();
    has_audio = has_audio || (ist->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && ist->nb_samples);
  }
  for (int i = ifile.ist_index; i < ifile.ist_index + ifile.nb_streams; ++i) {
    const TInputStream* ist = Finput_streams[static_cast<size_t>(i)].get();
    const AVRational tb = ist->st->time_base;
    int64_t duration = 1;
    if (has_audio) {
      if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || !ist->nb_samples || ist->dec_ctx->sample_rate <= 0)
        continue;
      duration = ff::av_rescale_q(ist->nb_samples, AVRational{1, ist->dec_ctx->sample_rate}, tb);
    } else if (ist->framerate.num) {
      duration = ff::av_rescale_q(1, av_inv_q(ist->framerate), tb);
    } else if (ist->st->avg_frame_rate.num) {
      duration = ff::av_rescale_q(1, av_inv_q(ist->st->avg_frame_rate), tb);
    }
    if (ist->max_pts > ist->min_pts && static_cast<uint64_t>(ist->max_pts) - static_cast<uint64_t>(ist->min_pts) <
                                           static_cast<uint64_t>(INT64_MAX - duration))
      duration += ist->max_pts - ist->min_pts;
    // Longer than the longest so far (compared exactly: a/b against c/d as a*d against c*b).
    const AVRational held = ifile.loop_time_base;
    const bool longer = static_cast<__int128>(ifile.loop_duration) * held.num * tb.den <
                        static_cast<__int128>(duration) * tb.num * held.den;
    if (!ifile.loop_duration || longer) {
      ifile.loop_duration = duration;
      ifile.loop_time_base = tb;
    }
  }
  if (ifile.loop > 0) --ifile.loop;
  ifile.read_since_loop = false;
  return true;
}

void TTranscoder::FinishJob(int64_t timer_start) {
  for (int i = 0; i < Fnb_input_streams(); ++i) {
    TInputStream* ist = Finput_streams[static_cast<size_t>(i)].get();
    if (ist->decoding_needed && ist->decoder_flushed != 1) output_packet(ist, i, nullptr);
  }
  flush_encoders(Foutput_streams.size());
  FinishEncoderStages();
  FlushBitstreamFilters();
  WriteTrailers();
  print_report(ff::av_gettime(), timer_start, true, -1);
  // A stopped job's output that received no packet holds its header alone: no media to keep
  // (and a Matroska file without a cluster cannot even be read back). Nor is there when a
  // damaged input gave nothing at all: then the job fails instead of finishing.
  bool any_written = false;
  for (auto& ost : Foutput_streams) any_written = any_written || ost->out_end.load() != AV_NOPTS_VALUE;
  const bool nothing_read = !Broken() && !any_written && FDamagedAt.load() >= 0;
  if (Broken() || nothing_read)
    for (TOutputFile& of : Foutput_files) {
      bool written = false;
      for (auto& ost : Foutput_streams)
        if (Foutput_files[static_cast<size_t>(ost->file_index)].ctx == of.ctx && ost->out_end.load() != AV_NOPTS_VALUE)
          written = true;
      of.discard = !written;
    }

  const size_t nb_encoders = FJoinMode ? static_cast<size_t>(Fnb_output_streams_join) : Foutput_streams.size();
  for (size_t i = 0; i < nb_encoders && i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (ost->encoding_needed && ost->enc_ctx) {
      RemoveCodecList(FEncoderList, ost);
      ff::av_freep(&ost->enc_ctx->stats_in);
      ost->enc_ctx.reset();
    }
    ost->filters.reset();
  }
  for (auto& owned : Finput_streams) {
    if (owned->decoding_needed && owned->dec_ctx) {
      RemoveCodecList(FDecoderList, owned.get());
      owned->dec_ctx.reset();
    }
  }
  FFinished = !Broken() && !nothing_read;
  Cleanup();
  if (nothing_read)
    RaiseException(Format("the input is damaged at %.3f s and nothing of it could be read",
                          static_cast<double>(FDamagedAt.load()) / AV_TIME_BASE));
}

void TTranscoder::transcode() {
  no_packet.assign(Finput_files.size(), false);
  FLastErrMsg.clear();
  try {
    const int ret = transcode_init();
    if (ret < 0) {
      if (FLastErrMsg.empty()) FLastErrMsg = print_error("transcode_init() error", ret);
      RaiseException(FLastErrMsg);
    }
  } catch (...) {
    Cleanup();
    throw;
  }
  if (FOutputDuration < 0) FOutputDuration = FInputDuration;

  const int64_t timer_start = ff::av_gettime();
  int64_t last_report = timer_start;
  int join_index = 0;  // join mode: the input being played
  int no_packet_count = 0;
  TPacketPtr pkt = AllocPacket();

  try {
    StartEncoderStages();
    TMyThread* self = TMyThread::Current();
    while (!Broken()) {
      // A pause holds the encoder stages too: they finish what they were given first.
      if (self && self->Suspended() && !FStages.empty()) WaitEncoderStagesIdle();
      if (TMyThread::CheckPoint()) {
        // A pause does not count toward the time-outs.
        const int64_t now = ff::av_gettime();
        if (FLastRead.load() != CUnarmed) FLastRead = now;
        if (FLastWrite.load() != CUnarmed) FLastWrite = now;
        if (Broken()) break;
      }
      // Join mode plays its inputs one after another, until a frame limit of the set is reached.
      int file_index;
      if (FJoinMode)
        file_index = JoinedInputAtLimit(join_index) ? -1 : join_index;
      else
        file_index = ChooseNextInput(StreamClocks(), Finput_sync != 0);
      if (file_index < 0) {
        if (FJoinMode || !no_packet_count) break;
        // Every live input said "try again": wait a moment and ask them all once more.
        no_packet_count = 0;
        no_packet.assign(no_packet.size(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }

      TInputFile& ifile = Finput_files[static_cast<size_t>(file_index)];
      ArmRead();
      const int ret = ff::av_read_frame(ifile.ctx.get(), pkt.get());
      if (ret == AVERROR(EAGAIN)) {
        no_packet[static_cast<size_t>(file_index)] = true;
        no_packet_count++;
        if (FJoinMode) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (ret == AVERROR_EOF && ifile.loop != 0 && ifile.read_since_loop && !Broken() && RestartInput(ifile)) continue;
      if (ret < 0) {
        // A read that fails before the end (a file cut short, a broken container) ends the
        // input where it is; a stop or a time-out is not damage.
        if (ret != AVERROR_EOF && ret != AVERROR_EXIT && !Broken()) MarkDamaged(Flast_read_time);
        if (ret == AVERROR_EOF) CheckInputEnd(ifile);
        ifile.eof_reached = 1;
        const TInputEndAction action = OnInputEnd(FJoinMode, join_index, Fnb_input_files(), Fopt_shortest != 0);
        if (action == TInputEndAction::Stop) {
          if (FJoinMode) break;
          // -shortest: every output now ends where this input ended; the other inputs are
          // read on up to that point (they lag behind it by what their encoders hold), so
          // no stream stops short of the one that ended.
          EndAtShortest(file_index);
          continue;
        }
        if (action == TInputEndAction::NextJoinedInput) JoinNextInput(join_index++);
        continue;
      }
      if (Broken()) {
        // The stop came while the packet was read: the read may have been cut short (FFmpeg
        // then hands over what it had, flagged corrupt), and a muxer may refuse it.
        ff::av_packet_unref(pkt.get());
        break;
      }
      no_packet_count = 0;
      no_packet.assign(no_packet.size(), false);
      ifile.read_since_loop = true;
      ProcessPacket(ifile, pkt.get());
      ff::av_packet_unref(pkt.get());

      const int64_t now = ff::av_gettime();
      if (now - last_report > ReportInterval) {
        last_report = now;
        print_report(now, timer_start, false, file_index);
      }
    }
    FinishJob(timer_start);
  } catch (...) {
    AbortEncoderStages();  // before anything frees the encoders they use
    throw;
  }
}

}  // namespace vx
