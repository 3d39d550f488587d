// The decoder component's information side: libraries, opening and attaching, counts,
// file and stream records, programs. The description text is in file_info_text.cpp.
#include "vexlo/ff_decoder.h"
#include "ffutils.h"
#include "options.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "vexlo/platform.h"
#include "unicode_filename.h"

namespace vx {
namespace {

constexpr int CLogError = AV_LOG_ERROR;      // 16
constexpr int CLogWarning = AV_LOG_WARNING;  // 24
constexpr int CLogInfo = AV_LOG_INFO;        // 32

// A tag as a decimal number; 0 when absent or not a number.
int32_t TagNumber(const AVDictionary* dict, const char* name) {
  int64_t v = 0;
  if (!TryStrToInt64(GetMetaValue(dict, name, ""), v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// A stream whose time base has a zero denominator gets one it can be rescaled with.
void RepairTimeBase(AVStream* st) {
  if (st->time_base.den == 0) {
    st->time_base.den = st->time_base.num;
    if (st->time_base.den == 0) st->time_base.den = 1;
  }
}

// The fields audio and video streams share.
void FillMediaInfo(AVStream* st, TMediaStreamInfo& r) {
  RepairTimeBase(st);
  r.Language = GetMetaValue(st->metadata, "language", "");
  r.CodecName = GetCodecName(st->codecpar, false);
  r.StartTime = st->start_time;
  if (r.StartTime != AV_NOPTS_VALUE) r.StartTimeScaled = ff::av_rescale_q(r.StartTime, st->time_base, AV_TIME_BASE_Q);
  r.Duration = st->duration;
  if (r.Duration != AV_NOPTS_VALUE) r.DurationScaled = ff::av_rescale_q(r.Duration, st->time_base, AV_TIME_BASE_Q);
  r.BitRate = static_cast<int32_t>(st->codecpar->bit_rate);
}

}  // namespace

TCustomDecoder::TCustomDecoder() : Fsws_flags(SWS_BICUBIC), FOptions(std::make_unique<TFFOptions>()) {}

TCustomDecoder::~TCustomDecoder() {
  TCustomDecoder::CloseFile();
  if (AVLibLoaded()) {
    FreeOptions(*FOptions);
  } else {
    // The libraries that made the option sets are gone; so is the way to free them.
    FOptions->sws_opts = nullptr;
    FOptions->format_opts = nullptr;
    FOptions->codec_opts = nullptr;
  }
}

bool TCustomDecoder::LoadAVLib(const std::string& folder) {
  FFLoader.SetLibraryPath(folder);
  if (!FFLoader.Load(CDecoderLibraries)) {
    FLastErrMsg = FFLoader.LastErrMsg();
    return false;
  }
  InitOptions(*FOptions, Fsws_flags);
  return true;
}

bool TCustomDecoder::AVLibLoaded() const { return FFLoader.Loaded(CDecoderLibraries); }

void TCustomDecoder::UnloadAVLib() { FFLoader.Unload(CDecoderLibraries); }

void TCustomDecoder::Log(int ALevel, const std::string& AMsg) {
  FLastErrMsg = AMsg;
  FFLogger()->Log(this, IntToLogLevel(ALevel), AMsg);
}

int TCustomDecoder::read_interrupt_callback(void* opaque) {
  auto* self = static_cast<TCustomDecoder*>(opaque);
  if (self->ReadTimeout <= 0) return 0;
  if (ff::av_gettime() - self->FLastRead <= static_cast<int64_t>(self->ReadTimeout) * 1000) return 0;
  try {
    self->Log(CLogInfo, "connecting/reading timeout");
  } catch (...) {
    // Nothing may leave a library callback.
  }
  return 1;
}

bool TCustomDecoder::LoadFailed(const std::string& msg, bool log) {
  if (log)
    Log(CLogError, msg);
  else
    FLastErrMsg = msg;
  InitOptions(*FOptions, Fsws_flags);
  CloseFile();
  return false;
}

bool TCustomDecoder::LoadFile(const std::string& AFileName, const std::string& AFormatName) {
  return OpenInput(nullptr, AFileName, AFormatName);
}

bool TCustomDecoder::LoadFile(AVIOContext* AIOContext, const std::string& AFileName, const std::string& AFormatName) {
  return OpenInput(AIOContext, AFileName, AFormatName);
}

bool TCustomDecoder::OpenInput(AVIOContext* pb, const std::string& AFileName, const std::string& AFormatName) {
  FFLoader.CheckLibAV(CDecoderLibraries);
  CloseFile();
  if (!FOptions->sws_opts) InitOptions(*FOptions, Fsws_flags);

  const AVInputFormat* file_iformat = nullptr;
  if (!AFormatName.empty()) {
    file_iformat = ff::av_find_input_format(AFormatName.c_str());
    if (!file_iformat) return LoadFailed(Format("Unknown input format: %s", AFormatName), true);
  }
  // The name first: it raises for a name the libraries cannot take, before anything is held.
  const char* name = nullptr;
  try {
    name = ffmpeg_filename(AFileName);
  } catch (...) {
    InitOptions(*FOptions, Fsws_flags);
    throw;
  }

  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) return LoadFailed("avformat_alloc_context() failed", true);
  ic->interrupt_callback.callback = read_interrupt_callback;
  ic->interrupt_callback.opaque = this;
  // A context of the caller's is never closed by the library (AVFMT_FLAG_CUSTOM_IO).
  ic->pb = pb;
  FLastRead = ff::av_gettime();
  const int err = ff::avformat_open_input(&ic, name, file_iformat, &FOptions->format_opts);
  if (err < 0) return LoadFailed(print_error(AFileName, err), false);  // ic is freed
  FFileHandle = ic;
  FOwnHandle = true;

  try {
    const AVDictionaryEntry* e = nullptr;
    while ((e = ff::av_dict_get(FOptions->format_opts, "", e, AV_DICT_IGNORE_SUFFIX)))
      Log(CLogError, "Option %s not found, ignored.", e->key);

    ic->flags |= AVFMT_FLAG_GENPTS;
    if (OnBeforeFindStreamInfo) {
      const auto handler = [this, ic] { OnBeforeFindStreamInfo(this, ic); };
      if (TriggerEventInMainThread)
        MySynchronize(handler);
      else
        handler();
    }

    TStreamInfoOptions opts = setup_find_stream_info_opts(ic, FOptions->codec_opts);
    FLastRead = ff::av_gettime();
    if (ff::avformat_find_stream_info(ic, opts.empty() ? nullptr : opts.data()) < 0)
      return LoadFailed(Format("%s: could not find codec parameters", AFileName), false);
  } catch (...) {
    InitOptions(*FOptions, Fsws_flags);
    CloseFile();
    throw;
  }
  if (ic->pb) {
    ic->pb->eof_reached = 0;
    ic->pb->error = 0;
  }
  RefreshStreamsInfo();
  ApplyScalerOptions();
  InitOptions(*FOptions, Fsws_flags);
  FForceFormat = AFormatName;
  return true;
}

void TCustomDecoder::CloseFile() {
  FForceFormat.clear();
  if (FFileHandle) {
    // Without the libraries an owned context can only be forgotten.
    if (FOwnHandle && ff::avformat_close_input) ff::avformat_close_input(&FFileHandle);
    FFileHandle = nullptr;
    FOwnHandle = false;
  }
  RefreshStreamsInfo();
}

void TCustomDecoder::SetFileHandle(AVFormatContext* AFileHandle) {
  if (AFileHandle == FFileHandle) return;
  FFLoader.CheckLibAV(CDecoderLibraries);
  CloseFile();
  FOwnHandle = false;
  FFileHandle = AFileHandle;
  RefreshStreamsInfo();
}

bool TCustomDecoder::opt_default(const std::string& opt, const std::string& arg) {
  if (!AVLibLoaded()) {
    Log(CLogError, "libav not loaded.");
    return false;
  }
  if (!FOptions->sws_opts) InitOptions(*FOptions, Fsws_flags);
  if (DefaultOption(*FOptions, opt.c_str(), arg.c_str()) < 0) {
    FLastErrMsg = GOptionError();
    return false;
  }
  return true;
}

int64_t TCustomDecoder::InputFileSize() const {
  int64_t size = FFileHandle->pb ? ff::avio_size(FFileHandle->pb) : 0;
  if (size > 0) return size;
  // The name of an input read through the caller's I/O context is no file of its own.
  if (FFileHandle->flags & AVFMT_FLAG_CUSTOM_IO) return 0;
  const int64_t on_disk = GetFileSize(unicode_filename(FFileHandle->url));
  if (on_disk >= 0) return on_disk;
  // Like a context that never learnt its size: 0, not an error code.
  return size < 0 ? 0 : size;
}

void TCustomDecoder::RefreshStreamsInfo() {
  FFileSize = -1;
  FStreamCount = FProgramCount = -1;
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = -1;
  FFirstAudioStreamIndex = FFirstVideoStreamIndex = FFirstSubtitleStreamIndex = -1;
  if (!FFileHandle) return;
  FFileSize = InputFileSize();
  FStreamCount = static_cast<int32_t>(FFileHandle->nb_streams);
  FProgramCount = static_cast<int32_t>(FFileHandle->nb_programs);
  FAudioStreamCount = FVideoStreamCount = FSubtitleStreamCount = 0;
  for (int i = 0; i < FStreamCount; ++i) {
    switch (FFileHandle->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++FVideoStreamCount;
        if (FFirstVideoStreamIndex == -1) FFirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++FAudioStreamCount;
        if (FFirstAudioStreamIndex == -1) FFirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++FSubtitleStreamCount;
        if (FFirstSubtitleStreamIndex == -1) FFirstSubtitleStreamIndex = i;
        break;
      default:
        break;
    }
  }
}

TFileStreamInfo TCustomDecoder::GetFileStreamInfo() {
  TFileStreamInfo r;
  if (!FFileHandle) return r;
  const AVFormatContext* ic = FFileHandle;
  const AVDictionary* tags = ic->metadata;
  r.StartTime = ic->start_time;
  r.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
  r.BitRate = static_cast<int32_t>(ic->bit_rate);
  // The container's creation time field is gone; its tag says the same.
  r.TimeStamp = -1;
  const std::string created = GetMetaValue(tags, "creation_time", "");
  int64_t t = 0;
  if (!created.empty() && ff::av_parse_time(&t, created.c_str(), 0) >= 0) r.TimeStamp = t;
  r.Year = TagNumber(tags, "year");
  r.Track = TagNumber(tags, "track");
  r.Title = GetMetaValue(tags, "title", "");
  r.Author = GetMetaValue(tags, "author", "");
  r.Copyright = GetMetaValue(tags, "copyright", "");
  r.Comment = GetMetaValue(tags, "comment", "");
  r.Album = GetMetaValue(tags, "album", "");
  r.Genre = GetMetaValue(tags, "genre", "");
  return r;
}

AVStream* TCustomDecoder::StreamFor(int AIndex, AVMediaType type, int first_index) {
  if (!FFileHandle) {
    Log(CLogWarning, "file not loaded.");
    return nullptr;
  }
  const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : type == AVMEDIA_TYPE_VIDEO ? "video" : "subtitle";
  if (AIndex == -1) {
    if (first_index < 0) {
      Log(CLogError, "no %s stream.", kind);
      return nullptr;
    }
    AIndex = first_index;
  } else if (AIndex < 0 || AIndex >= static_cast<int>(FFileHandle->nb_streams)) {
    Log(CLogError, "stream index #%d is invalid.", AIndex);
    return nullptr;
  }
  AVStream* st = FFileHandle->streams[AIndex];
  if (st->codecpar->codec_type != type) {
    Log(CLogError, "stream #%d is not %s stream.", AIndex, kind);
    return nullptr;
  }
  return st;
}

TAudioStreamInfo TCustomDecoder::GetAudioStreamInfos(int AIndex) {
  TAudioStreamInfo r;
  AVStream* st = StreamFor(AIndex, AVMEDIA_TYPE_AUDIO, FFirstAudioStreamIndex);
  if (!st) return r;
  const AVCodecParameters* par = st->codecpar;
  FillMediaInfo(st, r);
  r.Channels = par->ch_layout.nb_channels;
  r.SampleRate = par->sample_rate;
  r.SampleFormat = static_cast<AVSampleFormat>(par->format);
  return r;
}

TVideoStreamInfo TCustomDecoder::GetVideoStreamInfos(int AIndex) {
  TVideoStreamInfo r;
  AVStream* st = StreamFor(AIndex, AVMEDIA_TYPE_VIDEO, FFirstVideoStreamIndex);
  if (!st) return r;
  const AVCodecParameters* par = st->codecpar;
  FillMediaInfo(st, r);
  r.Height = par->height;
  r.Width = par->width;
  const AVRational sar = par->sample_aspect_ratio;
  r.AspectRatio = sar.num != 0 && sar.den != 0 && par->height != 0
                      ? static_cast<float>(par->width * (static_cast<double>(sar.num) / sar.den) / par->height)
                      : 0.0f;
  r.PixFmt = static_cast<AVPixelFormat>(par->format);
  r.FrameRate = st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0 ? st->avg_frame_rate : st->r_frame_rate;
  return r;
}

TSubtitleStreamInfo TCustomDecoder::GetSubtitleStreamInfos(int AIndex) {
  TSubtitleStreamInfo r;
  AVStream* st = StreamFor(AIndex, AVMEDIA_TYPE_SUBTITLE, FFirstSubtitleStreamIndex);
  if (!st) return r;
  r.Language = GetMetaValue(st->metadata, "language", "");
  r.CodecName = GetCodecName(st->codecpar, false);
  return r;
}

TProgramInfo TCustomDecoder::GetProgrames(int AIndex) {
  TProgramInfo r;
  if (!FFileHandle) {
    Log(CLogWarning, "file not loaded.");
    return r;
  }
  if (FFileHandle->nb_programs == 0) {
    Log(CLogError, "no program found.");
    return r;
  }
  if (AIndex < 0 || AIndex >= static_cast<int>(FFileHandle->nb_programs)) {
    Log(CLogError, "program index #%d is invalid.", AIndex);
    return r;
  }
  const AVProgram* p = FFileHandle->programs[AIndex];
  r.id = p->id;
  r.flags = p->flags;
  r.discard = p->discard;
  r.nb_stream_indexes = p->nb_stream_indexes;
  r.stream_index.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(p->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) r.metadata.emplace_back(e->key, e->value);
  return r;
}

bool TCustomDecoder::StreamIsOfType(int AIndex, AVMediaType type) {
  if (!FFileHandle) {
    Log(CLogWarning, "file not loaded.");
    return false;
  }
  if (AIndex < 0 || AIndex >= static_cast<int>(FFileHandle->nb_streams)) {
    Log(CLogError, "stream index #%d is invalid.", AIndex);
    return false;
  }
  return FFileHandle->streams[AIndex]->codecpar->codec_type == type;
}

bool TCustomDecoder::IsAudioStream(int AIndex) { return StreamIsOfType(AIndex, AVMEDIA_TYPE_AUDIO); }
bool TCustomDecoder::IsVideoStream(int AIndex) { return StreamIsOfType(AIndex, AVMEDIA_TYPE_VIDEO); }
bool TCustomDecoder::IsSubtitleStream(int AIndex) { return StreamIsOfType(AIndex, AVMEDIA_TYPE_SUBTITLE); }

std::string TCustomDecoder::GetFileName() const {
  return FFileHandle ? unicode_filename(FFileHandle->url) : std::string();
}

std::string TCustomDecoder::GetFormatName() const {
  return FFileHandle && FFileHandle->iformat && FFileHandle->iformat->name ? FFileHandle->iformat->name : "";
}

std::string TCustomDecoder::GetFormatLongName() const {
  return FFileHandle && FFileHandle->iformat && FFileHandle->iformat->long_name ? FFileHandle->iformat->long_name
                                                                                : "";
}

}  // namespace vx
