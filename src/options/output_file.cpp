// Creating the output of a job: muxer, stream selection, output streams, attachments.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "on_demand.h"
#include "ffutils.h"
#include "job_files.h"
#include "owners.h"
#include "vexlo/logger.h"
#include "unicode_filename.h"

namespace vx {

uint32_t ParseCodecTagText(const std::string& text);  // input_file.cpp

namespace {

// "16:9" or "1.7777"; 0 when not usable.
double ParseFrameAspectRatio(const std::string& arg) {
  // With a colon, both sides must be positive integers and the first must end exactly at the
  // colon. "16:9" gives 1.777…, while "16x:9" and "0:1" give 0. Without a colon, strtod reads a
  // leading number and ignores what follows, so "abc" gives 0.
  double ar = 0;
  const size_t colon = arg.find(':');
  if (colon != std::string::npos) {
    char* end = nullptr;
    const long x = strtol(arg.c_str(), &end, 10);
    if (end == arg.c_str() + colon) {
      const long y = strtol(end + 1, nullptr, 10);
      if (x > 0 && y > 0) ar = static_cast<double>(x) / y;
    }
  } else {
    ar = strtod(arg.c_str(), nullptr);
  }
  return ar;
}

}  // namespace

TOutputStream* TJobFiles::new_output_stream(TOptionsContext& o, AVFormatContext* oc, AVMediaType type) {
  AVStream* st = ff::avformat_new_stream(oc, nullptr);
  if (!st) RaiseException("Could not alloc stream.");
  // The stream just added is always the muxer's last one.
  const int idx = static_cast<int>(oc->nb_streams) - 1;
  // -streamid values are indexed by output stream position. Streams beyond the map keep the id
  // avformat gave them.
  if (idx < static_cast<int>(o.streamid_map.size())) st->id = o.streamid_map[static_cast<size_t>(idx)];

  auto owned = std::make_unique<TOutputStream>();
  TOutputStream* ost = owned.get();
  // File records are appended only after all their streams exist (see opt_output_file). The
  // current count is therefore the index this stream's file will get.
  ost->file_index = Fnb_output_files();
  ost->index = idx;
  ost->st = st;
  Foutput_streams.push_back(std::move(owned));

  // The type is set before choose_encoder, which reads it from codecpar.
  st->codecpar->codec_type = type;
  choose_encoder(o, oc, ost);
  if (type == AVMEDIA_TYPE_DATA && !ost->stream_copy)
    RaiseException("Data stream encoding not supported yet (only streamcopy)");
  // Copies and attachments get no encoder context. The later enc_ctx checks here and in the video
  // and audio builders rely on that to skip encoder settings.
  if (!ost->stream_copy && type != AVMEDIA_TYPE_ATTACHMENT) {
    // The encoder's settings are kept in its own context, with that encoder's defaults. A
    // codec without an encoder still gets one, so that opening can name what is missing.
    ost->opts = filter_codec_opts(FOptions.codec_opts, ost->enc, oc, st);
    ost->enc_ctx = NewCodecContext(ost->enc);
    if (!ost->enc_ctx) RaiseException("Could not alloc stream.");
    ost->enc_ctx->codec_type = type;
  }

  MATCH_PER_STREAM_OPT_max_frames_i64(o, oc, st, ost->max_frames);
  MATCH_PER_STREAM_OPT_dispositions_str(o, oc, st, ost->disposition);

  // Filters run on decoded pictures and samples: asked for where there are none, they are
  // refused rather than left out.
  std::string filters;
  if (MATCH_PER_STREAM_OPT_filters_str(o, oc, st, filters) && !filters.empty()) {
    if (ost->stream_copy)
      RaiseException(Format("Filtergraph '%s' was specified for stream %d:%d, but codec copy was selected. "
                            "Filtering and streamcopy cannot be used together.",
                            filters, ost->file_index, idx));
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
      RaiseException(Format("Filtergraph '%s' was specified for stream %d:%d, which is neither video nor audio.",
                            filters, ost->file_index, idx));
  }

  std::string bsfs;
  // A comma list. Empty names are skipped ("a,,b" gives a and b). Stepping start past the end
  // after the last piece ends the loop, and each name must be a known bitstream filter.
  if (MATCH_PER_STREAM_OPT_bitstream_filters_str(o, oc, st, bsfs)) {
    size_t start = 0;
    while (start <= bsfs.size()) {
      size_t end = bsfs.find(',', start);
      if (end == std::string::npos) end = bsfs.size();
      const std::string name = bsfs.substr(start, end - start);
      if (!name.empty()) {
        if (!ff::av_bsf_get_by_name(name.c_str()))
          RaiseException(Format("Unknown bitstream filter \"%s\"", name));
        ost->bitstream_filter_names.push_back(name);
      }
      start = end + 1;
    }
  }

  std::string codec_tag;
  if (MATCH_PER_STREAM_OPT_codec_tags_str(o, oc, st, codec_tag))
    st->codecpar->codec_tag = ParseCodecTagText(codec_tag);

  if (ost->enc_ctx) {
    // -1 marks "no qscale given". With Fsame_quant and no qscale, fixed quality is still switched
    // on, with global_quality 0.
    double qscale = -1;
    MATCH_PER_STREAM_OPT_qscale_dbl(o, oc, st, qscale);
    if (qscale >= 0 || Fsame_quant) {
      ost->enc_ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ost->enc_ctx->global_quality = static_cast<int>(FF_QP2LAMBDA * (qscale >= 0 ? qscale : 0));
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) ost->enc_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  // ost->sws_flags is assigned only when the scaler option set exists and yields "sws_flags".
  // Otherwise the stream keeps its own value and this bicubic start is unused.
  int64_t sws_flags = SWS_BICUBIC;
  if (FOptions.sws_opts && ff::av_opt_get_int(FOptions.sws_opts, "sws_flags", 0, &sws_flags) >= 0)
    ost->sws_flags = sws_flags;
  return ost;
}

void TJobFiles::choose_encoder(TOptionsContext& o, AVFormatContext* s, TOutputStream* ost) {
  std::string codec_name;
  MATCH_PER_STREAM_OPT_codec_names_str(o, s, ost->st, codec_name);
  const AVMediaType type = ost->st->codecpar->codec_type;
  // With no codec name, an attachment gets no encoder. Other streams take the codec the muxer
  // guesses from its format and file name; enc stays null when no encoder exists for that codec.
  if (codec_name.empty()) {
    if (type == AVMEDIA_TYPE_ATTACHMENT) return;
    ost->st->codecpar->codec_id = ff::av_guess_codec(s->oformat, nullptr, s->url, nullptr, type);
    ost->enc = ff::avcodec_find_encoder(ost->st->codecpar->codec_id);
  } else if (codec_name == "copy") {
    // For "copy", no encoder is looked up and codec_id is left as it was.
    ost->stream_copy = 1;
  } else {
    // find_codec_or_die is given true to ask for an encoder, and the stream's codec_id follows the
    // chosen encoder.
    ost->enc = find_codec_or_die(codec_name, type, true);
    ost->st->codecpar->codec_id = ost->enc->id;
  }
}

TOutputStream* TJobFiles::new_video_stream(TOptionsContext& o, AVFormatContext* oc) {
  TOutputStream* ost = new_output_stream(o, oc, AVMEDIA_TYPE_VIDEO);
  AVStream* st = ost->st;
  // For a copied video stream, only copy_initial_nonkeyframes applies.
  if (ost->stream_copy || !ost->enc_ctx) {
    MATCH_PER_STREAM_OPT_copy_initial_nonkeyframes_i(o, oc, st, ost->copy_initial_nonkeyframes);
    return ost;
  }
  AVCodecContext* c = ost->enc_ctx.get();
  std::string text;
  if (MATCH_PER_STREAM_OPT_frame_rates_str(o, oc, st, text) &&
      ff::av_parse_video_rate(&ost->frame_rate, text.c_str()) < 0)
    RaiseException(Format("Invalid framerate value: %s", text));
  text.clear();
  if (MATCH_PER_STREAM_OPT_frame_sizes_str(o, oc, st, text) &&
      ff::av_parse_video_size(&c->width, &c->height, text.c_str()) < 0)
    RaiseException(Format("Invalid frame size: %s.", text));
  text.clear();
  if (MATCH_PER_STREAM_OPT_frame_aspect_ratios_str(o, oc, st, text))
  {
    const double ar = ParseFrameAspectRatio(text);
    if (ar == 0) RaiseException("Incorrect aspect ratio specification.");
    ost->frame_aspect_ratio = static_cast<float>(ar);
  }
  // Frame size is already set by this point.
  c->bits_per_raw_sample = Fframe_bits_per_raw_sample;
  text.clear();
  // Without -pix_fmt the format stays NONE, to be settled later.
  if (MATCH_PER_STREAM_OPT_frame_pix_fmts_str(o, oc, st, text)) {
    c->pix_fmt = ff::av_get_pix_fmt(text.c_str());
    if (c->pix_fmt == AV_PIX_FMT_NONE) RaiseException(Format("Unknown pixel format requested: %s.", text));
  } else {
    c->pix_fmt = AV_PIX_FMT_NONE;
  }
  // The stream's aspect ratio is copied from the context as the context stands here.
  st->sample_aspect_ratio = c->sample_aspect_ratio;
  if (Fintra_only) c->gop_size = 0;
  text.clear();
  if (MATCH_PER_STREAM_OPT_intra_matrices_str(o, oc, st, text)) {
    // Each matrix is 64 zeroed coefficients, filled by parse_matrix_coeffs.
    c->intra_matrix = static_cast<uint16_t*>(ff::av_mallocz(sizeof(uint16_t) * 64));
    if (!c->intra_matrix) RaiseException("Could not allocate memory for intra matrix.");
    parse_matrix_coeffs(c->intra_matrix, text);
  }
  text.clear();
  if (MATCH_PER_STREAM_OPT_inter_matrices_str(o, oc, st, text)) {
    c->inter_matrix = static_cast<uint16_t*>(ff::av_mallocz(sizeof(uint16_t) * 64));
    if (!c->inter_matrix) RaiseException("Could not allocate memory for inter matrix.");
    parse_matrix_coeffs(c->inter_matrix, text);
  }
  text.clear();
  if (MATCH_PER_STREAM_OPT_rc_overrides_str(o, oc, st, text)) {
    // "start,end,q" entries separated by "/"; q > 0 is a quantiser, q <= 0 a quality factor.
    std::vector<RcOverride> entries;
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('/', pos);
      if (end == std::string::npos) end = text.size();
      const std::string item = text.substr(pos, end - pos);
      int start_frame = 0, end_frame = 0, q = 0;
      // Every item must have three integers. An empty item, such as the one after a trailing "/",
      // raises. Examples: "10,20,4" gives qscale 4 with factor 1, and "0,100,-50" gives qscale 0
      // with factor 0.5.
      if (sscanf(item.c_str(), "%d,%d,%d", &start_frame, &end_frame, &q) != 3)
        RaiseException("error parsing rc_override");
      RcOverride r{};
      r.start_frame = start_frame;
      r.end_frame = end_frame;
      if (q > 0) {
        r.qscale = q;
        r.quality_factor = 1.0f;
      } else {
        r.qscale = 0;
        r.quality_factor = -q / 100.0f;
      }
      entries.push_back(r);
      pos = end + 1;
    }
    // The entries are collected first so that the array can be allocated once at its final size.
    c->rc_override = static_cast<RcOverride*>(ff::av_malloc_array(entries.size(), sizeof(RcOverride)));
    if (!c->rc_override) RaiseException("Could not allocate memory for rc_override.");
    memcpy(c->rc_override, entries.data(), entries.size() * sizeof(RcOverride));
    c->rc_override_count = static_cast<int>(entries.size());
  }
  // An unset occupancy defaults to three quarters of the buffer size. For example, 4000000 gives
  // 3000000.
  if (c->rc_initial_buffer_occupancy == 0) c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
  // The stored option is offset by 8. For example, a precision of 10 becomes 2.
  c->intra_dc_precision = Fintra_dc_precision - 8;
  if (Fdo_psnr) c->flags |= AV_CODEC_FLAG_PSNR;
  // Bit 1 of Fdo_pass selects the first pass and bit 2 the second, so 3 sets both flags.
  if (Fdo_pass & 1) c->flags |= AV_CODEC_FLAG_PASS1;
  if (Fdo_pass & 2) c->flags |= AV_CODEC_FLAG_PASS2;
  MATCH_PER_STREAM_OPT_force_fps_i(o, oc, st, ost->force_fps);
  // -1 is the value kept when no -top is given for the stream.
  ost->top_field_first = -1;
  MATCH_PER_STREAM_OPT_top_field_first_i(o, oc, st, ost->top_field_first);
  text.clear();
  if (MATCH_PER_STREAM_OPT_forced_key_frames_str(o, oc, st, text)) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      // Each comma-separated item is parsed as a duration, so forced_kf_pts holds microseconds. A
      // bad item raises.
      ost->forced_kf_pts.push_back(parse_time_or_die("force_key_frames", text.substr(start, end - start).c_str(), 1));
      start = end + 1;
    }
  }
  MATCH_PER_STREAM_OPT_filters_str(o, oc, st, ost->avfilter);
  return ost;
}

