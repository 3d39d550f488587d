// The progress line, the final summary, the stream mapping and the session description.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Appends C-formatted text to a line of at most 1024 characters.
template <class... A>
void Append(std::string& line, const char* fmt, A... args) {
  // With no arguments the text is appended as it stands, so a '%' in it is never read as a format
  // directive.
  if constexpr (sizeof...(A) == 0) {
    line.append(fmt);  // plain text: nothing to format
  } else {
    char buf[1024];
    const int n = snprintf(buf, sizeof(buf), fmt, args...);
    if (n <= 0) return;
    // snprintf returns the length it would have written, so a 1500-character result is clamped to
    // the 1023 characters actually in buf.
    line.append(buf, static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1);
  }
  // The whole line is kept to 1023 characters, however many pieces were appended.
  if (line.size() > 1023) line.resize(1023);
}

}  // namespace

void TTranscoder::print_report(int64_t cur_time, int64_t timer_start, bool is_last_report,
                                 int file_index) {
  // Nothing to do unless stats are printed, this is the final report, or a progress callback wants
  // the figures.
  if (!Fprint_stats && !is_last_report && !OnProgress) return;
  int frame_number = -1, fps = -1;
  float q = -1;
  int64_t pts = INT64_MAX;

  int64_t total_size = 0;
  if (!Foutput_files.empty()) {
    AVIOContext* pb = Foutput_files[0].ctx->pb;
    // The size is read under the muxer's lock so it does not race with an encoder stage's write.
    // avio_size falls back to the current position, and then to 0, when it gives a negative
    // result.
    std::lock_guard guard(FMuxLock);  // an encoder stage may be writing the file
    if (pb) {
      total_size = ff::avio_size(pb);
      if (total_size < 0) total_size = ff::avio_tell(pb);
      if (total_size < 0) total_size = 0;
    }
  }

  size_t first = 0, count = Foutput_streams.size();
  // In join mode only one set of streams is reported: set file_index, or the last input's set.
  // With 2 streams per set and file_index 1, that is streams 2 and 3.
  if (FJoinMode && Fnb_output_streams_join > 0) {
    const int set = file_index >= 0 ? file_index : Fnb_input_files() - 1;
    first = static_cast<size_t>(set) * static_cast<size_t>(Fnb_output_streams_join);
    count = static_cast<size_t>(Fnb_output_streams_join);
  }

  std::string line;
  bool vid = false;
  for (size_t i = first; i < first + count && i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    // The quality is shown as a quantizer, last_quality / FF_QP2LAMBDA. It is -1 for copied
    // streams and for streams with no quality yet.
    q = (ost->stream_copy || ost->last_quality < 0) ? -1.0f : ost->last_quality / static_cast<float>(FF_QP2LAMBDA);
    const bool is_video = ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // Once one video stream has given the frame and fps fields, later video streams add only their
    // q.
    if (vid && is_video) Append(line, "q=%2.1f ", q);
    if (!vid && is_video && !ost->not_show_fps) {
      // A video stream with no frames yet is skipped entirely, so its output time is not counted
      // in pts either.
      if (ost->frame_number < 1) continue;
      const double t = (cur_time - timer_start) / 1000000.0;
      frame_number = ost->frame_number;
      // Frames per second are rounded to the nearest integer and stay 0 during the first second:
      // 250 frames in 10 s gives 25.
      fps = t > 1 ? static_cast<int>(frame_number / t + 0.5) : 0;
      Append(line, "frame=%5d fps=%3d q=%3.1f ", frame_number, fps, q);
      if (is_last_report) Append(line, "L");
      if (Fqp_hist) {
        const int qp = static_cast<int>(lrintf(q));
        if (qp >= 0 && qp < 52) Fqp_histogram[qp]++;
        // Each of the first 32 histogram bins prints as one hex digit, round(log2(count+1)). A
        // count of 15 prints 4.
        for (int j = 0; j < 32; ++j)
          Append(line, "%X", static_cast<int>(lrint(log2(Fqp_histogram[j] + 1))));
      }
      vid = true;
    }
    const int64_t t = OutputTime(ost);
    // pts becomes the smallest output time, in microseconds, among the streams shown. It stays
    // INT64_MAX when none has one.
    if (t != AV_NOPTS_VALUE && t < pts) pts = t;
  }

  const int64_t secs = pts / 1000000;
  const int64_t us = pts % 1000000;
  // Bytes times 8 over milliseconds gives kbit/s: 1,000,000 bytes at 8,000,000 µs is 8,000,000 /
  // 8000 = 1000.
  const double bitrate = pts ? total_size * 8 / (pts / 1000.0) : 0;
  Append(line, "size=%8.0fkB time=%02d:%02d:%02d.%02d bitrate=%6.1fkbits/s", total_size / 1024.0,
         static_cast<int>(secs / 3600), static_cast<int>((secs / 60) % 60), static_cast<int>(secs % 60),
         static_cast<int>(us * 100 / 1000000), bitrate);
  if (Fnb_frames_dup || Fnb_frames_drop) {
    Append(line, " dup=%d drop=%d", Fnb_frames_dup, Fnb_frames_drop);
    // With a callback, the first line that carries dup or drop counts is logged once.
    if (FShowDupOrDrop && OnProgress) {
      FShowDupOrDrop = false;
      FFLogger()->Log(this, llInfo, line);
    }
  }
  if (OnProgress)
    OnProgress(Self(), file_index, frame_number, fps, q, static_cast<float>(bitrate), total_size, pts,
               ExpectedDuration(pts, is_last_report));
  else if (Fprint_stats)
    FFLogger()->Log(this, llInfo, line);

  if (is_last_report) {
    // The overhead compares the file's size with the payload bytes counted: 1050 kB against 1000
    // kB is 5%.
    const int64_t raw = Fvideo_size + Faudio_size + Fextra_size;
    if (raw)
      FFLogger()->Log(this, llInfo,
                      "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                      Fvideo_size / 1024.0, Faudio_size / 1024.0, Fextra_size / 1024.0,
                      100.0 * (total_size - raw) / raw);
    else
      FFLogger()->Log(this, llWarning,
                      "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)");
  }
}

