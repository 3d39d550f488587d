// Settling each output stream's parameters from its source and the options, the choosers
// that fit them to what an encoder supports, and two-pass statistics files (the codecs are
// opened in codec_open.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "on_demand.h"
#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {
namespace {

constexpr AVRational CMicroseconds{1, AV_TIME_BASE};

AVRational FrameRateOf(const AVStream* st) {
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
  return st->r_frame_rate;
}

// Above this a stream's rate is a clock, not pictures (cameras reach 240).
constexpr double CMaxPictureRate = 250;

bool PlausibleRate(AVRational r) { return r.num > 0 && r.den > 0 && av_q2d(r) <= CMaxPictureRate; }

bool IsFormat(const AVOutputFormat* f, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcmp(f->name, n) == 0) return true;
  return false;
}

// Formats the encoders of motion JPEG accept once unofficial output is allowed.
// The JPEG encoders list the limited-range formats too, but take them only with unofficial
// strictness: at the normal strictness they get the full-range ones.
constexpr AVPixelFormat MJPEG_PixelFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                                AV_PIX_FMT_NONE};
constexpr AVPixelFormat LJPEG_PixelFormats[] = {AV_PIX_FMT_BGR24,    AV_PIX_FMT_BGRA,     AV_PIX_FMT_BGR0,
                                                AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ422P,
                                                AV_PIX_FMT_NONE};

// The default layout of `channels`; false when there is none with a known channel order.
bool DefaultLayout(AVChannelLayout* layout, int channels) {
  ff::av_channel_layout_uninit(layout);
  ff::av_channel_layout_default(layout, channels);
  return layout->order == AV_CHANNEL_ORDER_NATIVE;
}

// The field order the muxer writes: the source's for interlaced pictures (or -top's),
// progressive otherwise (and after deinterlacing).
AVFieldOrder FieldOrderFor(bool deinterlaced, int top_field_first, AVFieldOrder source) {
  if (deinterlaced) return AV_FIELD_PROGRESSIVE;
  if (top_field_first >= 0) return top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
  if (source == AV_FIELD_TT || source == AV_FIELD_BB || source == AV_FIELD_TB || source == AV_FIELD_BT)
    return source;
  return AV_FIELD_PROGRESSIVE;
}

// The forced key frames' times are kept in microseconds until the encoder's time base is known.
void RescaleForcedKeyFrames(TOutputStream* ost) {
  for (int64_t& t : ost->forced_kf_pts) t = ff::av_rescale_q(t, CMicroseconds, ost->enc_ctx->time_base);
}

}  // namespace

AVRational TTranscoder::SourceFrameRate(const TInputStream* ist) const {
  AVStream* st = ist->st;
  if (PlausibleRate(ist->framerate)) return ist->framerate;  // -r before the input
  if (PlausibleRate(st->r_frame_rate)) return st->r_frame_rate;
  AVFormatContext* ic = Finput_files[static_cast<size_t>(ist->file_index)].ctx.get();
  AVRational guess = ff::av_guess_frame_rate(ic, st, nullptr);
  if (!PlausibleRate(guess)) guess = st->avg_frame_rate;
  if (!PlausibleRate(guess)) return AVRational{25, 1};
  // An average over odd spacing is a fraction of large terms: one that encoders take.
  if (guess.num > 65535 || guess.den > 65535) guess = ff::av_d2q(av_q2d(guess), 65535);
  return guess;
}

void TTranscoder::choose_sample_rate(AVCodecContext* c, const AVCodec* codec) {
  if (!codec || !codec->supported_samplerates) return;
  int best = 0;
  int64_t best_dist = INT32_MAX;
  for (const int* p = codec->supported_samplerates; *p; ++p) {
    const int64_t dist = std::llabs(static_cast<int64_t>(c->sample_rate) - *p);
    if (dist < best_dist) {
      best_dist = dist;
      best = *p;
    }
  }
  if (best_dist)
    FFLogger()->Log(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)", best);
  c->sample_rate = best;
}

