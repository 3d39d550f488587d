// The clocks of the packets read: the input's offset, jumps of a container's clock, and each
// stream's decoding clock.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "transcoder.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};

// How far a packet's decoding time may fall behind the previous packet's before it counts as
// a jump of the container's clock (microseconds): packets of a stream come in decoding order,
// give or take a muxer's rounding.
constexpr int64_t CBackwardSlack = AV_TIME_BASE / 10;

}  // namespace

void TTranscoder::AdjustTimestamps(TInputFile& ifile, TInputStream* ist, AVPacket* pkt) {
  const AVRational tb = ist->st->time_base;
  // In a container whose clock may jump (program and transport streams) the input's start
  // counts from the streams the job uses, as the tool counts it: a file whose unused sound
  // starts before its pictures is timed from the pictures. Checked at the first packet of each
  // used stream while the offset is still the file's own start (no -ss, -itsoffset, -copyts).
  const AVFormatContext* ic = ifile.ctx.get();
  if (!ist->start_checked && ic->start_time != AV_NOPTS_VALUE && ist->st->pts_wrap_bits < 64 &&
      (ic->iformat->flags & AVFMT_TS_DISCONT) && ifile.ts_offset == -ic->start_time) {
    ist->start_checked = true;
    int64_t used_start = INT64_MAX;
    for (int i = 0; i < ifile.nb_streams; ++i) {
      const TInputStream* other = Finput_streams[static_cast<size_t>(ifile.ist_index + i)].get();
      const AVStream* st = other->st;
      if (other->discard || st->discard == AVDISCARD_ALL || st->start_time == AV_NOPTS_VALUE) continue;
      used_start = std::min(used_start, ff::av_rescale_q(st->start_time, st->time_base, CMicroseconds));
    }
    if (used_start != INT64_MAX && used_start > ic->start_time) {
      FFLogger()->Log(this, llVerbose, "Correcting start time by %lld",
                      static_cast<long long>(used_start - ic->start_time));
      ifile.ts_offset = -used_start;
    }
  }
  const int64_t offset = ff::av_rescale_q(ifile.ts_offset, CMicroseconds, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
  if (ist->ts_scale != 1.0) {
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = llround(pkt->pts * ist->ts_scale);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = llround(pkt->dts * ist->ts_scale);
  }
  // A looped input's later reads follow on from the earlier ones.
  if (ifile.loop_duration) {
    const int64_t moved = ff::av_rescale_q(ifile.loop_duration, ifile.loop_time_base, tb);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += moved;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += moved;
  }
  // The span of a read that is to be looped again.
  if (ifile.loop != 0 && pkt->pts != AV_NOPTS_VALUE) {
    ist->max_pts = std::max(ist->max_pts, pkt->pts);
    ist->min_pts = std::min(ist->min_pts, pkt->pts);
  }
  FollowOnOggSound(ifile, ist, pkt);
  if (pkt->dts == AV_NOPTS_VALUE || ist->next_dts == AV_NOPTS_VALUE || !(ifile.ctx->iformat->flags & AVFMT_TS_DISCONT))
    return;
  // A container whose clock may jump (a transport stream cut and joined, a clock that wraps):
  // a packet far from where the stream's next one was due, or clearly behind the one before,
  // starts a new stretch of the clock, which is moved to go on where the stream was.
  const int64_t pkt_dts = ff::av_rescale_q(pkt->dts, tb, CMicroseconds);
  const int64_t delta = pkt_dts - ist->next_dts;
  const int64_t threshold = static_cast<int64_t>(Fdts_delta_threshold * 1000000.0);
  if (!Fcopy_ts &&
      (delta < -threshold || (delta > threshold && ist->st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) ||
       pkt_dts + CBackwardSlack < ist->dts)) {
    ifile.ts_offset -= delta;
    FFLogger()->Log(this, llDebug, "timestamp discontinuity %d, new offset= %d", delta, ifile.ts_offset);
    const int64_t d = ff::av_rescale_q(delta, CMicroseconds, tb);
    pkt->dts -= d;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
  }
}

void TTranscoder::AdvanceDecodingClock(TInputStream* ist, const AVPacket* pkt) {
  const AVRational tb = ist->st->time_base;
  if (pkt->pts != AV_NOPTS_VALUE) {
    const int64_t end = ff::av_rescale_q(pkt->pts + std::max<int64_t>(0, pkt->duration), tb, CMicroseconds);
    if (ist->shown_end == AV_NOPTS_VALUE || end > ist->shown_end) ist->shown_end = end;
  }
  if (pkt->dts != AV_NOPTS_VALUE)
    ist->dts = ist->next_dts = ff::av_rescale_q(pkt->dts, tb, CMicroseconds);
  else if (ist->next_dts == AV_NOPTS_VALUE)
    return;
  else
    ist->dts = ist->next_dts;
  const AVCodecParameters* par = ist->st->codecpar;
  if (pkt->duration > 0) {
    ist->next_dts += ff::av_rescale_q(pkt->duration, tb, CMicroseconds);
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0) {
    ist->next_dts += static_cast<int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
  } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVRational fr = ist->st->avg_frame_rate.num > 0 ? ist->st->avg_frame_rate : ist->st->r_frame_rate;
    if (fr.num > 0 && fr.den > 0) ist->next_dts += static_cast<int64_t>(AV_TIME_BASE) * fr.den / fr.num;
  }
}

bool TTranscoder::DropEmptySound(TInputStream* ist, const AVPacket* pkt) {
  if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || pkt->size > 0) return false;
  ist->after_empty = true;
  return true;
}

void TTranscoder::FollowOnOggSound(const TInputFile& ifile, TInputStream* ist, AVPacket* pkt) {
  if (!ifile.ogg || ist->st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return;
  const int64_t own = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
  if (own == AV_NOPTS_VALUE) return;
  // A page's packets are timed back from the page's end, and the reader counts each empty
  // packet as long as the packet before: the packets ahead of a run of empty ones come early
  // by the run's time, those after it are right. The early ones follow on from the sound
  // before instead of stepping back (which would read as a jump of the clock and move the
  // whole input late); a step back to where the stream began is a new link of a chained file.
  if (ist->after_empty) ist->early_by = 0;
  ist->after_empty = false;
  const int64_t slack = ff::av_rescale_q(CBackwardSlack, CMicroseconds, ist->st->time_base);
  if (ist->early_by == 0 && ist->sound_end != AV_NOPTS_VALUE && own + slack < ist->sound_end &&
      std::llabs(own - ist->sound_start) > slack) {
    ist->early_by = ist->sound_end - own;
    FFLogger()->Log(this, llDebug, "stream %d: packets before empty ones moved on by %lld ticks", ist->st->index,
                    static_cast<long long>(ist->early_by));
  }
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += ist->early_by;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += ist->early_by;
  if (ist->sound_start == AV_NOPTS_VALUE) ist->sound_start = own;
  ist->sound_end = pkt->duration > 0 ? own + ist->early_by + pkt->duration : AV_NOPTS_VALUE;
}

}  // namespace vx
