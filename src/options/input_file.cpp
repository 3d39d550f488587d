// Opening one input of a job.
#include <algorithm>
#include <cstring>

#include "on_demand.h"
#include "ffutils.h"
#include "job_files.h"
#include "vexlo/logger.h"
#include "unicode_filename.h"

namespace vx {
namespace {

// The last element of a per-stream list, whatever its specifier.
const TSpecifierOpt* LastOf(const TSpecifierList& list) { return list.empty() ? nullptr : &list.back(); }

// A codec tag given as a number with base prefixes, or as up to four characters.
uint32_t ParseCodecTag(const std::string& text) {
  char* end = nullptr;
  unsigned long v = strtoul(text.c_str(), &end, 0);
  if (end && *end == 0 && !text.empty()) return static_cast<uint32_t>(v);
  uint32_t tag = 0;
  for (size_t i = 0; i < 4 && i < text.size(); ++i)
    tag |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return tag;
}

// How long the input's content lasts (microseconds). Matroska gives the end of its last
// block as its length, counted from zero: a file whose timestamps start below zero lasts
// that much longer than it says.
int64_t ContentDuration(const AVFormatContext* ic) {
  if (ic->duration == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  if (ic->start_time != AV_NOPTS_VALUE && ic->start_time < 0 && ic->iformat &&
      std::strncmp(ic->iformat->name, "matroska", 8) == 0)
    return ic->duration - ic->start_time;
  return ic->duration;
}

// Where to seek for a start point (both in microseconds of the container's clock). A container
// searched by decoding times (a transport stream, MPEG program stream) lands on the packet
// decoded at that time; where pictures are reordered, the key picture shown at the start
// point is decoded earlier than that, and a landing just past it would lose everything up
// to the next key picture. Such a seek aims 3/23 s early (the margin the ffmpeg tool
// takes, so that both start at the same picture); the pictures in between are cut again.
int64_t SeekTarget(const AVFormatContext* ic, int64_t timestamp) {
  if (ic->iformat->flags & AVFMT_SEEK_TO_PTS) return timestamp;
  constexpr int64_t CReorderMargin = 3 * AV_TIME_BASE / 23;
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->codecpar->video_delay) return timestamp - CReorderMargin;
  return timestamp;
}

}  // namespace

uint32_t ParseCodecTagText(const std::string& text) { return ParseCodecTag(text); }

const AVCodec* TJobFiles::find_codec_or_die(const std::string& name, AVMediaType type, bool encoder) {
  const char* kind = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                                 : ff::avcodec_find_decoder_by_name(name.c_str());
  if (!codec) RaiseException(Format("Unknown %s '%s'", kind, name));
  if (codec->type != type) RaiseException(Format("Invalid %s type '%s'", kind, name));
  return codec;
}

const AVCodec* TJobFiles::choose_decoder(TOptionsContext& o, AVFormatContext* s, AVStream* st) {
  std::string codec_name;
  if (MATCH_PER_STREAM_OPT_codec_names_str(o, s, st, codec_name) && !codec_name.empty()) {
    const AVCodec* codec = find_codec_or_die(codec_name, st->codecpar->codec_type, false);
    st->codecpar->codec_id = codec->id;
    return codec;
  }
  return ff::avcodec_find_decoder(st->codecpar->codec_id);
}

void TJobFiles::add_input_streams(TOptionsContext& o, AVFormatContext* ic, int file_index) {
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    auto ist = std::make_unique<TInputStream>();
    ist->st = st;
    ist->file_index = file_index;
    ist->discard = 1;
    ist->opts = filter_codec_opts(FOptions.codec_opts, choose_decoder(o, ic, st), ic, st);

    ist->ts_scale = 1.0;
    MATCH_PER_STREAM_OPT_ts_scale_dbl(o, ic, st, ist->ts_scale);

    std::string codec_tag;
    if (MATCH_PER_STREAM_OPT_codec_tags_str(o, ic, st, codec_tag))
      st->codecpar->codec_tag = ParseCodecTag(codec_tag);

    ist->avdec = choose_decoder(o, ic, st);
    switch (st->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        if (!ist->avdec) ist->avdec = ff::avcodec_find_decoder(st->codecpar->codec_id);
        std::string rate;
        if (MATCH_PER_STREAM_OPT_frame_rates_str(o, ic, st, rate) && ff::av_parse_video_rate(&ist->framerate, rate.c_str()) < 0)
          RaiseException(Format("Error parsing framerate %s.", rate));
        MATCH_PER_STREAM_OPT_autorotate_i(o, ic, st, ist->autorotate);
        if (o.video_disable)
          st->discard = AVDISCARD_ALL;
        else if (Fvideo_discard)
          st->discard = static_cast<AVDiscard>(Fvideo_discard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        if (!ist->avdec) ist->avdec = ff::avcodec_find_decoder(st->codecpar->codec_id);
        if (o.audio_disable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
        if (o.data_disable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (!ist->avdec) ist->avdec = ff::avcodec_find_decoder(st->codecpar->codec_id);
        if (o.subtitle_disable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        throw FFmpegException("Never occur");
    }
    Finput_streams.push_back(std::move(ist));
  }
}

bool TJobFiles::assert_file_overwrite(const std::string& filename) {
  if (Ffile_overwrite && !Fno_file_overwrite) return true;
  const size_t colon = filename.find(':');
  if (colon != std::string::npos && colon != 1 && filename.compare(0, 5, "file:") != 0) return true;
  if (ff::avio_check(ffmpeg_filename(filename), 0) != 0) return true;
  FLastErrMsg = Format("File \"%s\" already exists. Ignore.", filename);
  FFLogger()->Log(this, llWarning, FLastErrMsg);
  return false;
}

void TJobFiles::dump_attachment(AVStream* st, const std::string& name) {
  if (!st->codecpar->extradata_size) {
    FFLogger()->Log(this, llWarning, "No extradata to dump in stream #%d:%d.", Fnb_input_files() - 1,
                    st->index);
    return;
  }
  std::string filename = name;
  if (filename.empty()) {
    const AVDictionaryEntry* e = ff::av_dict_get(st->metadata, "filename", nullptr, 0);
    if (e) filename = e->value;
  }
  if (filename.empty())
    RaiseException(Format("No filename specified and no \"filename\" tag in stream #%d:%d.",
                          Fnb_input_files() - 1, st->index));
  if (!assert_file_overwrite(filename)) return;
  AVIOContext* out = nullptr;
  ArmWrite();
  if (ff::avio_open2(&out, ffmpeg_filename(filename), AVIO_FLAG_WRITE, &FWriteCallback, nullptr) < 0) {
    FFLogger()->Log(this, llWarning, "Could not open file %s for writing.", filename);
    return;
  }
  ArmWrite();
  ff::avio_write(out, st->codecpar->extradata, st->codecpar->extradata_size);
  ff::avio_flush(out);
  ff::avio_closep(&out);
}

bool TJobFiles::ApplyStopTime(TOptionsContext& o) {
  if (o.stop_time == CNoLimit) return true;
  if (o.recording_time != CNoLimit) {
    FFLogger()->Log(this, llWarning, "-t and -to cannot be used together; using -t.");
  } else if (o.stop_time <= o.start_time) {
    FLastErrMsg = "-to value smaller than -ss; aborting.";
    FFLogger()->Log(this, llFatal, FLastErrMsg);
    return false;
  } else {
    o.recording_time = o.stop_time - o.start_time;
  }
  o.stop_time = CNoLimit;
  return true;
}

int TJobFiles::opt_input_file(TOptionsContext* octx, const std::string& name) {
  // "-" is the standard input, as for the tool.
  const std::string filename = name == "-" ? "pipe:" : name;
  TOptionsContext& o = octx ? *octx : optctx;
  if (!ApplyStopTime(o)) {
    reset_options(o, 1, false);
    return AVERROR(EINVAL);
  }
  const AVInputFormat* file_iformat = nullptr;
  if (!o.format.empty()) {
    const std::string device_error = LoadDevicesFor(o.format, false);
    file_iformat = ff::av_find_input_format(o.format.c_str());
    if (!file_iformat) {
      FLastErrMsg = Format("Unknown input format: \"%s\"", o.format);
      if (!device_error.empty()) FLastErrMsg += " (" + device_error + ")";
      FFLogger()->Log(this, llFatal, FLastErrMsg);
      return AVERROR(EINVAL);
    }
  }
  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) {
    FLastErrMsg = "avformat_alloc_context() failed";
    FFLogger()->Log(this, llFatal, FLastErrMsg);
    return AVERROR(ENOMEM);
  }
  // Demuxer settings from the last value of each list.
  if (const TSpecifierOpt* so = LastOf(o.audio_sample_rate))
    ff::av_dict_set(&FOptions.format_opts, "sample_rate", Format("%d", so->u.i).c_str(), 0);
  // A channel count is a demuxer setting only for the formats that have one (raw samples);
  // for the others it is asked of the decoder.
  if (const TSpecifierOpt* so = LastOf(o.audio_channels)) {
    const AVClass* priv = file_iformat ? file_iformat->priv_class : nullptr;
    if (priv && ff::av_opt_find(&priv, "channels", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      ff::av_dict_set(&FOptions.format_opts, "channels", Format("%d", so->u.i).c_str(), 0);
  }
  // A rate is a demuxer setting only for a format named with -f that has one (a grabber, raw
  // pictures); otherwise the pictures are retimed to it after decoding.
  if (const TSpecifierOpt* so = LastOf(o.frame_rates)) {
    const AVClass* priv = file_iformat ? file_iformat->priv_class : nullptr;
    if (priv && ff::av_opt_find(&priv, "framerate", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
      ff::av_dict_set(&FOptions.format_opts, "framerate", so->u.str.c_str(), 0);
  }
  if (const TSpecifierOpt* so = LastOf(o.frame_sizes))
    ff::av_dict_set(&FOptions.format_opts, "video_size", so->u.str.c_str(), 0);
  if (const TSpecifierOpt* so = LastOf(o.frame_pix_fmts))
    ff::av_dict_set(&FOptions.format_opts, "pixel_format", so->u.str.c_str(), 0);

  try {
    ic->video_codec_id = Fvideo_codec_name.empty()
                             ? AV_CODEC_ID_NONE
                             : find_codec_or_die(Fvideo_codec_name, AVMEDIA_TYPE_VIDEO, false)->id;
    ic->audio_codec_id = Faudio_codec_name.empty()
                             ? AV_CODEC_ID_NONE
                             : find_codec_or_die(Faudio_codec_name, AVMEDIA_TYPE_AUDIO, false)->id;
    ic->subtitle_codec_id =
        Fsubtitle_codec_name.empty()
            ? AV_CODEC_ID_NONE
            : find_codec_or_die(Fsubtitle_codec_name, AVMEDIA_TYPE_SUBTITLE, false)->id;
  } catch (...) {
    ff::avformat_free_context(ic);
    throw;
  }
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  ic->interrupt_callback = FReadCallback;
  if (Floop_input) {
    FFLogger()->Log(this, llWarning,
                    "-loop_input is deprecated, use -loop 1\r\nNote, both loop options only work with -f image2");
    // The container field is gone; image sequences take it as their "loop" option.
    ff::av_dict_set(&FOptions.format_opts, "loop", "1", AV_DICT_DONT_OVERWRITE);
  }

  // What the demuxer is given, kept for a filter graph that opens the file again.
  std::vector<std::pair<std::string, std::string>> demuxer_opts;
  for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(FOptions.format_opts, "", e, AV_DICT_IGNORE_SUFFIX));)
    demuxer_opts.emplace_back(e->key, e->value);

  ArmRead();
  int err = ff::avformat_open_input(&ic, ffmpeg_filename(filename), file_iformat, &FOptions.format_opts);
  if (err < 0) {
    // avformat_open_input frees the context on failure.
    FLastErrMsg = print_error(filename, err);
    FFLogger()->Log(this, llFatal, FLastErrMsg);
    return err;
  }
  TInputFormatPtr owner(ic);
  // Options a demuxer did not take: image2's "loop" is set for every format, so it is not one.
  ff::av_dict_set(&FOptions.format_opts, "loop", nullptr, 0);
  assert_avoptions(FOptions.format_opts);

  for (unsigned i = 0; i < ic->nb_streams; ++i) choose_decoder(o, ic, ic->streams[i]);
  TStreamInfoOptions opts = setup_find_stream_info_opts(ic, FOptions.codec_opts);
  DoBeforeFindStreamInfo(ic);

  ArmRead();
  err = ff::avformat_find_stream_info(ic, opts.empty() ? nullptr : opts.data());
  if (err < 0) {
    FLastErrMsg = Format("%s: could not find codec parameters", filename);
    FFLogger()->Log(this, llFatal, FLastErrMsg);
    return err;
  }

  if (o.start_time_eof != AV_NOPTS_VALUE) {
    // -sseof: the start counted back from the end, where the length is known.
    if (o.start_time_eof >= 0) {
      FLastErrMsg = "-sseof value must be negative; aborting";
      FFLogger()->Log(this, llFatal, FLastErrMsg);
      return AVERROR(EINVAL);
    }
    if (ic->duration > 0) {
      o.start_time = std::max<int64_t>(0, o.start_time_eof + ic->duration);
      if (o.start_time_eof + ic->duration < 0)
        FFLogger()->Log(this, llWarning, "-sseof value seeks to before start of file %s; ignored", filename);
    } else {
      FFLogger()->Log(this, llWarning, "Cannot use -sseof, duration of %s not known", filename);
    }
  }
  int64_t timestamp = o.start_time;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  if (o.start_time > 0 && ic->duration != AV_NOPTS_VALUE && ic->duration > 0 && o.start_time >= ic->duration) {
    // Seeking past the end would give an output without pictures and a moment of sound.
    auto seconds = [](int64_t us) {
      std::string t = Format("%.3f", static_cast<double>(us) / AV_TIME_BASE);
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
      return t;
    };
    FLastErrMsg = Format("%s: nothing to convert after %s s: the input ends at %s s", filename, seconds(o.start_time),
                         seconds(ic->duration));
    FFLogger()->Log(this, llFatal, FLastErrMsg);
    return AVERROR(EINVAL);
  }
  if (o.start_time != 0) {
    ArmRead();
    // The seek lands at or before the start point: what lies between is decoded and cut to
    // the sample and picture.
    const int64_t seek_to = SeekTarget(ic, timestamp);
    int ret = ff::avformat_seek_file(ic, -1, INT64_MIN, seek_to, seek_to, 0);
    if (ret < 0) ret = ff::av_seek_frame(ic, -1, seek_to, AVSEEK_FLAG_BACKWARD);
    if (ret < 0)
      FFLogger()->Log(this, llWarning, "%s: could not seek to position %0.3f", filename,
                      static_cast<double>(timestamp) / AV_TIME_BASE);
  }

  // From here the container belongs to the job, whatever happens below.
  TInputFile& f = Finput_files.emplace_back();
  f.ctx = std::move(owner);
  f.ist_index = Fnb_input_streams();
  f.nb_streams = static_cast<int32_t>(ic->nb_streams);
  f.rate_emu = o.rate_emu;
  f.ts_offset = o.input_ts_offset - (Fcopy_ts ? 0 : timestamp);
  if (o.start_time != 0) f.trim_start = timestamp + f.ts_offset;
  f.input_ts_offset = o.input_ts_offset;
  f.start_point = timestamp;
  f.seeks = o.start_time != 0;
  f.copy_ts = Fcopy_ts != 0;
  f.origin_from_first_packet = ic->start_time == AV_NOPTS_VALUE && !Fcopy_ts && o.start_time == 0;
  f.ogg = std::strcmp(ic->iformat->name, "ogg") == 0;
  f.forced_format = o.format;
  f.loop = o.stream_loop;
  f.demuxer_opts = std::move(demuxer_opts);
  // The streams are numbered as the input being added.
  add_input_streams(o, ic, Fnb_input_files() - 1);
  if (const TSpecifierOpt* so = LastOf(o.audio_channels))
    for (size_t i = static_cast<size_t>(f.ist_index); i < Finput_streams.size(); ++i)
      if (Finput_streams[i]->st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        Finput_streams[i]->requested_channels = so->u.i;
  ff::av_dump_format(ic, Fnb_input_files() - 1, ic->url, 0);
  if (ic->duration != AV_NOPTS_VALUE) {
    // A looped input lasts its reads together (one, for progress, when it loops without end).
    const int64_t one_read = ContentDuration(ic) - o.start_time;
    const int64_t length = one_read * (o.stream_loop > 0 ? o.stream_loop + 1 : 1);
    if (length > FInputDuration) FInputDuration = length;
  }
  const int index = Fnb_input_files() - 1;

  for (const TSpecifierOpt& so : o.dump_attachment)
    for (unsigned i = 0; i < ic->nb_streams; ++i)
      if (check_stream_specifier(ic, ic->streams[i], so.specifier.c_str()) == 1)
        dump_attachment(ic->streams[i], so.u.str);

  reset_options(o, 1, false);
  return index;
}

}  // namespace vx