void TTranscoder::choose_sample_fmt(AVCodecContext* c, const AVCodec* codec) {
  if (!codec || !codec->sample_fmts) return;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == c->sample_fmt) return;
  // The format that loses least: the same samples in the other arrangement (planar or
  // packed), else the narrowest at least as wide (doubles for 32-bit samples), else the
  // widest there is.
  AVSampleFormat first = codec->sample_fmts[0];
  if (c->sample_fmt != AV_SAMPLE_FMT_NONE) {
    const int bps = ff::av_get_bytes_per_sample(c->sample_fmt);
    AVSampleFormat twin = AV_SAMPLE_FMT_NONE, wider = AV_SAMPLE_FMT_NONE, widest = AV_SAMPLE_FMT_NONE, dbl = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p) {
      const int out = ff::av_get_bytes_per_sample(*p);
      if (ff::av_get_packed_sample_fmt(*p) == ff::av_get_packed_sample_fmt(c->sample_fmt) && twin == AV_SAMPLE_FMT_NONE)
        twin = *p;
      if (bps == 4 && out == 8 && dbl == AV_SAMPLE_FMT_NONE) dbl = *p;
      if (out >= bps && (wider == AV_SAMPLE_FMT_NONE || out < ff::av_get_bytes_per_sample(wider))) wider = *p;
      if (widest == AV_SAMPLE_FMT_NONE || out > ff::av_get_bytes_per_sample(widest)) widest = *p;
    }
    first = twin != AV_SAMPLE_FMT_NONE ? twin : dbl != AV_SAMPLE_FMT_NONE ? dbl : wider != AV_SAMPLE_FMT_NONE ? wider : widest;
  }
  if ((codec->capabilities & AV_CODEC_CAP_LOSSLESS) && c->sample_fmt != AV_SAMPLE_FMT_NONE &&
      ff::av_get_bytes_per_sample(c->sample_fmt) > ff::av_get_bytes_per_sample(first))
    FFLogger()->Log(this, llError, "Conversion will not be lossless.");
  if (const char* name = ff::av_get_sample_fmt_name(c->sample_fmt))
    FFLogger()->Log(this, llWarning,
                    "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
                    name, codec->name, ff::av_get_sample_fmt_name(first));
  c->sample_fmt = first;
}

// The formats an encoder takes, ended by AV_PIX_FMT_NONE; null when it names none. Strict
// JPEG encoders take only the full-range YUV (or RGB) formats.
static const AVPixelFormat* EncoderFormatList(const AVCodecContext* c, const AVCodec* codec) {
  if (!codec || !codec->pix_fmts) return nullptr;
  if (c->strict_std_compliance > FF_COMPLIANCE_UNOFFICIAL) {
    if (c->codec_id == AV_CODEC_ID_MJPEG) return MJPEG_PixelFormats;
    if (c->codec_id == AV_CODEC_ID_LJPEG) return LJPEG_PixelFormats;
  }
  return codec->pix_fmts;
}

std::vector<AVPixelFormat> TTranscoder::EncoderPixelFormats(const AVCodecContext* c, const AVCodec* codec) {
  std::vector<AVPixelFormat> formats;
  for (const AVPixelFormat* p = EncoderFormatList(c, codec); p && *p != AV_PIX_FMT_NONE; ++p) formats.push_back(*p);
  return formats;
}

void TTranscoder::choose_pixel_fmt(AVCodecContext* c, const AVCodec* codec) {
  const AVPixelFormat* p = EncoderFormatList(c, codec);
  if (!p) return;
  const AVPixelFormat wanted = c->pix_fmt;
  if (wanted == AV_PIX_FMT_NONE) {
    c->pix_fmt = p[0];
    return;
  }
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(wanted);
  const int has_alpha = desc && desc->nb_components % 2 == 0;
  AVPixelFormat best = AV_PIX_FMT_NONE;
  for (; *p != AV_PIX_FMT_NONE; ++p) {
    best = best == AV_PIX_FMT_NONE ? *p : ff::av_find_best_pix_fmt_of_2(best, *p, wanted, has_alpha, nullptr);
    if (*p == wanted) break;
  }
  if (*p == AV_PIX_FMT_NONE)
    FFLogger()->Log(nullptr, llWarning,
                    "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"",
                    ff::av_get_pix_fmt_name(wanted), codec->name, ff::av_get_pix_fmt_name(best));
  c->pix_fmt = best;
}