// Exactly 64 values are written, so dest must hold 64. Values past the 64th are ignored, and atoi
// turns a non-number into 0. With fewer than 64 commas it raises; "8,16" fails at coeff 1.
void TJobFiles::parse_matrix_coeffs(uint16_t* dest, const std::string& str) {
  const char* p = str.c_str();
  for (int i = 0;; ++i) {
    dest[i] = static_cast<uint16_t>(atoi(p));
    if (i == 63) break;
    p = strchr(p, ',');
    if (!p) RaiseException(Format("Syntax error in matrix \"%s\" at coeff %d", str, i));
    ++p;
  }
}

TOutputStream* TJobFiles::new_audio_stream(TOptionsContext& o, AVFormatContext* oc) {
  TOutputStream* ost = new_output_stream(o, oc, AVMEDIA_TYPE_AUDIO);
  if (ost->stream_copy || !ost->enc_ctx) return ost;
  AVCodecContext* c = ost->enc_ctx.get();
  AVStream* st = ost->st;
  int32_t channels = 0;
  // A positive channel count gives that count's default layout. Otherwise the layout is left
  // empty.
  if (MATCH_PER_STREAM_OPT_audio_channels_i(o, oc, st, channels) && channels > 0) {
    ff::av_channel_layout_uninit(&c->ch_layout);
    ff::av_channel_layout_default(&c->ch_layout, channels);
  } else {
    ff::av_channel_layout_uninit(&c->ch_layout);  // taken from the decoder later
  }
  std::string text;
  // Sample format and rate stay unset (NONE and 0) unless the options give them.
  c->sample_fmt = AV_SAMPLE_FMT_NONE;
  if (MATCH_PER_STREAM_OPT_sample_fmts_str(o, oc, st, text)) {
    c->sample_fmt = ff::av_get_sample_fmt(text.c_str());
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) RaiseException(Format("Invalid sample format \"%s\"", text));
  }
  int32_t rate = 0;
  c->sample_rate = 0;
  if (MATCH_PER_STREAM_OPT_audio_sample_rate_i(o, oc, st, rate)) c->sample_rate = rate;
  // 1.0 is the volume when no -rematrix_volume applies to the stream.
  ost->rematrix_volume = 1.0f;
  MATCH_PER_STREAM_OPT_rematrix_volume_f(o, oc, st, ost->rematrix_volume);
  MATCH_PER_STREAM_OPT_filters_str(o, oc, st, ost->avfilter);
  return ost;
}

