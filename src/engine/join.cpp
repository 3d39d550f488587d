// Join mode: several inputs played one after another into one output. The output streams
// form one set per input; the sets share set 0's container streams and encoders, and at each
// joint the finished set is drained and the encoders start afresh.
#include <cmath>

#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// The settings the engine put into an encoder context (the option dictionary brings the rest
// back when the new context is opened).
void CopyEncoderSettings(AVCodecContext* to, const AVCodecContext* from) {
  to->codec_type = from->codec_type;
  to->codec_id = from->codec_id;
  to->codec_tag = from->codec_tag;
  to->flags = from->flags;
  to->flags2 = from->flags2;
  to->global_quality = from->global_quality;
  to->time_base = from->time_base;
  to->framerate = from->framerate;
  to->strict_std_compliance = from->strict_std_compliance;
  to->bits_per_raw_sample = from->bits_per_raw_sample;
  to->chroma_sample_location = from->chroma_sample_location;
  to->width = from->width;
  to->height = from->height;
  to->pix_fmt = from->pix_fmt;
  to->field_order = from->field_order;
  to->gop_size = from->gop_size;
  to->rc_buffer_size = from->rc_buffer_size;
  to->rc_initial_buffer_occupancy = from->rc_initial_buffer_occupancy;
  to->intra_dc_precision = from->intra_dc_precision;
  to->sample_rate = from->sample_rate;
  to->sample_fmt = from->sample_fmt;
  ff::av_channel_layout_copy(&to->ch_layout, &from->ch_layout);
  if (from->intra_matrix) {
    to->intra_matrix = static_cast<uint16_t*>(ff::av_mallocz(sizeof(uint16_t) * 64));
    if (to->intra_matrix) memcpy(to->intra_matrix, from->intra_matrix, sizeof(uint16_t) * 64);
  }
  if (from->inter_matrix) {
    to->inter_matrix = static_cast<uint16_t*>(ff::av_mallocz(sizeof(uint16_t) * 64));
    if (to->inter_matrix) memcpy(to->inter_matrix, from->inter_matrix, sizeof(uint16_t) * 64);
  }
  if (from->rc_override_count > 0 && from->rc_override) {
    to->rc_override = static_cast<RcOverride*>(
        ff::av_malloc_array(static_cast<size_t>(from->rc_override_count), sizeof(RcOverride)));
    if (to->rc_override) {
      memcpy(to->rc_override, from->rc_override, sizeof(RcOverride) * static_cast<size_t>(from->rc_override_count));
      to->rc_override_count = from->rc_override_count;
    }
  }
  if (from->subtitle_header && from->subtitle_header_size > 0) {
    to->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(from->subtitle_header_size) + 1));
    if (to->subtitle_header) {
      memcpy(to->subtitle_header, from->subtitle_header, static_cast<size_t>(from->subtitle_header_size));
      to->subtitle_header_size = from->subtitle_header_size;
    }
  }
}

}  // namespace

int TTranscoder::UpdateJoinMode() {
  if (!FJoinMode) RaiseException("UpdateJoinMode needs join mode");
  Fnb_output_streams_join = static_cast<int32_t>(Foutput_files[0].ctx->nb_streams);
  for (int i = 1; i < Fnb_input_files(); ++i) {
    if (join_output_file(i) >= 0) continue;
    // The output goes completely: file, container, records.
    const std::string message = FLastErrMsg;
    Foutput_streams.clear();
    Foutput_files.clear();  // the last holder of the container closes (and removes) its empty file
    reset_options(optctx, 0, false);
    FJoinMode = false;
    Fnb_output_streams_join = 0;
    FLastErrMsg = message;
    return -1;
  }
  int64_t total = 0;
  for (const TInputFile& f : Finput_files)
    if (f.ctx->duration != AV_NOPTS_VALUE && f.ctx->duration > 0) total += f.ctx->duration;
  FOutputDuration = total > 0 ? total : -1;
  reset_options(optctx, 0, false);
  return 0;
}

