// The video path: the per-stream filters, deinterlacing and frame hooks on decoded
// pictures, the frame-rate decisions, encoding and the video statistics file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

// Whether `slot` (in `tb`) lies at or after `limit` microseconds, compared exactly.
bool SlotAtOrAfter(int64_t slot, AVRational tb, int64_t limit) {
  return static_cast<__int128>(slot) * tb.num * AV_TIME_BASE >= static_cast<__int128>(limit) * tb.den;
}

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};

// A picture of the holder's own with the size and format of `like`, its buffer writable: a
// buffer that someone else still refers to is replaced (make_writable), never written.
AVFrame* WritablePictureLike(TFramePtr& holder, const AVFrame* like) {
  if (!holder) holder.reset(ff::av_frame_alloc());
  AVFrame* p = holder.get();
  if (!p) return nullptr;
  if (p->width != like->width || p->height != like->height || p->format != like->format) ff::av_frame_unref(p);
  if (!p->buf[0]) {
    p->width = like->width;
    p->height = like->height;
    p->format = like->format;
    return ff::av_frame_get_buffer(p, 0) >= 0 ? p : nullptr;
  }
  return ff::av_frame_make_writable(p) >= 0 ? p : nullptr;
}

// The picture type and quality statistics the encoder attached to a packet.
void TakePacketStats(TOutputStream* ost, const AVPacket* pkt) {
  size_t size = 0;
  const uint8_t* sd = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!sd || size < 5) return;
  ost->last_quality = static_cast<int32_t>(sd[0] | sd[1] << 8 | sd[2] << 16 | static_cast<uint32_t>(sd[3]) << 24);
  ost->last_pict_type = sd[4];
  ost->last_error_count = size >= 6 ? sd[5] : 0;
  for (int i = 0; i < ost->last_error_count && i < 4 && 8 + 8 * (i + 1) <= static_cast<int>(size); ++i) {
    uint64_t e = 0;
    for (int b = 7; b >= 0; --b) e = e << 8 | sd[8 + 8 * i + b];
    ost->last_error[i] = e;
  }
}

}  // namespace

// The filters that turn a picture shown turned (a display rotation, maybe mirrored) upright,
// as the tool chooses them; none with -noautorotate, for a picture shown as it is stored, or
// for a turn that is no multiple of a quarter (left to the display rotation).
std::vector<std::pair<std::string, std::string>> TTranscoder::UprightFilters(const TInputStream* ist) {
  std::vector<std::pair<std::string, std::string>> filters;
  if (!ist->autorotate) return filters;
  const int32_t* m =
      reinterpret_cast<const int32_t*>(ff::av_stream_get_side_data(ist->st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!m) return filters;
  double theta = -std::round(ff::av_display_rotation_get(m));
  if (std::isnan(theta)) return filters;
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1.0) {
    filters.emplace_back("transpose", m[3] > 0 ? "cclock_flip" : "clock");
  } else if (std::fabs(theta - 180) < 1.0) {
    if (m[0] < 0) filters.emplace_back("hflip", "");
    if (m[4] < 0) filters.emplace_back("vflip", "");
  } else if (std::fabs(theta - 270) < 1.0) {
    filters.emplace_back("transpose", m[3] < 0 ? "clock_flip" : "cclock");
  } else if (std::fabs(theta) < 1.0 && m[4] < 0) {
    filters.emplace_back("vflip", "");
  }
  return filters;
}