int64_t TTranscoder::ExpectedDuration(int64_t reached, bool is_last_report) const {
  // INT64_MAX is print_report's value for no stream time, so it does not count as progress.
  const bool timed = reached != AV_NOPTS_VALUE && reached != INT64_MAX && reached > 0;
  // A job that ran to its end has converted all there was.
  if (is_last_report && timed && !Broken()) return reached;
  int64_t total = FOutputDuration;
  // An output duration that differs from the input's comes from a limit, and that limit is the
  // expected length.
  const bool limited = total > 0 && total != FInputDuration;  // -t: the length is the limit's
  if (limited || !timed) return total;
  // The container's length is missing, or already passed (a wrong one): the part of the file
  // read so far tells the rest.
  if (total <= 0 || reached > total) {
    // The estimate scales the time reached by the file size over the bytes read: 60 s after 25 MB
    // of 100 MB gives 240 s. If it fails while a length is known, the time reached is used
    // instead.
    const int64_t estimate = EstimateFromBytesRead(reached);
    if (estimate > 0) total = std::max(estimate, reached);
    else if (total > 0) total = reached;
  }
  return total;
}

int64_t TTranscoder::EstimateFromBytesRead(int64_t reached) const {
  // Only a single, seekable input outside join mode gives a meaningful ratio of bytes read.
  if (FJoinMode || Finput_files.size() != 1) return -1;
  AVIOContext* pb = Finput_files[0].ctx ? Finput_files[0].ctx->pb : nullptr;
  if (!pb || (pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) return -1;
  const int64_t size = ff::avio_size(pb);
  const int64_t read = ff::avio_tell(pb);
  if (size <= 0 || read <= 0) return -1;
  return static_cast<int64_t>(static_cast<double>(reached) * static_cast<double>(size) / static_cast<double>(read));
}

void TTranscoder::DumpInformation() {
  for (int i = 0; i < Fnb_output_files(); ++i) {
    AVFormatContext* oc = Foutput_files[static_cast<size_t>(i)].ctx.get();
    ff::av_dump_format(oc, i, oc->url, 1);
    // In join mode only the first output file is described, and every stream's mapping names file
    // 0.
    if (FJoinMode) break;
  }
  FFLogger()->Log(this, llInfo, "Stream mapping:");
  for (auto& owned : Foutput_streams) {
    const TOutputStream* ost = owned.get();
    const int out_file = FJoinMode ? 0 : ost->file_index;
    if (!ost->attachment_filename.empty()) {
      FFLogger()->Log(this, llInfo, "  File %s -> Stream #%d:%d", ost->attachment_filename, out_file,
                      ost->index);
      continue;
    }
    const TInputStream* ist = Finput_streams[static_cast<size_t>(ost->source_index)].get();
    std::string line = Format("  Stream #%d:%d -> #%d:%d", ist->file_index, ist->st->index, out_file,
                              ost->index);
    if (ost->audio_channels_mapped) {
      line += " [ch:";
      for (int j = 0; j < ost->audio_channels_mapped; ++j)
        line += ost->audio_channels_map[j] == -1 ? std::string(" M") : Format(" %d", ost->audio_channels_map[j]);
      line += "]";
    }
    if (ost->sync_ist && ost->sync_ist != ist)
      line += Format(" [sync #%d:%d]", ost->sync_ist->file_index, ost->sync_ist->st->index);
    if (ost->stream_copy)
      line += " (copy)";
    else
      line += Format(" (%s -> %s)", ist->avdec ? ist->avdec->name : "?", ost->enc ? ost->enc->name : "?");
    line += Format(" (%s)", AVMediaTypeCaption(ost->st->codecpar->codec_type));
    FFLogger()->Log(this, llInfo, line);
  }
}

void TTranscoder::print_sdp() {
  std::vector<AVFormatContext*> avc;
  for (const TOutputFile& of : Foutput_files) avc.push_back(of.ctx.get());
  char sdp[2048] = {0};
  // The description is written into a fixed buffer of 2048 bytes.
  ff::av_sdp_create(avc.data(), static_cast<int>(avc.size()), sdp, sizeof(sdp));
  std::string text = sdp;
  const char* blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  const size_t e = text.find_last_not_of(blanks);
  // Leading and trailing blanks are trimmed, and an all-blank description becomes empty.
  text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
  FFLogger()->Log(this, llInfo, "SDP:\r\n" + text);
}

}  // namespace vx