int TTranscoder::StreamSideData(TOutputStream* ost, TInputStream* ist) {
  AVStream* st = ost->st;
  if (ost->stream_copy && !ost->join_master) {
    for (int i = 0; i < ist->st->nb_side_data; ++i) {
      const AVPacketSideData& sd = ist->st->side_data[i];
      bool present = false;
      for (int j = 0; j < st->nb_side_data; ++j) present = present || st->side_data[j].type == sd.type;
      if (present) continue;
      uint8_t* dst = ff::av_stream_new_side_data(st, sd.type, sd.size);
      if (!dst) {
        FLastErrMsg = "Could not copy the stream's side data (out of memory)";
        return AVERROR(ENOMEM);
      }
      memcpy(dst, sd.data, sd.size);
    }
  }
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return 0;
  const AVDictionaryEntry* tag = ff::av_dict_get(st->metadata, "rotate", nullptr, AV_DICT_MATCH_CASE);
  if (!tag) return 0;
  char* end = nullptr;
  const double degrees = strtod(tag->value, &end);
  if (end == tag->value || *end != '\0' || !std::isfinite(degrees)) {
    FLastErrMsg = Format("Invalid rotation '%s' for output stream #%d:%d: a number of degrees is expected.",
                         tag->value, ost->file_index, ost->index);
    return AVERROR(EINVAL);
  }
  ff::av_dict_set(&st->metadata, "rotate", nullptr, 0);
  // The tag turns the picture clockwise for display; the matrix counts counterclockwise.
  uint8_t* dst = nullptr;
  for (int j = 0; j < st->nb_side_data && !dst; ++j)
    if (st->side_data[j].type == AV_PKT_DATA_DISPLAYMATRIX && st->side_data[j].size >= 9 * 4) dst = st->side_data[j].data;
  if (!dst) dst = ff::av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
  if (!dst) {
    FLastErrMsg = "Could not set the stream's rotation (out of memory)";
    return AVERROR(ENOMEM);
  }
  ff::av_display_rotation_set(reinterpret_cast<int32_t*>(dst), -degrees);
  return 0;
}

int TTranscoder::StreamCopyParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc) {
  if (ost->join_master) {
    // A later set of join mode writes into set 0's stream as it is.
    ost->packet_time_base = ist->st->time_base;
    return 0;
  }
  AVCodecParameters* par = ost->st->codecpar;
  const AVCodecParameters* ipar = ist->st->codecpar;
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
  return 0;
}

int TTranscoder::EncodingParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc,
                                      int position) {
  int ret = EnsureEncoderContext(ost);
  if (ret < 0) return ret;
  ist->decoding_needed = 1;
  ost->encoding_needed = 1;
  // Pictures and sound go through filter graphs on their way to the encoder: the filter
  // library is loaded by the first job that encodes them (a stream copy never needs it).
  const AVMediaType kind = ost->enc_ctx->codec_type;
  if (kind == AVMEDIA_TYPE_VIDEO || kind == AVMEDIA_TYPE_AUDIO) {
    const std::string why = LoadFilterLibrary();
    if (!why.empty()) {
      FLastErrMsg = why;
      return AVERROR(ENOSYS);
    }
  }
  if (ost->join_master) return JoinedEncodingParameters(ost, ist);
  CommonEncoderSettings(ost, ist->st->codecpar);
  switch (ost->enc_ctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: ret = AudioEncodingParameters(ost, ist); break;
    case AVMEDIA_TYPE_VIDEO: ret = VideoEncodingParameters(ost, ist, oc); break;
    case AVMEDIA_TYPE_SUBTITLE: SubtitleEncodingParameters(ost, ist->st->codecpar); break;
    default:
      FLastErrMsg = "invalid codec_type of output stream";
      return -1;
  }
  if (ret < 0) return ret;
  return TwoPassStatistics(ost, position);
}

int TTranscoder::EnsureEncoderContext(TOutputStream* ost) {
  if (ost->enc_ctx) return 0;
  // A stream whose codec has no encoder still gets its parameters; opening reports it.
  ost->enc_ctx = NewCodecContext(nullptr);
  if (!ost->enc_ctx) {
    FLastErrMsg = "Could not alloc stream.";
    return AVERROR(ENOMEM);
  }
  ost->enc_ctx->codec_type = ost->st->codecpar->codec_type;
  return 0;
}

