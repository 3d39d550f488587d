// Settling stream parameters, opening the streams and writing the headers.
#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {

int TTranscoder::transcode_init() {
  // -copyts is the job's, wherever it was given: inputs opened before it was read keep their
  // own times now (a joined list of inputs keeps the offsets the join gave them).
  if (Fcopy_ts && !FJoinMode)
    for (TInputFile& f : Finput_files) {
      if (f.copy_ts) continue;
      f.copy_ts = true;
      f.ts_offset = f.input_ts_offset;
      if (f.seeks) f.trim_start = f.start_point + f.ts_offset;
      f.origin_from_first_packet = false;
    }
  for (TInputFile& f : Finput_files)
    if (f.rate_emu)
      for (int j = 0; j < f.nb_streams; ++j)
        Finput_streams[static_cast<size_t>(f.ist_index + j)]->start = ff::av_gettime();

  for (int i = 0; i < Fnb_output_files(); ++i) {
    AVFormatContext* oc = Foutput_files[static_cast<size_t>(i)].ctx.get();
    if (!oc->nb_streams && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      ff::av_dump_format(oc, i, oc->url, 1);
      FLastErrMsg = Format("Output file #%d does not contain any stream", i);
      FFLogger()->Log(this, llError, FLastErrMsg);
      return AVERROR(EINVAL);
    }
  }

  for (size_t i = 0; i < Foutput_streams.size(); ++i) {
    TOutputStream* ost = Foutput_streams[i].get();
    if (!ost->attachment_filename.empty()) continue;
    AVFormatContext* oc = Foutput_files[static_cast<size_t>(ost->file_index)].ctx.get();
    TInputStream* ist = Finput_streams[static_cast<size_t>(ost->source_index)].get();
    ost->st->disposition = ist->st->disposition;
    if (!ost->disposition.empty()) {
      const AVClass* cls = ff::av_stream_get_class();
      const AVOption* opt = ff::av_opt_find(&cls, "disposition", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
      int flags = ost->st->disposition;
      if (!opt || ff::av_opt_eval_flags(&cls, opt, ost->disposition.c_str(), &flags) < 0) {
        FLastErrMsg = Format("Invalid disposition '%s'.", ost->disposition);
        return AVERROR(EINVAL);
      }
      ost->st->disposition = flags;
    }
    int ret = ost->stream_copy ? StreamCopyParameters(ost, ist, oc)
                               : EncodingParameters(ost, ist, oc, static_cast<int>(i));
    if (ret >= 0) ret = StreamSideData(ost, ist);
    if (ret < 0) return ret;
    const AVCodecParameters* ipar = ist->st->codecpar;
    if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      const int w = ost->enc_ctx ? ost->enc_ctx->width : ipar->width;
      const int h = ost->enc_ctx ? ost->enc_ctx->height : ipar->height;
      const int64_t need = 9LL * w * h + 10000;
      if (need > Fbit_buffer_size && need <= INT32_MAX) Fbit_buffer_size = static_cast<int32_t>(need);
    }
  }

  // --- opening: failures are reported after the stream mapping ---
  // Encoded packets come from libavcodec's own buffers; Fbit_buffer_size only keeps its rule.
  std::string error;
  int ret = 0;
  // Subtitle encoders take their header from the decoder, which therefore opens first.
  for (auto& owned : Foutput_streams) {
    TOutputStream* ost = owned.get();
    if (ost->encoding_needed && ost->st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE && ret >= 0)
      ret = init_input_stream(ost->source_index, error);
  }
  const size_t nb_encoders =
      FJoinMode ? static_cast<size_t>(Fnb_output_streams_join) : Foutput_streams.size();
  for (size_t i = 0; i < nb_encoders && i < Foutput_streams.size() && ret >= 0; ++i)
    if (Foutput_streams[i]->encoding_needed) ret = OpenEncoder(Foutput_streams[i].get(), error);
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
    if (ost->join_master) continue;  // a later set of join mode uses set 0's chain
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
                                   ost->index, ost->enc ? ost->enc->name : "copy"),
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
    ret = WithDict(of.opts, [&](AVDictionary** d) { return ff::avformat_write_header(of.ctx.get(), d); });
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
