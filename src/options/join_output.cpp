// Join mode's further output records: each later input writes into output file 0's container
// through copies of its streams.
#include "ffutils.h"
#include "job_files.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// A copy of a set-0 stream for a later input: the same container stream, limits and settings,
// the encoder shared, no source yet. Work state (graph, fifo, resampler) is the copy's own;
// the bitstream filters and the pass-1 file stay with the master.
std::unique_ptr<TOutputStream> CopyForJoin(TOutputStream& m, int file_index) {
  auto c = std::make_unique<TOutputStream>();
  c->file_index = file_index;
  c->index = m.index;
  c->source_index = -1;
  c->st = m.st;
  c->encoding_needed = m.encoding_needed;
  c->frame_number = m.frame_number.load();
  c->sync_opts = m.sync_opts;
  c->bitstream_filter_names = m.bitstream_filter_names;
  c->enc = m.enc;
  c->enc_ctx = m.enc_ctx;
  c->max_frames = m.max_frames;
  c->frame_rate = m.frame_rate;
  c->force_fps = m.force_fps;
  c->top_field_first = m.top_field_first;
  c->frame_aspect_ratio = m.frame_aspect_ratio;
  c->forced_kf_pts = m.forced_kf_pts;
  c->forced_kf_index = m.forced_kf_index;
  for (int i = 0; i < 16; ++i) c->audio_channels_map[i] = m.audio_channels_map[i];
  c->audio_channels_mapped = m.audio_channels_mapped;
  c->rematrix_volume = m.rematrix_volume;
  c->avfilter = m.avfilter;
  c->sws_flags = m.sws_flags;
  if (m.opts) {
    AVDictionary* d = nullptr;
    ff::av_dict_copy(&d, m.opts.get(), 0);
    c->opts.reset(d);
  }
  c->stream_copy = m.stream_copy;
  c->attachment_filename = m.attachment_filename;
  c->copy_initial_nonkeyframes = m.copy_initial_nonkeyframes;
  c->join_master = &m;
  return c;
}

}  // namespace

TOutputStream* TJobFiles::FindOutputStream(size_t first, AVMediaType type) {
  for (size_t i = first; i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (ost->source_index < 0 && ost->st->codecpar->codec_type == type && ost->attachment_filename.empty())
      return ost;
  }
  return nullptr;
}

int TJobFiles::join_output_file(int file_index) {
  TOptionsContext& o = optctx;
  const TOutputFile& of0 = Foutput_files[0];
  AVFormatContext* oc = of0.ctx.get();
  const int new_index = Fnb_output_files();
  const size_t first = Foutput_streams.size();
  for (int i = 0; i < static_cast<int>(oc->nb_streams); ++i)
    Foutput_streams.push_back(CopyForJoin(*Foutput_streams[static_cast<size_t>(of0.ost_index + i)], new_index));

  // Attachments have no source; every copy of one is complete as it is.
  for (size_t i = first; i < Foutput_streams.size(); ++i)
    if (!Foutput_streams[i]->attachment_filename.empty()) Foutput_streams[i]->source_index = -2;

  auto give = [&](int ist_index, TInputStream* sync) -> bool {
    TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
    TOutputStream* ost = FindOutputStream(first, ist->st->codecpar->codec_type);
    if (!ost) return false;
    ost->source_index = ist_index;
    ost->sync_ist = sync ? sync : ist;
    ist->discard = 0;
    return true;
  };
  const TInputFile& f = Finput_files[static_cast<size_t>(file_index)];
  if (o.stream_maps.empty()) {
    ChooseStreams(o, oc, f.ist_index, f.ist_index + f.nb_streams, [&](int i) { give(i, nullptr); });
  } else {
    for (const TStreamMap& map : o.stream_maps) {
      if (map.disabled || map.file_index != file_index) continue;
      const int ist_index = f.ist_index + map.stream_index;
      const AVMediaType type = Finput_streams[static_cast<size_t>(ist_index)]->st->codecpar->codec_type;
      if ((type == AVMEDIA_TYPE_VIDEO && o.video_disable) || (type == AVMEDIA_TYPE_AUDIO && o.audio_disable) ||
          (type == AVMEDIA_TYPE_SUBTITLE && o.subtitle_disable) || (type == AVMEDIA_TYPE_DATA && o.data_disable))
        continue;
      if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE &&
          type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_ATTACHMENT) {
        FLastErrMsg = Format("Cannot map stream #%d:%d - unsupported type.", map.file_index, map.stream_index);
        return -1;
      }
      const int sync_index =
          Finput_files[static_cast<size_t>(map.sync_file_index)].ist_index + map.sync_stream_index;
      give(ist_index, Finput_streams[static_cast<size_t>(sync_index)].get());
    }
  }
  for (size_t i = first; i < Foutput_streams.size(); ++i) {
    if (Foutput_streams[i]->source_index == -2) Foutput_streams[i]->source_index = -1;
    else if (Foutput_streams[i]->source_index < 0) {
      FLastErrMsg = "Cannot join files with diffrent steams state";
      return -1;
    }
  }
  // The record writes into the first one's container; the header options stay with that one.
  TOutputFile record;
  record.ctx = of0.ctx;
  record.ost_index = static_cast<int32_t>(first);
  record.recording_time = of0.recording_time;
  record.start_time = of0.start_time;
  record.limit_filesize = of0.limit_filesize;
  Foutput_files.push_back(std::move(record));
  return new_index;
}

}  // namespace vx
