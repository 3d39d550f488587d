// The muxer's side of a job: a stream's packets through its bitstream filters, timestamps
// the muxer accepts, the interleaved write shared by the job thread and the encoder stages,
// and the files' trailers.
#include <algorithm>

#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {

void TTranscoder::write_frame(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost) {
  const bool encoded_video = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ost->enc_ctx;
  if (!encoded_video) {
    if (ost->frame_number >= ost->max_frames) return;
    ost->frame_number++;
  }
  FilterAndWrite(s, pkt, ost, 0);
}

void TTranscoder::FilterAndWrite(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost, size_t first) {
  if (first >= (ost->join_master ? ost->join_master : ost)->bitstream_filters.size()) {
    WriteToMuxer(s, pkt, ost);
    return;
  }
  // A filter may give zero, one or several packets for one; nullptr drains it.
  AVBSFContext* bsf = (ost->join_master ? ost->join_master : ost)->bitstream_filters[first].get();
  int ret = ff::av_bsf_send_packet(bsf, pkt);
  while (ret >= 0) {
    TPacketPtr out = AllocPacket();
    ret = ff::av_bsf_receive_packet(bsf, out.get());
    if (ret >= 0) FilterAndWrite(s, out.get(), ost, first + 1);
  }
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
    const std::string msg =
        print_error(Format("Failed to open bitstream filter %s for stream %d with codec %s",
                           ost->bitstream_filter_names[first], ost->index,
                           ost->enc ? ost->enc->name : "copy"),
                    ret);
    if (Fexit_on_error) RaiseException(msg);
    FFLogger()->Log(this, llError, msg);
  }
}

void TTranscoder::WriteToMuxer(AVFormatContext* s, AVPacket* pkt, TOutputStream* ost) {
  // Packets arrive in the time base of their stage; the muxer wants its stream's.
  const TOutputStream* chain = ost->join_master ? ost->join_master : ost;
  // A copied packet says its own time base (its times may have been moved to the muxer's).
  const AVRational from = !chain->bitstream_filters.empty() ? chain->bitstream_filters.back()->time_base_out
                          : ost->stream_copy && pkt->time_base.num > 0 ? pkt->time_base
                                                                         : ost->packet_time_base;
  ff::av_packet_rescale_ts(pkt, from, ost->st->time_base);
  pkt->stream_index = ost->index;
  if (FJoinMode && ost->encoding_needed && pkt->pts != AV_NOPTS_VALUE) {
    // Across the joints the encoders start afresh: times keep increasing all the same.
    if (ost->last_pts != AV_NOPTS_VALUE && pkt->pts <= ost->last_pts) pkt->pts = ost->last_pts + 1;
    ost->last_pts = pkt->pts;
    if (pkt->dts != AV_NOPTS_VALUE) {
      if (ost->last_dts != AV_NOPTS_VALUE && pkt->dts <= ost->last_dts) pkt->dts = ost->last_dts + 1;
      if (pkt->dts > pkt->pts) pkt->pts = ost->last_pts = pkt->dts;
      ost->last_dts = pkt->dts;
    }
  }
  if (ost->stream_copy && pkt->dts != AV_NOPTS_VALUE) {
    // Decoding times of a copied stream increase: strictly across the joints of our own
    // joined parts, else as the container asks (Matroska takes two packets at the same
    // millisecond, as where the parts of a concat list overlap by less than one).
    const int64_t step = !FJoinMode && (s->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1;
    if (ost->last_dts != AV_NOPTS_VALUE && pkt->dts < ost->last_dts + step) pkt->dts = ost->last_dts + step;
    if (pkt->pts == AV_NOPTS_VALUE || pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    ost->last_dts = pkt->dts;
  } else if (!FJoinMode && pkt->dts != AV_NOPTS_VALUE && !(s->oformat->flags & AVFMT_NOTIMESTAMPS)) {
    // An encoder follows its pictures' and samples' times, and a damaged source's may run
    // backwards: the muxer refuses such a packet, so it is moved to the first time taken.
    const int64_t first = ost->last_dts == AV_NOPTS_VALUE
                              ? INT64_MIN
                              : ost->last_dts + ((s->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
    if (pkt->dts < first) {
      FFLogger()->Log(this, llWarning, "Non-monotonous DTS in output stream %d:%d; previous: %lld, current: %lld; changing to %lld",
                      ost->file_index, ost->index, static_cast<long long>(ost->last_dts),
                      static_cast<long long>(pkt->dts), static_cast<long long>(first));
      if (pkt->pts != AV_NOPTS_VALUE && pkt->pts >= pkt->dts) pkt->pts = std::max(pkt->pts, first);
      pkt->dts = first;
    }
    ost->last_dts = pkt->dts;
  }
  const int64_t end = (pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts) + (pkt->duration > 0 ? pkt->duration : 0);
  if (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE)
    if (ost->out_end == AV_NOPTS_VALUE || end > ost->out_end) ost->out_end = end;
  int ret;
  {
    std::lock_guard guard(FMuxLock);  // the encoder stages share the file's muxer
    ArmWrite();
    ret = ff::av_interleaved_write_frame(s, pkt);
  }
  if (ret < 0) RaiseException(print_error("av_interleaved_write_frame()", ret));
}

void TTranscoder::FlushBitstreamFilters() {
  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    AVFormatContext* s = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
    for (size_t k = 0; k < ost->bitstream_filters.size(); ++k) FilterAndWrite(s, nullptr, ost, k);
  }
}

void TTranscoder::WriteTrailers() {
  for (int i = 0; i < Fnb_output_files(); ++i) {
    ArmWrite();
    const int ret = ff::av_write_trailer(Foutput_files[static_cast<size_t>(i)].ctx.get());
    if (ret < 0) RaiseException(print_error("av_write_trailer()", ret));
    if (FJoinMode) break;
  }
}

}  // namespace vx
