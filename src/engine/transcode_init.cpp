// Settling stream parameters, opening the streams and writing the headers.
#include "vexlo/custom_ffmpeg.h"
#include "vexlo/ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

AVRational FrameRateOf(const AVStream* st) {
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
  return st->r_frame_rate;
}

bool IsFormat(const AVOutputFormat* f, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcmp(f->name, n) == 0) return true;
  return false;
}

}  // namespace

int TCustomFFmpeg::init_input_stream(int ist_index, std::string& error) {
  TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
  if (ist->decoding_needed && !ist->avdec) {
    error = Format("Decoder (codec %s) not found for input stream #%d:%d",
                   ff::avcodec_get_name(ist->st->codecpar->codec_id), ist->file_index, ist->st->index);
    return AVERROR(EINVAL);
  }
  ist->pts = 0;
  const AVRational fr = ist->st->avg_frame_rate;
  if (fr.num > 0 && fr.den > 0)
    ist->pts = -static_cast<int64_t>(llround(ist->st->codecpar->video_delay * 1000000.0 * fr.den / fr.num));
  ist->next_pts = AV_NOPTS_VALUE;
  ist->is_start = 1;
  return 0;
}

int TCustomFFmpeg::transcode_init() {
  for (TInputFile& f : Finput_files)
    if (f.rate_emu)
      for (int j = 0; j < f.nb_streams; ++j)
        Finput_streams[static_cast<size_t>(f.ist_index + j)]->start = ff::av_gettime();

  for (int i = 0; i < Fnb_output_files(); ++i) {
    AVFormatContext* oc = Foutput_files[static_cast<size_t>(i)].ctx;
    if (!oc->nb_streams && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      ff::av_dump_format(oc, i, oc->url, 1);
      FLastErrMsg = Format("Output file #%d does not contain any stream", i);
      FFLogger()->Log(this, llError, FLastErrMsg);
      return AVERROR(EINVAL);
    }
  }

  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    if (!ost->attachment_filename.empty()) continue;
    AVFormatContext* oc = Foutput_files[static_cast<size_t>(ost->file_index)].ctx;
    TInputStream* ist = Finput_streams[static_cast<size_t>(ost->source_index)].get();
    AVCodecParameters* par = ost->st->codecpar;
    const AVCodecParameters* ipar = ist->st->codecpar;
    ost->st->disposition = ist->st->disposition;

    if (!ost->stream_copy) {
      FLastErrMsg = "Encoding is not available in this version yet";
      return AVERROR(ENOSYS);
    }
    if (static_cast<uint64_t>(ipar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT32_MAX) {
      FLastErrMsg = "icodec.extradata_size is invalid (too large)";
      return AVERROR(EINVAL);
    }
    const uint32_t forced_tag = par->codec_tag;
    if (ff::avcodec_parameters_copy(par, ipar) < 0) {
      FLastErrMsg = "av_mallocz() failed";
      return AVERROR(ENOMEM);
    }
    uint32_t tag = forced_tag;
    if (!tag) {
      const AVCodecTag* const* table = oc->oformat->codec_tag;
      unsigned int codec_tag = 0;
      if (!table || ff::av_codec_get_id(table, ipar->codec_tag) == ipar->codec_id ||
          !ff::av_codec_get_tag2(table, ipar->codec_id, &codec_tag))
        tag = ipar->codec_tag;
    }
    par->codec_tag = tag;

    // Time base: the input's, or one frame's worth for formats that count frames.
    AVRational tb = ist->st->time_base;
    const AVRational fr = FrameRateOf(ist->st);
    const double q_st = av_q2d(ist->st->time_base);
    if (fr.num > 0 && fr.den > 0 && par->codec_type == AVMEDIA_TYPE_VIDEO) {
      const double frame = static_cast<double>(fr.den) / fr.num;
      if (strcmp(oc->oformat->name, "avi") == 0) {
        if ((Fcopy_tb < 0 && frame > 2 * q_st && q_st < 1.0 / 500) || Fcopy_tb == 0)
          tb = AVRational{fr.den, 2 * fr.num};
      } else if (!(oc->oformat->flags & AVFMT_VARIABLE_FPS) &&
                 !IsFormat(oc->oformat, {"mov", "mp4", "3gp", "3g2", "psp", "ipod"})) {
        if ((Fcopy_tb < 0 && frame > q_st && q_st < 1.0 / 500) || Fcopy_tb == 0)
          tb = AVRational{fr.den, fr.num};
      }
    }
    ff::av_reduce(&tb.num, &tb.den, tb.num, tb.den, INT32_MAX);
    ost->st->time_base = tb;
    ost->packet_time_base = ist->st->time_base;

    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        if (HasVideoHooks()) {
          FLastErrMsg = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        if (HasFrameHooks()) {
          FLastErrMsg = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        if (Fusing_vhook) {
          FLastErrMsg = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        if (HasPostHooks()) {
          FLastErrMsg = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        if (ist->st->sample_aspect_ratio.num)
          par->sample_aspect_ratio = ist->st->sample_aspect_ratio;
        else if (!par->sample_aspect_ratio.num)
          par->sample_aspect_ratio = AVRational{0, 1};
        ost->st->sample_aspect_ratio = par->sample_aspect_ratio;
        ost->st->avg_frame_rate = ist->st->avg_frame_rate;
        ost->st->r_frame_rate = ist->st->r_frame_rate;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (Faudio_volume != 256) {
          FLastErrMsg = "-acodec copy and -vol are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        if (HasAudioHook()) {
          FLastErrMsg = "-acodec copy and AudioHook are incompatible (frames are not decoded)";
          return AVERROR(EINVAL);
        }
        break;
      case AVMEDIA_TYPE_SUBTITLE:
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
        break;
      default:
        FLastErrMsg = "invalid codec_type of output stream";
        return -1;
    }
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      const int64_t need = 9LL * par->width * par->height + 10000;
      if (need > Fbit_buffer_size && need <= INT32_MAX) Fbit_buffer_size = static_cast<int32_t>(need);
    }
  }

  // --- opening: failures are reported after the stream mapping ---
  std::string error;
  int ret = 0;
  for (int i = 0; i < Fnb_input_streams() && ret >= 0; ++i) ret = init_input_stream(i, error);

  for (TInputFile& f : Finput_files) {
    for (unsigned p = 0; p < f.ctx->nb_programs; ++p) {
      AVProgram* prog = f.ctx->programs[p];
      AVDiscard discard = AVDISCARD_ALL;
      for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
        if (!Finput_streams[static_cast<size_t>(f.ist_index) + prog->stream_index[k]]->discard) {
          discard = AVDISCARD_DEFAULT;
          break;
        }
      prog->discard = discard;
    }
  }

  // Bitstream filters sit between the stream's packets and the muxer; they may change the
  // parameters the header needs.
  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    if (ret < 0) break;
    const AVCodecParameters* par_in = ost->st->codecpar;
    AVRational tb_in = ost->packet_time_base;
    for (const std::string& name : ost->bitstream_filter_names) {
      AVBSFContext* bsf = nullptr;
      ret = ff::av_bsf_alloc(ff::av_bsf_get_by_name(name.c_str()), &bsf);
      if (ret >= 0) {
        ost->bitstream_filters.emplace_back(bsf);
        ret = ff::avcodec_parameters_copy(bsf->par_in, par_in);
      }
      if (ret >= 0) {
        bsf->time_base_in = tb_in;
        ret = ff::av_bsf_init(bsf);
      }
      if (ret < 0) {
        error = print_error(Format("Failed to open bitstream filter %s for stream %d with codec %s", name,
                                   ost->index, "copy"),
                            ret);
        break;
      }
      par_in = bsf->par_out;
      tb_in = bsf->time_base_out;
    }
    if (ret >= 0 && !ost->bitstream_filters.empty())
      ret = ff::avcodec_parameters_copy(ost->st->codecpar, par_in);
  }

  bool want_sdp = true;
  for (int i = 0; i < Fnb_output_files() && ret >= 0; ++i) {
    TOutputFile& of = Foutput_files[static_cast<size_t>(i)];
    of.ctx->interrupt_callback = FWriteCallback;
    ArmWrite();
    ret = ff::avformat_write_header(of.ctx, &of.opts);
    if (ret < 0) {
      error = Format("Could not write header for output file #%d (incorrect codec parameters ?)", i);
      ret = AVERROR(EINVAL);
      break;
    }
    if (strcmp(of.ctx->oformat->name, "rtp") != 0) want_sdp = false;
    if (FJoinMode) break;
  }

  DumpInformation();
  if (ret < 0) {
    // The step's message is in the log; the job's message comes from the code unless an
    // earlier (non-halting) option failure left its text.
    FFLogger()->Log(this, llError, error);
    return ret;
  }
  if (want_sdp) print_sdp();
  return 0;
}

}  // namespace vx