int TTranscoder::configure_video_filters(TInputStream* ist, TOutputStream* ost) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecParameters* dpar = ist->st->codecpar;
  TVideoFilterPipeline::TSource src;
  src.width = dpar->width;
  src.height = dpar->height;
  src.pix_fmt = static_cast<AVPixelFormat>(dpar->format);
  src.sar = ist->st->sample_aspect_ratio.num ? ist->st->sample_aspect_ratio : dpar->sample_aspect_ratio;
  if (src.sar.num <= 0 || src.sar.den <= 0) src.sar = AVRational{0, 1};
  src.frame_rate = ist->st->r_frame_rate;
  if (src.frame_rate.num <= 0 || src.frame_rate.den <= 0) src.frame_rate = AVRational{0, 1};
  if (ist->st->time_base.num > 0 && ist->st->time_base.den > 0) src.time_base = ist->st->time_base;
  if (ist->framerate.num > 0 && ist->framerate.den > 0) {  // -r before the input
    src.time_base = av_inv_q(ist->framerate);
    src.frame_rate = ist->framerate;
  }
  src.upright = UprightFilters(ist);
  // Turned a quarter, the picture's size (when -s did not give one) is the one shown.
  if (src.TurnsQuarter() && !ost->size_given && enc->width == dpar->width && enc->height == dpar->height)
    std::swap(enc->width, enc->height);
  ost->filters = std::make_unique<TVideoFilterPipeline>();
  if (!Fvaapi_device.empty()) {
    if (!FHwDevice) {
      AVBufferRef* device = nullptr;
      const int ret = ff::av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, Fvaapi_device.c_str(), nullptr, 0);
      if (ret < 0) {
        FLastErrMsg = print_error(Format("Could not open the graphics card %s", Fvaapi_device), ret);
        return ret;
      }
      FHwDevice.reset(device);
    }
    ost->filters->SetHardwareDevice(FHwDevice.get());
  }
  // -s with -vf: the filters work on the source's pictures and their result is scaled to the size.
  ost->filters->SetScaleAfterFilters(ost->size_given);
  std::string error;
  // Without -pix_fmt, filters that change the pictures' format ("format=gray") lead the
  // choice: the encoder takes the format of its own it loses least of theirs in.
  const bool choose = !ost->pix_fmt_given && !ost->avfilter.empty() && Fvaapi_device.empty();
  const int ret = choose ? ost->filters->Configure(src, enc->width, enc->height, ost->sws_flags, ost->avfilter,
                                                   EncoderPixelFormats(enc, ost->enc), error)
                         : ost->filters->Configure(src, enc->width, enc->height, ost->sws_flags, ost->avfilter,
                                                   enc->pix_fmt, error);
  if (ret < 0) {
    if (!error.empty()) FLastErrMsg = error;
    return ret;
  }
  // Pictures that stay in the graphics card go to its encoder as they are.
  if (AVBufferRef* frames = ost->filters->HardwareFrames()) {
    ff::av_buffer_unref(&enc->hw_frames_ctx);
    enc->hw_frames_ctx = ff::av_buffer_ref(frames);
    if (!enc->hw_frames_ctx) return AVERROR(ENOMEM);
  }
  if (choose) enc->pix_fmt = ost->filters->PixelFormat();
  ost->user_filters = !ost->avfilter.empty();
  ost->avfilter.clear();
  enc->width = ost->filters->Width();
  enc->height = ost->filters->Height();
  if (ost->frame_aspect_ratio > 0 && enc->width > 0)
    enc->sample_aspect_ratio =
        ff::av_d2q(static_cast<double>(ost->frame_aspect_ratio) * enc->height / enc->width, 255);
  else
    enc->sample_aspect_ratio = ost->filters->SampleAspectRatio();
  ost->st->sample_aspect_ratio = enc->sample_aspect_ratio;
  return 0;
}

void TTranscoder::pre_process_video_frame(TInputStream* ist, AVFrame* frame) {
  ist->frame_number++;
  if (!Fdo_deinterlace && !Fusing_vhook && !OnInputFrameHook && !OnInputVideoHook) return;
  // A picture of our own: the decoder's may be shared, and the graph may keep the one we
  // push, so a buffer still in use is never written again.
  AVFrame* copy = WritablePictureLike(FInputPicture, frame);
  if (!copy) {
    FFLogger()->Log(this, llError, "hook buf malloc error in pre_process_video_frame().");
    return;
  }
  bool use_copy = true;
  if (Fdo_deinterlace) {
    if (!DeinterlaceFrame(copy, frame)) {
      FFLogger()->Log(this, llWarning, "Deinterlacing failed.");
      use_copy = false;
    }
  } else if (ff::av_frame_copy(copy, frame) < 0) {
    use_copy = false;
  }
  AVFrame* work = use_copy ? copy : frame;
  if (!use_copy && ff::av_frame_make_writable(frame) < 0) return;
  InputHooks(ist, work);
  if (use_copy) {
    // The decoded frame now refers to the worked picture, with its own properties.
    ff::av_frame_copy_props(copy, frame);
    ff::av_frame_unref(frame);
    ff::av_frame_ref(frame, copy);
  }
}

