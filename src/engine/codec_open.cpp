// Opening a job's codecs: the experimental check, the encoders (with the muxer's streams
// learning their parameters) and the decoders.
#include <cmath>
#include <cstring>

#include "encoder_probe.h"
#include "transcoder.h"
#include "ffutils.h"
#include "vexlo/logger.h"

namespace vx {

// Raises only when the codec carries the experimental flag and the context is stricter than
// experimental. A null codec, or a context already at experimental strictness or below, returns
// without a word.
void TTranscoder::assert_codec_experimental(AVCodecContext* c, const AVCodec* codec, bool encoder) {
  if (!codec || !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) ||
      c->strict_std_compliance <= FF_COMPLIANCE_EXPERIMENTAL)
    return;
  const char* kind = encoder ? "encoder" : "decoder";
  std::string text = Format(
      "%s \"%s\" is experimental and might produce bad results.\r\nAdd \"-strict experimental\" "
      "if you want to use it.",
      kind, codec->name);
  // The lookup by id gives the registered codec for that id, which may be the very one rejected.
  // It is only suggested when it lacks the experimental flag.
  const AVCodec* other = encoder ? ff::avcodec_find_encoder(codec->id) : ff::avcodec_find_decoder(codec->id);
  if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
    text += Format("\r\nOr use the non experimental %s \"%s\"", kind, other->name);
  RaiseException(text);
}

int TTranscoder::OpenEncoder(TOutputStream* ost, std::string& error) {
  AVCodecContext* enc = ost->enc_ctx.get();
  const std::string caption = AVMediaTypeCaption(enc->codec_type);
  if (!ost->enc) {
    error = Format("Encoder (codec %s) not found for output stream #%d:%d (%s)",
                   ff::avcodec_get_name(ost->st->codecpar->codec_id), ost->file_index, ost->index, caption);
    return AVERROR(EINVAL);
  }
  // `source_index` is used unchecked, so every stream reaching here must have a valid source input
  // stream.
  TInputStream* ist = Finput_streams[static_cast<size_t>(ost->source_index)].get();
  if (ist->dec_ctx && ist->dec_ctx->subtitle_header && !enc->subtitle_header) {
    const int n = ist->dec_ctx->subtitle_header_size;
    // One zeroed byte more than the header keeps the copy NUL-terminated. For example, a 300-byte
    // header gets 301 bytes. It is only copied when the encoder has no header of its own.
    enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(n) + 1));
    if (!enc->subtitle_header) {
      error = "av_malloc failed";
      return AVERROR(ENOMEM);
    }
    memcpy(enc->subtitle_header, ist->dec_ctx->subtitle_header, static_cast<size_t>(n));
    enc->subtitle_header_size = n;
  }
  // The dictionary leaves its owner for the C call, which may replace the pointer, and is handed
  // back afterwards. The same release/reset pair wraps `avcodec_open2` below.
  AVDictionary* opts = ost->opts.release();
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
  ost->opts.reset(opts);
  assert_codec_experimental(enc, ost->enc, true);
  if (FJoinMode) {
    // Kept for the encoders that start afresh at each joint.
    ost->codec_id_join = enc->codec_id;
    AVDictionary* copy = nullptr;
    // The copy is taken before `avcodec_open2` removes the entries it consumes, so it still holds
    // the full option set for reopening at a joint.
    ff::av_dict_copy(&copy, ost->opts.get(), 0);
    ost->opts_join.reset(copy);
  }
  std::string reason;
  int ret = 0;
  if (EncoderOpeningWouldAbort(enc, ost->enc, ost->opts.get(), reason)) {
    size_t start = 0;
    // Each non-empty line of the probe's reason is logged on its own at error level. Empty lines
    // between consecutive newlines are skipped.
    while (start < reason.size()) {
      size_t end = reason.find('\n', start);
      if (end == std::string::npos) end = reason.size();
      if (end > start) FFLogger()->Log(this, llError, reason.substr(start, end - start));
      start = end + 1;
    }
    ret = AVERROR(EINVAL);
  } else {
    opts = ost->opts.release();
    ret = ff::avcodec_open2(enc, ost->enc, &opts);
    ost->opts.reset(opts);
  }
  // Both a probe rejection and a failed open end here, always reported as EINVAL rather than the
  // library's own code.
  if (ret < 0) {
    error = Format("Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters "
                   "such as bit_rate, rate, width or height. Please check error log message(reported by "
                   "FFLogger) to find out more detail information.",
                   ost->file_index, ost->index, caption);
    return AVERROR(EINVAL);
  }
  AddCodecList(FEncoderList, ost);
  assert_avoptions(ost->opts.get());
  // In join mode the untouched copy replaces the consumed dictionary. This must follow
  // `assert_avoptions`, which is given the dictionary as the open left it.
  if (ost->opts_join) ost->opts = std::move(ost->opts_join);
  // Only 1 to 999 warns. A value like 128 reads as kbit/s given where bit/s is expected.
  if (enc->bit_rate > 0 && enc->bit_rate < 1000)
    FFLogger()->Log(this, llWarning, "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  Fextra_size += enc->extradata_size;

  // The muxer learns the stream from the opened encoder, before the header is written.
  if (ff::avcodec_parameters_from_context(ost->st->codecpar, enc) < 0) {
    error = "av_malloc failed";
    return AVERROR(ENOMEM);
  }
  // Packets leave the encoder in its time base, so both the stream and `packet_time_base` start
  // from it.
  ost->st->time_base = enc->time_base;
  ost->packet_time_base = enc->time_base;
  // The source's "encoder" tag would name the wrong encoder; the muxer writes ours.
  ff::av_dict_set(&ost->st->metadata, "encoder", nullptr, 0);
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
    ost->st->avg_frame_rate = ost->frame_rate;
    ost->st->r_frame_rate = ost->frame_rate;
    ost->st->sample_aspect_ratio = enc->sample_aspect_ratio;
  }
  return 0;
}