void TTranscoder::CommonEncoderSettings(TOutputStream* ost, const AVCodecParameters* dpar) {
  AVCodecContext* enc = ost->enc_ctx.get();
  enc->codec_id = ost->st->codecpar->codec_id;
  enc->codec_tag = ost->st->codecpar->codec_tag;  // a "-tag" given for this stream
  enc->bits_per_raw_sample = dpar->bits_per_raw_sample;
  enc->chroma_sample_location = dpar->chroma_location;
  if (!ost->enc) ost->enc = ff::avcodec_find_encoder(ost->st->codecpar->codec_id);
  // The compliance level decides pixel formats and experimental codecs before the options
  // reach the encoder at opening.
  if (const AVDictionaryEntry* e = ff::av_dict_get(ost->opts.get(), "strict", nullptr, 0))
    ff::av_opt_set(enc, "strict", e->value, 0);
}

// --- audio ---

int TTranscoder::AudioEncodingParameters(TOutputStream* ost, TInputStream* ist) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecParameters* dpar = ist->st->codecpar;
  int ret = AllocAudioFifo(ost);
  if (ret >= 0) ret = AudioFormatFromFilters(ost, dpar);
  if (ret < 0) return ret;
  SettleAudioRateAndFormat(ost, dpar);
  ret = SettleAudioChannels(ost, dpar);
  if (ret < 0) return ret;
  const AVSampleFormat dec_packed = ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(dpar->format));
  ost->audio_resample = !(enc->sample_rate == dpar->sample_rate && Faudio_sync_method <= 1 &&
                          ff::av_get_packed_sample_fmt(enc->sample_fmt) == dec_packed &&
                          ff::av_channel_layout_compare(&enc->ch_layout, &dpar->ch_layout) == 0);
  // Decided before the decoder is asked to mix down, which may give the encoder the mix's
  // layout.
  const int dec_channels = DecoderDownmix(ost, ist);
  ost->resample_sample_fmt = dec_packed;
  ost->resample_channels = dec_channels;
  ost->resample_sample_rate = dpar->sample_rate;
  return 0;
}

int TTranscoder::AllocAudioFifo(TOutputStream* ost) {
  ost->fifo.reset(ff::av_fifo_alloc2(1024, 1, 0));
  if (ost->fifo) return 0;
  FLastErrMsg = "av_fifo_alloc failed";
  return AVERROR(ENOMEM);
}

int TTranscoder::AudioFormatFromFilters(TOutputStream* ost, const AVCodecParameters* dpar) {
  if (ost->avfilter.empty() || ost->audio_channels_mapped) return 0;
  // The encoder takes what the filters deliver where the words did not say: "loudnorm"
  // gives 192 kHz, "pan=mono" one channel.
  AVCodecContext* enc = ost->enc_ctx.get();
  TAudioFilterGraph::TFormat from, made;
  from.fmt = ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(dpar->format));
  from.rate = dpar->sample_rate;
  if (dpar->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) ff::av_channel_layout_copy(&from.layout, &dpar->ch_layout);
  else ff::av_channel_layout_default(&from.layout, dpar->ch_layout.nb_channels);
  std::string error;
  const int ret = TAudioFilterGraph::Probe(from, ost->avfilter, made, error);
  ff::av_channel_layout_uninit(&from.layout);
  if (ret < 0) {
    ff::av_channel_layout_uninit(&made.layout);
    FLastErrMsg = print_error(error.empty() ? std::string("Error opening audio filters") : error, ret);
    return ret;
  }
  if (!enc->sample_rate) enc->sample_rate = made.rate;
  if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) enc->sample_fmt = made.fmt;
  if (enc->ch_layout.nb_channels == 0) ff::av_channel_layout_copy(&enc->ch_layout, &made.layout);
  ff::av_channel_layout_uninit(&made.layout);
  return 0;
}

void TTranscoder::SettleAudioRateAndFormat(TOutputStream* ost, const AVCodecParameters* dpar) {
  AVCodecContext* enc = ost->enc_ctx.get();
  if (!enc->sample_rate) enc->sample_rate = dpar->sample_rate;
  choose_sample_rate(enc, ost->enc);
  enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
  if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) enc->sample_fmt = static_cast<AVSampleFormat>(dpar->format);
  choose_sample_fmt(enc, ost->enc);
}