void TTranscoder::DrainVideoFilter(TInputStream* ist, int ist_index, TOutputStream* ost, bool flush) {
  if (flush && ost->filters->Push(nullptr, ist->next_pts) < 0) return;
  if (!ist->filtered_frame) {
    ist->filtered_frame.reset(ff::av_frame_alloc());
    if (!ist->filtered_frame) RaiseException("Could not allocate a frame");
  }
  AVFrame* filtered = ist->filtered_frame.get();
  AVFormatContext* oc = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
  const AVRational sink_tb = ost->filters->TimeBase();
  while (!Broken() || flush) {
    const int ret = ost->filters->Pull(filtered);
    if (ret == AVERROR_EOF && flush && !ost->end_repeated && !FJoinMode && !Broken()) {
      ost->end_repeated = true;
      int frame_size = 0;
      do_video_out(oc, ost, ist, nullptr, &frame_size, static_cast<float>(ost->enc_ctx->global_quality));
      if (!Fvstats_filename.empty() && frame_size) do_video_stats(oc, ost, frame_size);
    }
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) {
      FFLogger()->Log(this, llWarning, "AV Filter told us it has a frame available but failed to output one");
      break;
    }
    if (filtered->pts != AV_NOPTS_VALUE) ist->pts = ff::av_rescale_q(filtered->pts, sink_tb, CMicroseconds);
    if (flush && !check_output_constraints(ist, ist_index, ost)) {
      ff::av_frame_unref(filtered);
      continue;
    }
    AVCodecContext* enc = ost->enc_ctx.get();
    if (!ost->frame_aspect_ratio && filtered->sample_aspect_ratio.num > 0)
      ost->pending_sar = filtered->sample_aspect_ratio;
    float quality = static_cast<float>(enc->global_quality);
    if (Fsame_quant) {
      if (filtered->quality > 0) {
        quality = static_cast<float>(filtered->quality);
      } else if (!FSameQuantWarned) {
        FSameQuantWarned = true;
        FFLogger()->Log(this, llWarning,
                        "The decoder gives no picture quality; -sameq encodes at the stream's quality instead");
      }
    }
    int frame_size = 0;
    do_video_out(oc, ost, ist, filtered, &frame_size, quality);
    if (!Fvstats_filename.empty() && frame_size) do_video_stats(oc, ost, frame_size);
    ff::av_frame_unref(filtered);
  }
}