void TTranscoder::ReopenEncoders() {
  const size_t s = static_cast<size_t>(Fnb_output_streams_join);
  for (size_t i = 0; i < s && i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (!ost->encoding_needed) continue;
    if (!ost->enc || !ost->enc_ctx) RaiseException("ReopenEncoders: the stream has no encoder");
    // A drained encoder stays at its end: a new context, built like the first one.
    std::shared_ptr<AVCodecContext> fresh = NewCodecContext(ost->enc);
    if (!fresh) RaiseException("Could not alloc stream.");
    CopyEncoderSettings(fresh.get(), ost->enc_ctx.get());
    RemoveCodecList(FEncoderList, ost);
    fresh->codec_id = ost->codec_id_join != AV_CODEC_ID_NONE ? ost->codec_id_join : ost->enc->id;
    if (ost->st->sample_aspect_ratio.num > 0)
      fresh->sample_aspect_ratio = ff::av_d2q(av_q2d(ost->st->sample_aspect_ratio), 255);
    AVDictionary* opts = nullptr;
    ff::av_dict_copy(&opts, ost->opts_join ? ost->opts_join.get() : ost->opts.get(), 0);
    if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
    const int ret = ff::avcodec_open2(fresh.get(), ost->enc, &opts);
    ff::av_dict_free(&opts);
    if (ret < 0)
      RaiseException(Format("Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect "
                            "parameters such as bit_rate, rate, width or height. Please check error log "
                            "message(reported by FFLogger) to find out more detail information.",
                            ost->file_index, ost->index, AVMediaTypeCaption(fresh->codec_type)));
    // Every set writes through the new encoder.
    for (size_t k = i; k < Foutput_streams.size(); k += s) Foutput_streams[k]->enc_ctx = fresh;
    AddCodecList(FEncoderList, ost);
  }
}

void TTranscoder::JoinNextInput(int j) {
  const size_t s = static_cast<size_t>(Fnb_output_streams_join);
  // 1. The decoders of the finished input give up what they hold.
  const TInputFile& f = Finput_files[static_cast<size_t>(j)];
  for (int k = 0; k < f.nb_streams; ++k) {
    const int ist_index = f.ist_index + k;
    TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
    if (!ist->decoding_needed || ist->decoder_flushed == 1 || !ist->dec_ctx) continue;
    output_packet(ist, ist_index, nullptr);
    ff::avcodec_flush_buffers(ist->dec_ctx.get());
    ist->decoder_flushed = 1;
  }
  // 2. Its set drains the shared encoders into the output.
  flush_encoders((static_cast<size_t>(j) + 1) * s);
  // 3, 4. The encoders start afresh for the next set.
  ReopenEncoders();
  // 5. The next set continues the clocks.
  for (size_t k = (static_cast<size_t>(j) + 1) * s; k < Foutput_streams.size(); ++k) {
    TOutputStream* to = Foutput_streams[k].get();
    const TOutputStream* from = Foutput_streams[k - s].get();
    to->sync_opts = from->sync_opts;
    to->frame_number = from->frame_number.load();
    to->last_pts = from->last_pts;
    to->last_dts = from->last_dts;
    to->out_end = from->out_end.load();
    if (to->sync_ist && from->sync_ist) to->sync_ist->pts = from->sync_ist->pts;
  }
  // 6. The next input starts where this set ended.
  double t = 0;
  for (size_t k = static_cast<size_t>(j) * s; k < (static_cast<size_t>(j) + 1) * s; ++k) {
    TOutputStream* ost = Foutput_streams[k].get();
    const int64_t end = OutputTime(ost);
    if (end != AV_NOPTS_VALUE) t = std::max(t, static_cast<double>(end) / AV_TIME_BASE);
    ost->not_show_fps = 1;
  }
  Finput_files[static_cast<size_t>(j) + 1].ts_offset += llround(1000000.0 * t);
}

}  // namespace vx