int TTranscoder::SettleAudioChannels(TOutputStream* ost, const AVCodecParameters* dpar) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const bool from_source = !ost->audio_channels_mapped && enc->ch_layout.nb_channels == 0;
  if (ost->audio_channels_mapped) {
    if (enc->ch_layout.nb_channels == 0 && !DefaultLayout(&enc->ch_layout, ost->audio_channels_mapped)) {
      FLastErrMsg = "Unable to find an appropriate channel layout for requested number of channel";
      return -1;
    }
    for (int i = ost->audio_channels_mapped; i < 16; ++i) ost->audio_channels_map[i] = -1;
  } else if (enc->ch_layout.nb_channels == 0) {
    ff::av_channel_layout_copy(&enc->ch_layout, &dpar->ch_layout);
  }
  // Encoders need a layout with a channel order; a count alone gets its default layout.
  if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && enc->ch_layout.nb_channels > 0)
    DefaultLayout(&enc->ch_layout, enc->ch_layout.nb_channels);
  EncoderLayout(ost, from_source);
  return 0;
}

void TTranscoder::EncoderLayout(TOutputStream* ost, bool from_source) {
  // An encoder that names the layouts it takes (ALAC takes 7.1 only with wide front speakers)
  // gets one of them when the one chosen is not among them, as the tool chooses: for the
  // source's own layout the one the filter graph settles on between the two (7.1 becomes
  // 6.1), for a count given with -ac the first with as many channels.
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodec* codec = ost->enc;
  if (!codec || !codec->ch_layouts || enc->ch_layout.nb_channels <= 0) return;
  const AVChannelLayout* same_count = nullptr;
  std::string names;
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
    if (ff::av_channel_layout_compare(l, &enc->ch_layout) == 0) return;
    if (!same_count && l->nb_channels == enc->ch_layout.nb_channels) same_count = l;
    char name[128] = {0};
    if (ff::av_channel_layout_describe(l, name, sizeof(name)) > 0) names += (names.empty() ? "" : "|") + std::string(name);
  }
  AVChannelLayout chosen{};
  if (from_source && enc->sample_rate > 0 && !names.empty()) {
    TAudioFilterGraph::TFormat in, made;
    in.fmt = ff::av_get_packed_sample_fmt(enc->sample_fmt);
    in.rate = enc->sample_rate;
    in.layout = enc->ch_layout;
    std::string error;
    if (in.fmt == AV_SAMPLE_FMT_NONE ||
        TAudioFilterGraph::Probe(in, "aformat=channel_layouts=" + names, made, error) < 0) {
      ff::av_channel_layout_uninit(&made.layout);
      return;  // the encoder says what it misses as it opens
    }
    chosen = made.layout;
  } else if (!same_count || ff::av_channel_layout_copy(&chosen, same_count) < 0) {
    return;
  }
  ff::av_channel_layout_uninit(&enc->ch_layout);
  enc->ch_layout = chosen;
}