void TTranscoder::do_video_out(AVFormatContext* s, TOutputStream* ost, TInputStream* ist,
                                 AVFrame* in_picture, int* frame_size, float quality) {
  AVCodecContext* enc = ost->enc_ctx.get();
  *frame_size = 0;
  if (!in_picture) {
    RepeatLastPicture(s, ost, frame_size, quality);
    return;
  }
  const double enc_tb = av_q2d(enc->time_base);
  // How long the picture lasts, in encoder ticks: at the rate the filters deliver, at most
  // the output's rate; without a filter text, the decoded picture's own duration.
  double duration = 0;
  const AVRational filter_rate = ost->filters ? ost->filters->FrameRate() : AVRational{0, 1};
  if (filter_rate.num > 0 && filter_rate.den > 0) duration = 1.0 / (av_q2d(filter_rate) * enc_tb);
  if (ist->st->start_time != AV_NOPTS_VALUE && ist->first_dts != AV_NOPTS_VALUE && ost->frame_rate.num > 0 &&
      ost->frame_rate.den > 0)
    duration = std::min(duration, 1.0 / (av_q2d(ost->frame_rate) * enc_tb));
  if (!ost->user_filters && ist->picture_duration > 0) {
    const long own = lrint(static_cast<double>(ist->picture_duration) / AV_TIME_BASE / enc_tb);
    if (own > 0) duration = static_cast<double>(own);
  }
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  const TInputStream* sync = ost->sync_ist ? ost->sync_ist : ist;
  double sync_ipts = static_cast<double>(sync->pts - of.start_time) / AV_TIME_BASE / enc_tb;
  // A picture exactly on the boundary between two ticks counts as past it (as the ffmpeg tool
  // decides): the same pictures are kept or dropped when the rates divide evenly.
  if (sync_ipts > 0) sync_ipts += 1.0 / (1 << 17);

  int method = Fvideo_sync_method;
  // AVI keeps a frame rate but is written with pictures dropped, not duplicated.
  if (method == VSYNC_AUTO && s->oformat->name && strcmp(s->oformat->name, "avi") == 0)
    method = VSYNC_VFR;
  if (method == VSYNC_AUTO)
    method = (s->oformat->flags & AVFMT_VARIABLE_FPS)
                 ? ((s->oformat->flags & AVFMT_NOTIMESTAMPS) ? VSYNC_PASSTHROUGH : VSYNC_VFR)
                 : VSYNC_CFR;

  int64_t nb_frames = 1;
  int64_t nb_earlier = 0;  // of those, copies of the picture before (a gap before this one)
  if (method == VSYNC_PASSTHROUGH) {
    ost->sync_opts = llround(sync_ipts);
  } else {
    double vdelta = sync_ipts - static_cast<double>(ost->sync_opts) + duration;
    // A picture that starts a little before the next output slot but reaches into it takes
    // that slot.
    if (sync_ipts < static_cast<double>(ost->sync_opts) && vdelta > 0) {
      sync_ipts = static_cast<double>(ost->sync_opts);
      vdelta = duration;
    }
    if (vdelta < -1.1) {
      nb_frames = 0;
    } else if (method == VSYNC_VFR) {
      if (vdelta <= -0.6)
        nb_frames = 0;
      else if (vdelta > 0.6)
        ost->sync_opts = llround(sync_ipts);
    } else if (vdelta > 1.1) {
      nb_frames = llround(vdelta);
      // The slots that begin well before this picture's own time belong to the one before.
      const double gap = sync_ipts - static_cast<double>(ost->sync_opts);
      if (gap > 1.1) nb_earlier = std::min<int64_t>(llround(gap - 0.6), nb_frames);
    }
  }
  if (nb_frames == 0) {
    Fnb_frames_drop++;
    FShowDupOrDrop = true;
    FFLogger()->Log(this, llVerbose, "*** drop!");
  } else if (nb_frames > 1) {
    Fnb_frames_dup += static_cast<int32_t>(nb_frames - 1);
    FShowDupOrDrop = true;
    FFLogger()->Log(this, llVerbose, "*** %d dup!", nb_frames - 1);
  }
  std::copy_backward(ost->earlier_slots, ost->earlier_slots + 2, ost->earlier_slots + 3);
  ost->earlier_slots[0] = nb_earlier;
  nb_frames = std::min<int64_t>(nb_frames, ost->max_frames - ost->frame_number);
  if (!ost->last_picture) nb_earlier = 0;  // the first picture fills a gap before it itself
  if (nb_frames <= 0) return;

  // A gap before this picture is filled with the one before it, so that every picture stays
  // at its own time. The encoder keeps its own reference to what it was sent, so only the
  // properties change between copies.
  EncodeSlots(s, ost, in_picture, nb_frames, nb_earlier, frame_size, quality);
  if (!ost->last_picture) ost->last_picture = NewFrame();
  if (ost->last_picture) {
    ff::av_frame_unref(ost->last_picture.get());
    if (ff::av_frame_ref(ost->last_picture.get(), in_picture) < 0) ost->last_picture.reset();
  }
}

