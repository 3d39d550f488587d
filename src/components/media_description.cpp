// The decoder component's description of the file as data (TCustomDecoder::Describe): the
// container, each stream, the chapters and the tags, read from the opened context.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vexlo/ff_decoder.h"
#include "decoder_state.h"
#include "ffutils.h"

namespace vx {
namespace {

// A time base with a non-positive part leaves the value as it is. Otherwise 90000 at 1/90000
// becomes 1000000 µs.
int64_t ToMicroseconds(int64_t time, AVRational time_base) {
  if (time_base.num <= 0 || time_base.den <= 0) return time;
  return ff::av_rescale_q(time, time_base, AV_TIME_BASE_Q);
}

TRatio Ratio(AVRational q) {
  // A zero or negative part gives a default TRatio, which the callers test with Known().
  if (q.num <= 0 || q.den <= 0) return {};
  return {q.num, q.den};
}

std::string Text(const char* s) { return s ? s : ""; }

// A colour property's name; empty when the file leaves it open.
template <class E>
std::string ColorName(const char* (*name)(E), E value, E unspecified) {
  // A null name function or the format's "unspecified" value both give an empty name.
  if (value == unspecified || !name) return "";
  return Text(name(value));
}

TStreamKind KindOf(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return TStreamKind::Video;
    case AVMEDIA_TYPE_AUDIO: return TStreamKind::Audio;
    case AVMEDIA_TYPE_SUBTITLE: return TStreamKind::Subtitle;
    case AVMEDIA_TYPE_DATA: return TStreamKind::Data;
    case AVMEDIA_TYPE_ATTACHMENT: return TStreamKind::Attachment;
    // Any media type not listed, such as unknown, maps to Unknown.
    default: return TStreamKind::Unknown;
  }
}

TFieldOrder FieldOrderOf(AVFieldOrder order) {
  switch (order) {
    case AV_FIELD_PROGRESSIVE: return TFieldOrder::Progressive;
    case AV_FIELD_TT: return TFieldOrder::TopFirst;
    case AV_FIELD_BB: return TFieldOrder::BottomFirst;
    case AV_FIELD_TB: return TFieldOrder::TopCodedBottomFirst;
    case AV_FIELD_BT: return TFieldOrder::BottomCodedTopFirst;
    default: return TFieldOrder::Unknown;
  }
}

// The display matrix of a stream (nine 32-bit values), or nullptr.
const int32_t* DisplayMatrix(const AVStream* st) {
#ifdef FF_API_GET_SIDE_DATA
  // Newer libraries keep the display matrix in the codec parameters' coded side data; the other
  // branch reads it from the stream's side data.
  const AVPacketSideData* sd = ff::av_packet_side_data_get(st->codecpar->coded_side_data,
                                                           st->codecpar->nb_coded_side_data,
                                                           AV_PKT_DATA_DISPLAYMATRIX);
  // Data shorter than nine 32-bit values is treated as no matrix, so av_display_rotation_get never
  // reads past it.
  if (!sd || sd->size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(sd->data);
#else
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return nullptr;
  return reinterpret_cast<const int32_t*>(data);
#endif
}

// Every entry of a dictionary but the keys left out, in its order.
TTagList Tags(const AVDictionary* dict, std::initializer_list<const char*> left_out = {}) {
  TTagList tags;
  const AVDictionaryEntry* e = nullptr;
  // A null dictionary gives an empty list. An empty key with AV_DICT_IGNORE_SUFFIX visits every
  // entry in order.
  while (dict && (e = ff::av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    bool skip = false;
    // Left-out keys are compared without regard to case, so "Language" is dropped as well as
    // "language".
    for (const char* key : left_out) skip = skip || strcasecmp(e->key, key) == 0;
    if (!skip) tags.emplace_back(Text(e->key), Text(e->value));
  }
  return tags;
}

void DescribePicture(const AVStream* st, TStreamDescription& d) {
  const AVCodecParameters* par = st->codecpar;
  d.Width = par->width;
  d.Height = par->height;
  // The container's shape of a pixel wins over the codec's, as players take it.
  AVRational sar = st->sample_aspect_ratio;
  // If the stream's pixel shape is missing or invalid, the codec's is used.
  if (sar.num <= 0 || sar.den <= 0) sar = par->sample_aspect_ratio;
  d.SampleAspect = Ratio(sar);
  // DAR is derived only when the pixel shape is known and both dimensions are positive, so a
  // 1920x1080 stream with SAR 1:1 gets 16:9.
  if (d.SampleAspect.Known() && par->width > 0 && par->height > 0) {
    AVRational dar{0, 0};
    ff::av_reduce(&dar.num, &dar.den, static_cast<int64_t>(par->width) * sar.num,
                  static_cast<int64_t>(par->height) * sar.den, 1024 * 1024);
    d.DisplayAspect = Ratio(dar);
  }
  d.FrameRate = Ratio(st->avg_frame_rate);
  // If the average frame rate is unknown, r_frame_rate stands in.
  if (!d.FrameRate.Known()) d.FrameRate = Ratio(st->r_frame_rate);
  const auto format = static_cast<AVPixelFormat>(par->format);
  if (format != AV_PIX_FMT_NONE) {
    d.PixelFormat = Text(ff::av_get_pix_fmt_name(format));
    // The bit depth is the depth of the format's first component, for example 10 for a 10-bit YUV
    // format.
    if (const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format)) d.BitDepth = desc->comp[0].depth;
  }
  // If the pixel format gives no depth, bits_per_raw_sample is used when positive.
  if (d.BitDepth <= 0 && par->bits_per_raw_sample > 0) d.BitDepth = par->bits_per_raw_sample;
  d.ColorRange = ColorName(ff::av_color_range_name, par->color_range, AVCOL_RANGE_UNSPECIFIED);
  d.ColorPrimaries = ColorName(ff::av_color_primaries_name, par->color_primaries, AVCOL_PRI_UNSPECIFIED);
  d.ColorTransfer = ColorName(ff::av_color_transfer_name, par->color_trc, AVCOL_TRC_UNSPECIFIED);
  d.ColorMatrix = ColorName(ff::av_color_space_name, par->color_space, AVCOL_SPC_UNSPECIFIED);
  d.FieldOrder = FieldOrderOf(par->field_order);
  if (const int32_t* matrix = DisplayMatrix(st)) {
    const double degrees = ff::av_display_rotation_get(matrix);
    if (std::isfinite(degrees)) {
      // Whole degrees where the matrix means them (it holds 16.16 fixed point), and -180 is 180.
      double rounded = std::round(degrees * 100) / 100;
      if (rounded <= -180) rounded += 360;
      // Comparing with zero also catches -0.0, which is stored as 0.
      d.Rotation = rounded == 0 ? 0 : rounded;
      d.HasRotation = true;
    }
  }
}

void DescribeSound(const AVStream* st, TStreamDescription& d) {
  const AVCodecParameters* par = st->codecpar;
  d.SampleRate = par->sample_rate;
  d.Channels = par->ch_layout.nb_channels;
  if (d.Channels > 0) {
    char layout[128] = {0};
    // The layout text is kept only when av_channel_layout_describe reports a positive length.
    if (ff::av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) d.ChannelLayout = layout;
  }
  const auto format = static_cast<AVSampleFormat>(par->format);
  if (format != AV_SAMPLE_FMT_NONE) d.SampleFormat = Text(ff::av_get_sample_fmt_name(format));
  // The raw sample depth wins; if it is not positive, the coded depth is used, and a negative
  // result is clamped to 0.
  d.BitDepth = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
  if (d.BitDepth < 0) d.BitDepth = 0;
}

TStreamDescription DescribeStream(const AVStream* st, int index) {
  const AVCodecParameters* par = st->codecpar;
  TStreamDescription d;
  d.Index = index;
  d.Id = st->id;
  d.Kind = KindOf(par->codec_type);
  if (par->codec_id != AV_CODEC_ID_NONE) {
    d.CodecName = Text(ff::avcodec_get_name(par->codec_id));
    if (const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(par->codec_id)) d.CodecLongName = Text(desc->long_name);
    // A negative profile means none is set, so no profile name is looked up.
    if (par->profile >= 0) d.Profile = Text(ff::avcodec_profile_name(par->codec_id, par->profile));
  }
  // A bit rate of zero or less is left unset, and the same applies to a negative or missing
  // duration below.
  if (par->bit_rate > 0) d.BitRate = par->bit_rate;
  if (st->start_time != AV_NOPTS_VALUE) d.StartTime = ToMicroseconds(st->start_time, st->time_base);
  if (st->duration != AV_NOPTS_VALUE && st->duration >= 0) d.Duration = ToMicroseconds(st->duration, st->time_base);
  d.Language = GetMetaValue(st->metadata, "language", "");
  d.Title = GetMetaValue(st->metadata, "title", "");
  d.Default = (st->disposition & AV_DISPOSITION_DEFAULT) != 0;
  d.Forced = (st->disposition & AV_DISPOSITION_FORCED) != 0;
  // Language and title already have their own fields, so they are left out of the tag list.
  d.Tags = Tags(st->metadata, {"language", "title"});
  if (d.Kind == TStreamKind::Video) DescribePicture(st, d);
  if (d.Kind == TStreamKind::Audio) DescribeSound(st, d);
  return d;
}

}  // namespace

TMediaDescription TCustomDecoder::Describe() {
  TMediaDescription m;
  const AVFormatContext* ic = FFile->Handle;
  // Without an opened context, the description stays default-constructed after the warning.
  if (!ic) {
    Log(AV_LOG_WARNING, "file not loaded.");
    return m;
  }
  m.FileName = GetFileName();
  m.FormatName = GetFormatName();
  m.FormatLongName = GetFormatLongName();
  m.ShowsIds = ic->iformat && (ic->iformat->flags & AVFMT_SHOW_IDS);
  // The context's duration and start time are already in AV_TIME_BASE units, so unlike stream
  // times they need no rescaling.
  if (ic->duration != AV_NOPTS_VALUE && ic->duration >= 0) m.Duration = ic->duration;
  if (const int64_t size = InputFileSize(); size > 0) m.FileSize = size;
  if (ic->bit_rate > 0) m.BitRate = ic->bit_rate;
  if (ic->start_time != AV_NOPTS_VALUE) m.StartTime = ic->start_time;
  m.Streams.reserve(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) m.Streams.push_back(DescribeStream(ic->streams[i], static_cast<int>(i)));
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* ch = ic->chapters[i];
    // Chapter bounds are converted from each chapter's own time base to microseconds.
    m.Chapters.push_back({ToMicroseconds(ch->start, ch->time_base), ToMicroseconds(ch->end, ch->time_base),
                          GetMetaValue(ch->metadata, "title", "")});
  }
  m.Tags = Tags(ic->metadata);
  return m;
}

}  // namespace vx