int TTranscoder::init_input_stream(int ist_index, std::string& error) {
  TInputStream* ist = Finput_streams[static_cast<size_t>(ist_index)].get();
  // The decoder is opened once (`decoder_opened`), but the clock reset at the end runs on every
  // call.
  if (ist->decoding_needed && !ist->decoder_opened) {
    if (!ist->avdec) {
      error = Format("Decoder (codec %s) not found for input stream #%d:%d",
                     ff::avcodec_get_name(ist->st->codecpar->codec_id), ist->file_index, ist->st->index);
      return AVERROR(EINVAL);
    }
    if (!ist->dec_ctx) {
      ist->dec_ctx = AllocCodecContext(ist->avdec);
      // A failed parameter copy is reported as ENOMEM, the same as a failed allocation.
      if (!ist->dec_ctx || ff::avcodec_parameters_to_context(ist->dec_ctx.get(), ist->st->codecpar) < 0) {
        error = Format("Error while opening decoder for input stream #%d:%d", ist->file_index, ist->st->index);
        return AVERROR(ENOMEM);
      }
      ist->dec_ctx->pkt_timebase = ist->st->time_base;
    }
    AVDictionary* opts = ist->opts.release();
    if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
    // `strict` is put on the context before the experimental check, because that check reads
    // `strict_std_compliance` from the context, not from the options.
    if (const AVDictionaryEntry* e = ff::av_dict_get(opts, "strict", nullptr, 0))
      ff::av_opt_set(ist->dec_ctx.get(), "strict", e->value, 0);
    ist->opts.reset(opts);
    assert_codec_experimental(ist->dec_ctx.get(), ist->avdec, false);
    opts = ist->opts.release();
    const int ret = ff::avcodec_open2(ist->dec_ctx.get(), ist->avdec, &opts);
    ist->opts.reset(opts);
    if (ret < 0) {
      error = Format("Error while opening decoder for input stream #%d:%d", ist->file_index, ist->st->index);
      return AVERROR(EINVAL);
    }
    ist->decoder_opened = true;
    AddCodecList(FDecoderList, ist);
    assert_avoptions(ist->opts.get());
  }
  ist->pts = 0;
  const AVRational fr = ist->st->avg_frame_rate;
  // The clock starts behind by the decoder's delay in pictures. For example, `video_delay` 2 at
  // 25/1 gives -llround(2*1000000*1/25) = -80000 µs. Without a positive rate it stays 0.
  if (fr.num > 0 && fr.den > 0)
    ist->pts = -static_cast<int64_t>(llround(ist->st->codecpar->video_delay * 1000000.0 * fr.den / fr.num));
  ist->next_pts = AV_NOPTS_VALUE;
  ist->dts = ist->next_dts = ist->shown_end = AV_NOPTS_VALUE;
  ist->is_start = 1;
  return 0;
}

}  // namespace vx