// The end of the pictures: the last one is repeated as often as the pictures before it
// were given the slots of gaps before them (the middle of the last three), up to the
// output's length.
void TTranscoder::RepeatLastPicture(AVFormatContext* s, TOutputStream* ost, int* frame_size, float quality) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const int64_t* h = ost->earlier_slots;
  int64_t n = std::max(std::min(h[0], h[1]), std::min(std::max(h[0], h[1]), h[2]));
  n = std::min<int64_t>(n, ost->max_frames - ost->frame_number);
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  if (of.recording_time != CNoLimit) {
    int64_t room = 0;
    while (room < n &&
           ff::av_rescale_q(ost->sync_opts + room, enc->time_base, AVRational{1, AV_TIME_BASE}) < of.recording_time)
      ++room;
    n = room;
  }
  if (n <= 0 || !ost->last_picture) return;
  EncodeSlots(s, ost, nullptr, n, n, frame_size, quality);
}

// Encodes `nb_frames` slots from ost->sync_opts on: the first `nb_earlier` with the picture
// before, the rest with `in_picture`.
void TTranscoder::EncodeSlots(AVFormatContext* s, TOutputStream* ost, AVFrame* in_picture, int64_t nb_frames,
                              int64_t nb_earlier, int* frame_size, float quality) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const TOutputFile& of = Foutput_files[static_cast<size_t>(ost->file_index)];
  for (int64_t i = 0; i < nb_frames && !Broken(); ++i) {
    // The output's length is counted in the encoder's own slots, as the tool counts it: a
    // picture whose slot starts at or after the end is not written (an end that falls between
    // two pictures, or after an output -ss that did).
    if (of.recording_time != CNoLimit && SlotAtOrAfter(ost->sync_opts, enc->time_base, of.recording_time)) {
      ost->is_past_recording_time = 1;
      return;
    }
    AVFrame* picture = i < nb_earlier ? ost->last_picture.get() : in_picture;
#ifdef AV_FRAME_FLAG_INTERLACED
    const bool interlaced = picture->flags & AV_FRAME_FLAG_INTERLACED;
    const bool tff_in = picture->flags & AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
    const bool interlaced = picture->interlaced_frame;
    const bool tff_in = picture->top_field_first;
#endif
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) {
      const bool tff = ost->top_field_first == -1 ? tff_in : ost->top_field_first != 0;
      ost->pending_field_order = tff ? AV_FIELD_TT : AV_FIELD_BB;
#ifdef AV_FRAME_FLAG_TOP_FIELD_FIRST
      if (tff) picture->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
      else picture->flags &= ~AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
      picture->top_field_first = tff;
#endif
    }
    (void)interlaced;
    picture->quality = static_cast<int>(lrintf(quality));
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->pts = ost->sync_opts;
    if (ost->forced_kf_index < static_cast<int32_t>(ost->forced_kf_pts.size()) &&
        picture->pts >= ost->forced_kf_pts[static_cast<size_t>(ost->forced_kf_index)]) {
      picture->pict_type = AV_PICTURE_TYPE_I;
      ost->forced_kf_index++;
    }
    AVFrame* to_encode = picture;
    const bool output_hooks = OnOutputVideoHook || OnOutputFrameHook;
    const bool post_hooks = PostHooks() != 0;
    if (output_hooks || post_hooks) {
      const int frame_number = ost->frame_number + 1;
      const int64_t pts = ff::av_rescale_q(ost->sync_opts, enc->time_base, AVRational{1, AV_TIME_BASE});
      bool ready = false;
      if (output_hooks) {
        // The hooks work on a picture of our own: the encoder may still hold the filtered
        // one (or an earlier copy), so a buffer in use is never written again.
        AVFrame* copy = OutputPictureFor(picture);
        if (copy) {
          ready = OutputVideoHooks(copy, frame_number, pts);
          to_encode = copy;
        }
      }
      if (post_hooks) DoPostHooks(to_encode, ready, frame_number, pts);
    }
    const int bytes = SubmitFrame(s, ost, to_encode);
    *frame_size += bytes;
    ost->sync_opts++;
    ost->frame_number++;
  }
}