int TTranscoder::DecoderDownmix(TOutputStream* ost, TInputStream* ist) {
  // Fewer channels are mixed by the resampler's matrix; the decoder mixes down itself only
  // when -ac asked it to on the input side (and it can).
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecParameters* dpar = ist->st->codecpar;
  const int dec_channels = dpar->ch_layout.nb_channels;
  const AVClass* priv = ist->avdec ? ist->avdec->priv_class : nullptr;
  if (!priv || ist->requested_channels <= 0 || ist->requested_channels > 2 ||
      ist->requested_channels >= dec_channels || ost->audio_channels_mapped ||
      !ff::av_opt_find(&priv, "downmix", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
    return dec_channels;
  char layout[64] = {0};
  AVChannelLayout asked{};
  ff::av_channel_layout_default(&asked, ist->requested_channels);
  int channels = dec_channels;
  if (ff::av_channel_layout_describe(&asked, layout, sizeof(layout)) > 0) {
    AVDictionary* d = ist->opts.release();
    ff::av_dict_set(&d, "downmix", layout, 0);
    ist->opts.reset(d);
    channels = ist->requested_channels;
    // An encoder that follows the source follows what the decoder now gives.
    if (ff::av_channel_layout_compare(&enc->ch_layout, &dpar->ch_layout) == 0) {
      ff::av_channel_layout_uninit(&enc->ch_layout);
      ff::av_channel_layout_copy(&enc->ch_layout, &asked);
    }
  }
  ff::av_channel_layout_uninit(&asked);
  return channels;
}

// --- video ---

int TTranscoder::VideoEncodingParameters(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecParameters* dpar = ist->st->codecpar;
  int ret = SettlePictureFormat(ost, dpar);
  if (ret < 0) return ret;
  enc->field_order = FieldOrderFor(Fdo_deinterlace != 0, ost->top_field_first, dpar->field_order);
  NoteVideoSource(ost, dpar);
  if (ost->video_resample) enc->bits_per_raw_sample = Fframe_bits_per_raw_sample;
  ret = OpenVideoFilters(ist, ost);
  if (ret < 0) return ret;
  SettleVideoFrameRate(ost, ist, oc);
  RescaleForcedKeyFrames(ost);
  return 0;
}

int TTranscoder::SettlePictureFormat(TOutputStream* ost, const AVCodecParameters* dpar) {
  AVCodecContext* enc = ost->enc_ctx.get();
  ost->pix_fmt_given = enc->pix_fmt != AV_PIX_FMT_NONE;
  if (enc->pix_fmt == AV_PIX_FMT_NONE) enc->pix_fmt = static_cast<AVPixelFormat>(dpar->format);
  choose_pixel_fmt(enc, ost->enc);
  if (enc->pix_fmt == AV_PIX_FMT_NONE) {
    FLastErrMsg = "Video pixel format is unknown, stream cannot be encoded";
    return -1;
  }
  ost->size_given = enc->width && enc->height;
  if (!enc->width || !enc->height) {
    enc->width = dpar->width;
    enc->height = dpar->height;
  }
  return 0;
}

void TTranscoder::NoteVideoSource(TOutputStream* ost, const AVCodecParameters* dpar) {
  const AVCodecContext* enc = ost->enc_ctx.get();
  ost->video_resample = enc->width != dpar->width || enc->height != dpar->height ||
                        enc->pix_fmt != static_cast<AVPixelFormat>(dpar->format);
  ost->resample_width = dpar->width;
  ost->resample_height = dpar->height;
  ost->resample_pix_fmt = static_cast<AVPixelFormat>(dpar->format);
}

int TTranscoder::OpenVideoFilters(TInputStream* ist, TOutputStream* ost) {
  FLastErrMsg.clear();
  const int ret = configure_video_filters(ist, ost);
  if (ret < 0)
    FLastErrMsg = !FLastErrMsg.empty() ? "Error opening filters: " + FLastErrMsg
                                       : print_error("Error opening filters", ret);
  return ret;
}

void TTranscoder::SettleVideoFrameRate(TOutputStream* ost, TInputStream* ist, AVFormatContext* oc) {
  AVCodecContext* enc = ost->enc_ctx.get();
  // Without -r the encoder takes the rate the filters deliver ("fps=10" gives 10).
  if (!ost->frame_rate.num || !ost->frame_rate.den) {
    ost->frame_rate = ost->filters->FrameRate();
    // A graph that passes the source's rate on passes on a rate no camera gives too (a
    // jittered clock's 1000 "per second"). Pictures put into slots at a fixed rate (or into
    // AVI) get a rate that can be; where the muxer keeps each picture's own time the rate is
    // only the clock's tick, as the tool takes it: a coarser one would put two pictures into
    // one slot and drop one of them.
    constexpr int CFinestTick = 65535;  // what every encoder's time base takes
    const bool own_times =
        Fvideo_sync_method == VSYNC_VFR || Fvideo_sync_method == VSYNC_PASSTHROUGH ||
        (Fvideo_sync_method == VSYNC_AUTO && (oc->oformat->flags & AVFMT_VARIABLE_FPS) &&
         !(oc->oformat->name && strcmp(oc->oformat->name, "avi") == 0));
    const bool fine_clock = own_times && ost->frame_rate.num > 0 && ost->frame_rate.den > 0 &&
                            ost->frame_rate.num <= CFinestTick;
    if (!PlausibleRate(ost->frame_rate) && !fine_clock) ost->frame_rate = SourceFrameRate(ist);
  }
  if (ost->enc && ost->enc->supported_framerates && !ost->force_fps)
    ost->frame_rate = ost->enc->supported_framerates[ff::av_find_nearest_q_idx(ost->frame_rate,
                                                                              ost->enc->supported_framerates)];
  enc->time_base = AVRational{ost->frame_rate.den, ost->frame_rate.num};
  enc->framerate = ost->frame_rate;
  if (av_q2d(enc->time_base) < 0.001 && Fvideo_sync_method &&
      (Fvideo_sync_method == VSYNC_CFR ||
       (Fvideo_sync_method == VSYNC_AUTO && !(oc->oformat->flags & AVFMT_VARIABLE_FPS))))
    ff::av_log(oc, AV_LOG_WARNING, "%s",
               "Frame rate very high for a muxer not effciciently supporting it.\n"
               "Please consider specifiying a lower framerate, a different muxer or -vsync 2\n");
}

// --- subtitles ---

void TTranscoder::SubtitleEncodingParameters(TOutputStream* ost, const AVCodecParameters* dpar) {
  AVCodecContext* enc = ost->enc_ctx.get();
  enc->time_base = CMicroseconds;
  if (!enc->width) {
    enc->width = dpar->width;
    enc->height = dpar->height;
  }
}

int TTranscoder::TwoPassStatistics(TOutputStream* ost, int position) {
  AVCodecContext* enc = ost->enc_ctx.get();
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
  std::string logname = Format("%s-%d.log",
                               Fpass_logfilename_prefix.empty() ? std::string("ffencoder2pass")
                                                                : Fpass_logfilename_prefix,
                               position);
  if (logname.size() > 1023) logname.resize(1023);
  if (ost->enc && strcmp(ost->enc->name, "libx264") == 0) {
    AVDictionary* d = ost->opts.release();
    ff::av_dict_set(&d, "stats", logname.c_str(), AV_DICT_DONT_OVERWRITE);
    ost->opts.reset(d);
  } else if (enc->flags & AV_CODEC_FLAG_PASS2) {
    uint8_t* buf = nullptr;
    size_t size = 0;
    const int ret = ffutils_read_file(logname, &buf, &size);
    if (ret == AVERROR(ENOMEM)) {
      FLastErrMsg = Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                           logname);
      return ret;
    }
    if (ret < 0) {
      FLastErrMsg = Format("Error reading log file \"%s\" for pass-2 encoding", logname);
      return -1;
    }
    enc->stats_in = reinterpret_cast<char*>(buf);
  } else {
    ost->logfile.reset(fopen(logname.c_str(), "wb"));
    if (!ost->logfile) {
      FLastErrMsg = Format("Cannot write log file %s for pass-1 encoding", logname);
      return -1;
    }
  }
  return 0;
}

int TTranscoder::JoinedEncodingParameters(TOutputStream* ost, TInputStream* ist) {
  // The encoder is set 0's, settled already: this set only fits its own input to it.
  const TOutputStream* m = ost->join_master;
  AVCodecContext* enc = ost->enc_ctx.get();
  const AVCodecParameters* dpar = ist->st->codecpar;
  ost->enc = m->enc;
  ost->packet_time_base = enc->time_base;
  switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      const int ret = AllocAudioFifo(ost);
      if (ret < 0) return ret;
      ost->audio_resample = 1;
      ost->resample_sample_fmt = ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(dpar->format));
      ost->resample_channels = dpar->ch_layout.nb_channels;
      ost->resample_sample_rate = dpar->sample_rate;
      return 0;
    }
    case AVMEDIA_TYPE_VIDEO: {
      ost->frame_rate = m->frame_rate;
      NoteVideoSource(ost, dpar);
      RescaleForcedKeyFrames(ost);
      const AVRational sar = enc->sample_aspect_ratio;
      const int ret = OpenVideoFilters(ist, ost);
      enc->sample_aspect_ratio = sar;  // the shared encoder keeps set 0's
      ost->st->sample_aspect_ratio = sar;
      return ret < 0 ? ret : 0;
    }
    default:
      return 0;
  }
}

}  // namespace vx