TOutputStream* TJobFiles::new_subtitle_stream(TOptionsContext& o, AVFormatContext* oc) {
  return new_output_stream(o, oc, AVMEDIA_TYPE_SUBTITLE);
}

TOutputStream* TJobFiles::new_data_stream(TOptionsContext& o, AVFormatContext* oc) {
  return new_output_stream(o, oc, AVMEDIA_TYPE_DATA);
}

TOutputStream* TJobFiles::new_attachment_stream(TOptionsContext& o, AVFormatContext* oc) {
  TOutputStream* ost = new_output_stream(o, oc, AVMEDIA_TYPE_ATTACHMENT);
  // An attachment is never encoded. opt_output_file clears this flag again for attachments it
  // builds from files.
  ost->stream_copy = 1;
  return ost;
}

TOutputStream* TJobFiles::NewStreamFor(TOptionsContext& o, AVFormatContext* oc, int ist_index) {
  TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
  TOutputStream* ost = nullptr;
  // The output stream's kind follows the input stream. Other kinds return nullptr before any
  // stream is created.
  switch (ist->st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: ost = new_video_stream(o, oc); break;
    case AVMEDIA_TYPE_AUDIO: ost = new_audio_stream(o, oc); break;
    case AVMEDIA_TYPE_SUBTITLE: ost = new_subtitle_stream(o, oc); break;
    case AVMEDIA_TYPE_DATA: ost = new_data_stream(o, oc); break;
    case AVMEDIA_TYPE_ATTACHMENT: ost = new_attachment_stream(o, oc); break;
    default: return nullptr;
  }
  ost->source_index = ist_index;
  ost->sync_ist = ist;
  // Clearing discard marks the input stream as used by this output.
  ist->discard = 0;
  // Channel maps that apply to this stream (copied or not).
  if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    for (const TAudioChannelMap& m : o.audio_channel_maps) {
      // -1 in a map's file index matches any source stream. -1 in its output file or output stream
      // index matches any output. At most 16 mapped channels are taken per stream; one more
      // raises.
      const bool source = m.file_idx == -1 ||
                          (m.file_idx == ist->file_index && m.stream_idx == ist->st->index);
      if (source && (m.ofile_idx == -1 || m.ofile_idx == ost->file_index) &&
          (m.ostream_idx == -1 || m.ostream_idx == ost->index)) {
        if (ost->audio_channels_mapped >= 16)
          RaiseException(Format("Max channel mapping for output %d.%d reached", ost->file_index,
                                ost->index));
        ost->audio_channels_map[ost->audio_channels_mapped++] = m.channel_idx;
      }
    }
  }
  return ost;
}