AVFrame* TTranscoder::OutputPictureFor(const AVFrame* picture) {
  AVFrame* copy = WritablePictureLike(FOutputPicture, picture);
  if (!copy || ff::av_frame_copy(copy, picture) < 0 || ff::av_frame_copy_props(copy, picture) < 0) {
    FFLogger()->Log(this, llError, "hook buf malloc error.");
    return nullptr;
  }
  return copy;
}

int TTranscoder::EncodeFrame(AVFormatContext* s, TOutputStream* ost, const AVFrame* frame) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  int ret = ff::avcodec_send_frame(enc, frame);
  if (ret == AVERROR_EOF && !frame) return 0;  // drained before
  if (ret < 0) RaiseException(video ? "Video encoding failed" : "Audio encoding failed");
  int bytes = 0;
  // One packet for every output of this call; each is handed on and then released.
  TPacketPtr owned = AllocPacket();
  AVPacket* pkt = owned.get();
  for (;; ff::av_packet_unref(pkt)) {
    ret = ff::avcodec_receive_packet(enc, pkt);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    if (ret < 0) RaiseException(video ? "Video encoding failed" : "Audio encoding failed");
    TakePacketStats(ost, pkt);
    if (video && pkt->duration <= 0) pkt->duration = 1;  // one frame of the encoder's time base
    pkt->stream_index = ost->index;
    const int size = pkt->size;
    if (video) Fvideo_size += size;
    else if (enc->codec_type == AVMEDIA_TYPE_AUDIO) Faudio_size += size;
    FILE* logfile = (ost->join_master ? ost->join_master->logfile : ost->logfile).get();
    if (logfile && enc->stats_out) {
      fputs(enc->stats_out, logfile);
      ost->stats_with_packets = true;
    }
    write_frame(s, pkt, ost);
    bytes += size;
  }
  if (!frame && !ost->stats_with_packets && enc->stats_out) {
    // libvpx's first pass gives no packets: its statistics come whole with the drain.
    FILE* logfile = (ost->join_master ? ost->join_master->logfile : ost->logfile).get();
    if (logfile) fputs(enc->stats_out, logfile);
    ost->stats_with_packets = true;
  }
  return bytes;
}

void TTranscoder::do_video_stats(AVFormatContext*, TOutputStream* ost, int frame_size) {
  if (!Fvstats_file) {
    Fvstats_file.reset(fopen(Fvstats_filename.c_str(), "w"));
    if (!Fvstats_file) RaiseException("fopen fail: " + Fvstats_filename);
  }
  AVCodecContext* enc = ost->enc_ctx.get();
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  fprintf(Fvstats_file.get(), "frame= %5d q= %2.1f ", ost->frame_number.load(),
          ost->last_quality < 0 ? -1.0 : ost->last_quality / static_cast<double>(FF_QP2LAMBDA));
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    fprintf(Fvstats_file.get(), "PSNR= %6.2f ",
            -10.0 * log10(static_cast<double>(ost->last_error[0]) / (enc->width * enc->height * 255.0 * 255.0)));
  fprintf(Fvstats_file.get(), "f_size= %6d ", frame_size);
  double t = ost->sync_opts * av_q2d(enc->time_base);
  if (t < 0.01) t = 0.01;
  const double bitrate = frame_size * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avg_bitrate = static_cast<double>(Fvideo_size) * 8 / t / 1000.0;
  fprintf(Fvstats_file.get(), "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
          static_cast<double>(Fvideo_size) / 1024, t, bitrate, avg_bitrate);
  const char type = ost->last_pict_type ? ff::av_get_picture_type_char(static_cast<AVPictureType>(ost->last_pict_type.load())) : '?';
  fprintf(Fvstats_file.get(), "type= %c\n", type);
}

}  // namespace vx