int TJobFiles::opt_output_file(const std::string& given, bool join) {
  // "-" is the standard output, as for the tool.
  const std::string filename = given == "-" ? "pipe:" : given;
  TOptionsContext& o = optctx;
  // The descriptor is taken whether or not this output succeeds, so it serves one output only.
  const int descriptor = std::exchange(Foutput_descriptor, -1);
  // In this refusal path optctx is left as it is. On the later failures below it is reset.
  if (FJoinMode || (join && Fnb_input_files() > 1 && Fnb_output_files() > 0)) {
    FLastErrMsg = "Cannot join more than one output file.";
    return -1;
  }
  if (!ApplyStopTime(o)) {
    reset_options(o, 0, false);
    return -1;
  }
  // Joined inputs: the output is made from input 0; the others follow (UpdateJoinMode).
  const bool join_inputs = join && Fnb_input_files() > 1;

  AVFormatContext* oc = nullptr;
  // The device loading error is kept only to be appended if the muxer cannot be allocated.
  const std::string device_error = LoadDevicesFor(o.format, true);
  // An empty format lets avformat guess the muxer from the file name.
  int err = ff::avformat_alloc_output_context2(&oc, nullptr, o.format.empty() ? nullptr : o.format.c_str(),
                                               ffmpeg_filename(filename));
  if (!oc) {
    FLastErrMsg = print_error(filename, err);
    if (!device_error.empty()) FLastErrMsg += " (" + device_error + ")";
    reset_options(o, 0, false);
    return -1;
  }
  TSharedOutputFormat owner(oc, TOutputFormatDeleter());
  oc->interrupt_callback = FWriteCallback;
  // FOutputDuration keeps the longest recording time among the outputs.
  if (o.recording_time != CNoLimit && o.recording_time > FOutputDuration)
    FOutputDuration = o.recording_time;

  bool record_added = false;
  // This file's streams start here, and the number is stored as the file's ost_index.
  const size_t first_stream = Foutput_streams.size();
  auto cleanup = [&] {
    // The streams made for this output would point into the freed muxer: forget them.
    Foutput_streams.resize(first_stream);
    if (record_added) Foutput_files.pop_back();
    owner.reset();  // a file opened for it and still empty goes too
    reset_options(o, 0, false);
  };
  // Every failure after allocation goes through here, so it records the message, undoes this
  // output and returns -1.
  auto fail = [&](const std::string& msg) {
    FLastErrMsg = msg;
    cleanup();
    return -1;
  };

  try {
    // Chains of -filter_complex without an output label come first; the automatic choice
    // leaves out their kinds.
    for (TComplexChain* chain : UnlabeledComplexChains()) {
      BindBarePads(*chain);
      const int ist_index = ComplexChainSource(*chain);
      chain->used = true;
      TOutputStream* ost = NewStreamFor(o, oc, ist_index);
      if (!ost) return fail(Format("Cannot use the filter graph output of %s.", chain->text));
      if (ost->stream_copy) return fail("Filtering and streamcopy cannot be used together.");
      ost->avfilter = ComplexChainText(*chain);
      // Setting the disable flags also makes the -map loop below skip inputs of that kind.
      if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) o.video_disable = 1;
      if (ost->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) o.audio_disable = 1;
    }
    if (!o.stream_maps.empty()) {
      for (const TStreamMap& map : o.stream_maps) {
        // When inputs are joined, only maps from input 0 are used.
        if (map.disabled || (join_inputs && map.file_index != 0)) continue;
        // The global input stream index is the file's first stream index plus the stream's index
        // within the file.
        const int ist_index = Finput_files[static_cast<size_t>(map.file_index)].ist_index + map.stream_index;
        TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
        const AVMediaType type = ist->st->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO && o.video_disable) ||
            (type == AVMEDIA_TYPE_AUDIO && o.audio_disable) ||
            (type == AVMEDIA_TYPE_SUBTITLE && o.subtitle_disable) ||
            (type == AVMEDIA_TYPE_DATA && o.data_disable))
          continue;
        TOutputStream* ost = NewStreamFor(o, oc, ist_index);
        if (!ost)
          return fail(Format("Cannot map stream #%d:%d - unsupported type.", map.file_index,
                             map.stream_index));
        const int sync_index =
            Finput_files[static_cast<size_t>(map.sync_file_index)].ist_index + map.sync_stream_index;
        ost->sync_ist = Finput_streams[static_cast<size_t>(sync_index)].get();
        // A "[label]" map carries its chain text into the stream, and that text cannot be used
        // with a copy.
        if (map.from_graph) {
          if (ost->stream_copy) return fail("Filtering and streamcopy cannot be used together.");
          ost->avfilter = map.filters;
        }
      }
    } else {
      // For joined inputs, the automatic choice scans only the range up to input 0's stream count.
      const int last = join_inputs ? Finput_files[0].nb_streams : Fnb_input_streams();
      ChooseStreams(o, oc, 0, last, [&](int i) { NewStreamFor(o, oc, i); });
    }

    // Any chain still not marked used fails the whole output.
    for (const TComplexChain& chain : FComplexChains)
      if (!chain.used)
        return fail(Format("The filter graph output [%s] is not used: map it with -map \"[%s]\".", chain.output,
                           chain.output));

    for (const std::string& name : o.attachments) {
      AVIOContext* pb = nullptr;
      ArmRead();
      if (ff::avio_open2(&pb, ffmpeg_filename(name), AVIO_FLAG_READ, &FReadCallback, nullptr) < 0)
        return fail(Format("Could not open attachment file %s.", name));
      const int64_t len = ff::avio_size(pb);
      // The buffer is the file length plus zeroed padding. It stays null when the size is unknown
      // (≤ 0) or too large for an int.
      TAVMemPtr<uint8_t> data(static_cast<uint8_t*>(
          len > 0 && len < INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE
              ? ff::av_mallocz(static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE)
              : nullptr));
      int got = -1;
      if (data) {
        ArmRead();
        got = ff::avio_read(pb, data.get(), static_cast<int>(len));
      }
      // The file is closed before the checks below, so every error path below leaves nothing open.
      ff::avio_closep(&pb);
      if (len <= 0) return fail(Format("Could not get size of the attachment %s.", name));
      if (!data) return fail(Format("Attachment %s too large to fit into memory.", name));
      if (got != len) return fail(Format("Could not read the attachment %s.", name));
      TOutputStream* ost = new_attachment_stream(o, oc);
      // The attachment's data comes from extradata rather than from an input, so it has no source
      // and is not a copy.
      ost->stream_copy = 0;
      ost->source_index = -1;
      ost->attachment_filename = name;
      // Ownership of the buffer moves to codecpar.
      ost->st->codecpar->extradata = data.release();
      ost->st->codecpar->extradata_size = static_cast<int>(len);
      // The name shown is the part after the last '/', or failing that the last '\\'. For example,
      // "dir/a.ttf" gives "a.ttf".
      size_t cut = name.rfind('/');
      if (cut == std::string::npos) cut = name.rfind('\\');
      const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
      // AV_DICT_DONT_OVERWRITE keeps a filename already set on the stream.
      ff::av_dict_set(&ost->st->metadata, "filename", base.c_str(), AV_DICT_DONT_OVERWRITE);
    }
  } catch (...) {
    cleanup();
    throw;
  }

  // The file record is added only after all its streams succeed. record_added lets cleanup remove
  // it again.
  TOutputFile& of = Foutput_files.emplace_back();
  record_added = true;
  of.ctx = owner;
  of.ost_index = static_cast<int32_t>(first_stream);
  of.recording_time = o.recording_time;
  of.start_time = o.start_time;
  of.limit_filesize = o.limit_filesize;
  // The format options are copied so the file has its own dictionary for opening and muxing.
  WithDict(of.opts, [&](AVDictionary** d) { return ff::av_dict_copy(d, FOptions.format_opts, 0); });
  const int index = Fnb_output_files() - 1;

  // Muxers with AVFMT_NEEDNUMBER require a frame number pattern in the file name.
  if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !ff::av_filename_number_test(oc->url))
    return fail(print_error(unicode_filename(oc->url), AVERROR(EINVAL)));

  if (!(oc->oformat->flags & AVFMT_NOFILE)) {
    ArmWrite();
    // A given descriptor replaces opening by name, and the muxer is marked as using custom I/O.
    if (descriptor >= 0) {
      err = OpenDescriptorOutput(descriptor, &oc->pb);
      if (err >= 0) oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
      err = WithDict(of.opts, [&](AVDictionary** d) {
        return ff::avio_open2(&oc->pb, oc->url, AVIO_FLAG_WRITE | (oc->avio_flags & AVIO_FLAG_DIRECT),
                              &oc->interrupt_callback, d);
      });
    }
    if (err < 0) return fail(print_error(filename, err));
  }
  if (o.mux_preload != 0)
    WithDict(of.opts, [&](AVDictionary** d) {
      // The seconds become microseconds. For example, 0.5 gives "500000".
      return ff::av_dict_set(d, "preload", Format("%d", static_cast<int64_t>(AV_TIME_BASE * o.mux_preload)).c_str(),
                             0);
    });
  // The default 0.7 seconds becomes 700000.
  oc->max_delay = static_cast<int>(AV_TIME_BASE * o.mux_max_delay);
  if (Floop_output >= 0) {
    FFLogger()->Log(this, llWarning, "-loop_output is deprecated, use -loop");
    WithDict(of.opts, [&](AVDictionary** d) { return ff::av_dict_set(d, "loop", Format("%d", Floop_output).c_str(), 0); });
  }

  try {
    if (!ApplyMetadata(o, oc, index)) {
      cleanup();
      return -1;
    }
  } catch (...) {
    cleanup();
    throw;
  }
  // In join mode, optctx is kept for join_output_file instead of being reset.
  if (join_inputs)
    FJoinMode = true;  // optctx stays for join_output_file
  else
    reset_options(o, 0, false);
  return index;
}

void TJobFiles::ChooseStreams(TOptionsContext& o, AVFormatContext* oc, int first, int last,
                              const std::function<void(int)>& take) {
  // As the tool chooses: the largest picture and the most channels, where a stream marked
  // default and one the probe read packets of count first; the first subtitle stream; data
  // never. A container that takes pictures only as cover art (MP3) takes only cover art, and
  // elsewhere cover art comes last.
  constexpr int64_t CReadBonus = 100000000, CDefaultBonus = 5000000;
  // The container counts as cover-art only when its default video codec maps to the "APIC" tag.
  const bool cover_art_only =
      oc->oformat->video_codec != AV_CODEC_ID_NONE &&
      ff::avformat_query_codec(oc->oformat, oc->oformat->video_codec, 0) == MKTAG('A', 'P', 'I', 'C');
  auto bonus = [&](const AVStream* st) {
    return CReadBonus * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
           CDefaultBonus * !!(st->disposition & AV_DISPOSITION_DEFAULT);
  };
  int best_video = -1, best_audio = -1, first_subtitle = -1;
  int64_t best_video_score = 0, best_audio_score = 0;
  // Pictures: the best of each input file, then the best file's, where the default mark
  // no longer counts.
  for (size_t f = 0; f < Finput_files.size(); ++f) {
    // The file's streams are clipped to the range [first, last).
    const int from = std::max(first, Finput_files[f].ist_index);
    const int to = std::min(last, Finput_files[f].ist_index + Finput_files[f].nb_streams);
    if (from >= to) continue;
    int file_best = -1;
    int64_t file_score = 0;
    for (int i = from; i < to; ++i) {
      const AVStream* st = Finput_streams[static_cast<size_t>(i)]->st;
      // A stream its input disabled ("-vn" and the like before "-i") never delivers a
      // packet; choosing it would give the output a stream without data.
      if (st->discard == AVDISCARD_ALL || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      const bool cover = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
      int64_t score = static_cast<int64_t>(st->codecpar->width) * st->codecpar->height + bonus(st);
      // Outside cover-art containers, cover art scores 1, so any real picture wins, but cover art
      // is still chosen when it is all there is.
      if (!cover_art_only && cover) score = 1;
      // Strict comparison keeps the earliest stream among equal scores.
      if (score <= file_score || (cover_art_only && !cover)) continue;
      file_score = score;
      file_best = i;
    }
    if (file_best < 0) continue;
    const AVStream* st = Finput_streams[static_cast<size_t>(file_best)]->st;
    // The default bonus is removed before files are compared. A cover picture scored 1 never had
    // it, so nothing is taken off there. For example, file A's default 1920x1080 drops to 2073600
    // and still beats file B's 1280x720 at 921600.
    if (cover_art_only || !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      file_score -= CDefaultBonus * !!(st->disposition & AV_DISPOSITION_DEFAULT);
    // Ties across files keep the earlier file.
    if (file_score > best_video_score) {
      best_video_score = file_score;
      best_video = file_best;
    }
  }
  for (int i = first; i < last; ++i) {
    const AVStream* st = Finput_streams[static_cast<size_t>(i)]->st;
    if (st->discard == AVDISCARD_ALL) continue;
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      // Audio is compared over all files at once, so the default bonus keeps its weight. A default
      // stereo stream (5000002) beats a plain 6-channel one (6).
      const int64_t score = par->ch_layout.nb_channels + bonus(st);
      if (score > best_audio_score) {
        best_audio_score = score;
        best_audio = i;
      }
    } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && first_subtitle < 0) {
      first_subtitle = i;
    }
  }
  // Whether the container takes pictures and sound, as libavformat guesses it (a segment
  // muxer by the format of its segments' names).
  auto takes = [&](AVMediaType type) {
    return ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type) != AV_CODEC_ID_NONE;
  };
  // take is called for video, then audio, then subtitle, which fixes the order of the output
  // streams.
  if (!o.video_disable && best_video >= 0 && takes(AVMEDIA_TYPE_VIDEO)) take(best_video);
  if (!o.audio_disable && best_audio >= 0 && takes(AVMEDIA_TYPE_AUDIO)) take(best_audio);
  // Subtitles are taken only when the muxer has a default subtitle codec or a subtitle codec name
  // was given.
  if (!o.subtitle_disable &&
      (oc->oformat->subtitle_codec != AV_CODEC_ID_NONE || !Fsubtitle_codec_name.empty()) && first_subtitle >= 0)
    take(first_subtitle);
}

}  // namespace vx
