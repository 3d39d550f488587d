// The decoder component's information side: libraries, opening and attaching, counts,
// file and stream records, programs. The description text is in file_info_text.cpp.
#include "vexlo/ff_decoder.h"
#include "decoder_state.h"
#include "on_demand.h"
#include "ffutils.h"
#include "options.h"
#include "vexlo/loader.h"
#include "vexlo/logger.h"
#include "vexlo/platform.h"
#include "unicode_filename.h"

namespace vx {
namespace {

// The library's own thresholds, passed as ALevel to Log, which maps them back with IntToLogLevel:
// 16 gives (16 / 8) + 1 = 3, llError; 24 gives llWarning; 32 gives llInfo.
constexpr int CLogError = AV_LOG_ERROR;      // 16
constexpr int CLogWarning = AV_LOG_WARNING;  // 24
constexpr int CLogInfo = AV_LOG_INFO;        // 32

// A tag as a decimal number; 0 when absent or not a number.
int32_t TagNumber(const AVDictionary* dict, const char* name) {
  // A value outside the 32-bit range counts as absent. A "year" of 5000000000 gives 0, not a
  // wrapped number.
  int64_t v = 0;
  if (!TryStrToInt64(GetMetaValue(dict, name, ""), v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// A stream whose time base has a zero denominator gets one it can be rescaled with.
void RepairTimeBase(AVStream* st) {
  // A zero denominator takes the numerator: 1/0 becomes 1/1, and 0/0 becomes 0/1.
  if (st->time_base.den == 0) {
    st->time_base.den = st->time_base.num;
    if (st->time_base.den == 0) st->time_base.den = 1;
  }
}

// The fields audio and video streams share.
void FillMediaInfo(AVStream* st, TMediaStreamInfo& r) {
  // Repaired first, because the rescaling below divides by the time base's denominator.
  RepairTimeBase(st);
  r.Language = GetMetaValue(st->metadata, "language", "");
  r.CodecName = GetCodecName(st->codecpar, false);
  r.StartTime = st->start_time;
  // Scaled values are in microseconds. A start time of 90000 at time base 1/90000 gives 1000000.
  // Without a start time the scaled field is left as it was.
  if (r.StartTime != AV_NOPTS_VALUE) r.StartTimeScaled = ff::av_rescale_q(r.StartTime, st->time_base, AV_TIME_BASE_Q);
  r.Duration = st->duration;
  if (r.Duration != AV_NOPTS_VALUE) r.DurationScaled = ff::av_rescale_q(r.Duration, st->time_base, AV_TIME_BASE_Q);
  r.BitRate = static_cast<int32_t>(st->codecpar->bit_rate);
}

}  // namespace

// The file state keeps a reference to this decoder as its Owner. ReadInterrupt, LoadFailed and
// StreamFor log and close through it.
TCustomDecoder::TCustomDecoder() : FFile(std::make_unique<TFileState>(*this)) {}

TCustomDecoder::~TCustomDecoder() {
  // The file is closed before the option sets are dealt with. The qualified call runs this class's
  // CloseFile.
  TCustomDecoder::CloseFile();
  TFFOptions& options = FFile->Options;
  // FreeOptions calls into the libraries, so it runs only while the decoder set is loaded.
  if (AVLibLoaded()) {
    FreeOptions(options);
  } else {
    // The libraries that made the option sets are gone; so is the way to free them.
    options.sws_opts = nullptr;
    options.format_opts = nullptr;
    options.codec_opts = nullptr;
  }
}

AVFormatContext* TCustomDecoder::FileHandle() const { return FFile->Handle; }
bool TCustomDecoder::OwnHandle() const { return FFile->OwnHandle; }
int64_t TCustomDecoder::FileSize() const { return FFile->FileSize; }
int32_t TCustomDecoder::StreamCount() const { return FFile->StreamCount; }
int32_t TCustomDecoder::ProgramCount() const { return FFile->ProgramCount; }
int32_t TCustomDecoder::AudioStreamCount() const { return FFile->AudioStreamCount; }
int32_t TCustomDecoder::VideoStreamCount() const { return FFile->VideoStreamCount; }
int32_t TCustomDecoder::SubtitleStreamCount() const { return FFile->SubtitleStreamCount; }
int32_t TCustomDecoder::FirstAudioStreamIndex() const { return FFile->FirstAudioStreamIndex; }
int32_t TCustomDecoder::FirstVideoStreamIndex() const { return FFile->FirstVideoStreamIndex; }
int32_t TCustomDecoder::FirstSubtitleStreamIndex() const { return FFile->FirstSubtitleStreamIndex; }
const std::string& TCustomDecoder::LastErrMsg() const { return FFile->LastErrMsg; }
const std::string& TCustomDecoder::ForceFormat() const { return FFile->ForceFormat; }

// The folder is set on the process-wide loader, so it holds for every user of it. On failure the
// loader has already unloaded the set, and its message becomes LastErrMsg.
bool TCustomDecoder::LoadAVLib(const std::string& folder) {
  FFLoader.SetLibraryPath(folder);
  if (!FFLoader.Load(CDecoderLibraries)) {
    FFile->LastErrMsg = FFLoader.LastErrMsg();
    return false;
  }
  // Fresh option sets are made once the libraries that own them are present.
  InitOptions(FFile->Options, FFile->SwsFlags);
  return true;
}

bool TCustomDecoder::AVLibLoaded() const { return FFLoader.Loaded(CDecoderLibraries); }

// Only the decoder set is unloaded; libavdevice and libavfilter are not in it.
void TCustomDecoder::UnloadAVLib() { FFLoader.Unload(CDecoderLibraries); }

// Every message logged here also becomes LastErrMsg, including warnings and the timeout notice.
void TCustomDecoder::Log(int ALevel, const std::string& AMsg) {
  FFile->LastErrMsg = AMsg;
  FFLogger()->Log(this, IntToLogLevel(ALevel), AMsg);
}

// libavformat polls this during blocking I/O; a nonzero return aborts the operation. LastRead is
// in microseconds, so ReadTimeout (ms) is scaled by 1000. Example: ReadTimeout 5000, last read 10
// s ago: 10000000 > 5000000, so the read is aborted. A ReadTimeout of 0 or less never aborts.
int TCustomDecoder::TFileState::ReadInterrupt(void* opaque) {
  auto* self = static_cast<TFileState*>(opaque);
  if (self->Owner.ReadTimeout <= 0) return 0;
  if (ff::av_gettime() - self->LastRead <= static_cast<int64_t>(self->Owner.ReadTimeout) * 1000) return 0;
  try {
    self->Owner.Log(CLogInfo, "connecting/reading timeout");
  } catch (...) {
    // Nothing may leave a library callback.
  }
  return 1;
}

// With log, the message goes through Log, which also sets LastErrMsg; otherwise it is only
// recorded. In every case the options are reset and the file is closed, and false comes back for
// the caller to return.
bool TCustomDecoder::TFileState::LoadFailed(const std::string& msg, bool log) {
  if (log)
    Owner.Log(CLogError, msg);
  else
    LastErrMsg = msg;
  InitOptions(Options, SwsFlags);
  Owner.CloseFile();
  return false;
}

bool TCustomDecoder::LoadFile(const std::string& AFileName, const std::string& AFormatName) {
  return FFile->OpenInput(nullptr, AFileName, AFormatName);
}

bool TCustomDecoder::LoadFile(AVIOContext* AIOContext, const std::string& AFileName, const std::string& AFormatName) {
  return FFile->OpenInput(AIOContext, AFileName, AFormatName);
}

bool TCustomDecoder::TFileState::OpenInput(AVIOContext* pb, const std::string& AFileName,
                                           const std::string& AFormatName) {
  // Raises before any state is touched when a decoder library is missing.
  FFLoader.CheckLibAV(CDecoderLibraries);
  Owner.CloseFile();
  // A null sws_opts means the option sets are not made, so they are made before they are used.
  if (!Options.sws_opts) InitOptions(Options, SwsFlags);

  const AVInputFormat* file_iformat = nullptr;
  if (!AFormatName.empty()) {
    // Loads libavdevice when the name may be a device. Its error text is used only to explain an
    // unknown format.
    const std::string device_error = LoadDevicesFor(AFormatName, false);
    file_iformat = ff::av_find_input_format(AFormatName.c_str());
    if (!file_iformat)
      return LoadFailed(Format("Unknown input format: %s", AFormatName) +
                            (device_error.empty() ? std::string() : " (" + device_error + ")"),
                        true);
  }
  // The name first: it raises for a name the libraries cannot take, before anything is held.
  const char* name = nullptr;
  try {
    name = ffmpeg_filename(AFileName);
  } catch (...) {
    InitOptions(Options, SwsFlags);
    throw;
  }

  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) return LoadFailed("avformat_alloc_context() failed", true);
  // Installed before the open, so the timeout also covers connecting.
  ic->interrupt_callback.callback = ReadInterrupt;
  ic->interrupt_callback.opaque = this;
  // A context of the caller's is never closed by the library (AVFMT_FLAG_CUSTOM_IO).
  ic->pb = pb;
  // LastRead is reset before each blocking step, so the timeout counts from the step's start.
  LastRead = ff::av_gettime();
  const int err = ff::avformat_open_input(&ic, name, file_iformat, &Options.format_opts);
  // On failure avformat_open_input frees the context. Handle is still null, so LoadFailed's
  // CloseFile has nothing to close.
  if (err < 0) return LoadFailed(print_error(AFileName, err), false);  // ic is freed
  Handle = ic;
  OwnHandle = true;

  try {
    const AVDictionaryEntry* e = nullptr;
    // Options left in format_opts after the open were taken by no demuxer. Each is logged as an
    // error, and the open goes on.
    while ((e = ff::av_dict_get(Options.format_opts, "", e, AV_DICT_IGNORE_SUFFIX)))
      Owner.Log(CLogError, "Option %s not found, ignored.", e->key);

    ic->flags |= AVFMT_FLAG_GENPTS;
    // With TriggerEventInMainThread the handler runs on the main thread and this thread waits for
    // it. An exception it raises comes back here and is handled by the catch below.
    if (Owner.OnBeforeFindStreamInfo) {
      TCustomDecoder* owner = &Owner;
      const auto handler = [owner, ic] { owner->OnBeforeFindStreamInfo(owner, ic); };
      if (Owner.TriggerEventInMainThread)
        MySynchronize(handler);
      else
        handler();
    }

    // Per-stream codec options. An empty set is passed as nullptr.
    TStreamInfoOptions opts = setup_find_stream_info_opts(ic, Options.codec_opts);
    LastRead = ff::av_gettime();
    if (ff::avformat_find_stream_info(ic, opts.empty() ? nullptr : opts.data()) < 0)
      return LoadFailed(Format("%s: could not find codec parameters", AFileName), false);
  } catch (...) {
    // Resets the options and closes the half-opened file before rethrowing, so no context stays
    // attached.
    InitOptions(Options, SwsFlags);
    Owner.CloseFile();
    throw;
  }
  // Probing may have left end-of-file or error flags on the I/O context. They are cleared so that
  // later reads start afresh.
  if (ic->pb) {
    ic->pb->eof_reached = 0;
    ic->pb->error = 0;
  }
  // Counts first, then scaler options, then fresh option sets for the next open. ForceFormat is
  // recorded only on success.
  Owner.RefreshStreamsInfo();
  Owner.ApplyScalerOptions();
  InitOptions(Options, SwsFlags);
  ForceFormat = AFormatName;
  return true;
}

// Also used with no file open: it then only resets the counts to -1.
void TCustomDecoder::CloseFile() {
  TFileState& f = *FFile;
  f.ForceFormat.clear();
  if (f.Handle) {
    // Without the libraries an owned context can only be forgotten.
    if (f.OwnHandle && ff::avformat_close_input) ff::avformat_close_input(&f.Handle);
    f.Handle = nullptr;
    f.OwnHandle = false;
  }
  RefreshStreamsInfo();
}

// Setting the current handle again changes nothing.
void TCustomDecoder::SetFileHandle(AVFormatContext* AFileHandle) {
  if (AFileHandle == FFile->Handle) return;
  FFLoader.CheckLibAV(CDecoderLibraries);
  CloseFile();
  // An attached context is not owned, so CloseFile forgets it without closing it.
  FFile->OwnHandle = false;
  FFile->Handle = AFileHandle;
  RefreshStreamsInfo();
}

bool TCustomDecoder::opt_default(const std::string& opt, const std::string& arg) {
  if (!AVLibLoaded()) {
    Log(CLogError, "libav not loaded.");
    return false;
  }
  TFileState& f = *FFile;
  if (!f.Options.sws_opts) InitOptions(f.Options, f.SwsFlags);
  // A negative result means the option was refused; the option module's message becomes
  // LastErrMsg.
  if (DefaultOption(f.Options, opt.c_str(), arg.c_str()) < 0) {
    f.LastErrMsg = GOptionError();
    return false;
  }
  return true;
}

// Needs an open Handle; RefreshStreamsInfo checks it first. The order is: the I/O size, then 0 for
// custom I/O, then the size on disk of the url. A pipe with no size and no file behind it gives 0.
int64_t TCustomDecoder::InputFileSize() const {
  const AVFormatContext* ic = FFile->Handle;
  int64_t size = ic->pb ? ff::avio_size(ic->pb) : 0;
  if (size > 0) return size;
  // The name of an input read through the caller's I/O context is no file of its own.
  if (ic->flags & AVFMT_FLAG_CUSTOM_IO) return 0;
  const int64_t on_disk = GetFileSize(unicode_filename(ic->url));
  if (on_disk >= 0) return on_disk;
  // Like a context that never learnt its size: 0, not an error code.
  return size < 0 ? 0 : size;
}

void TCustomDecoder::RefreshStreamsInfo() {
  TFileState& f = *FFile;
  // Everything reads -1 while no file is open.
  f.FileSize = -1;
  f.StreamCount = f.ProgramCount = -1;
  f.AudioStreamCount = f.VideoStreamCount = f.SubtitleStreamCount = -1;
  f.FirstAudioStreamIndex = f.FirstVideoStreamIndex = f.FirstSubtitleStreamIndex = -1;
  if (!f.Handle) return;
  f.FileSize = InputFileSize();
  f.StreamCount = static_cast<int32_t>(f.Handle->nb_streams);
  f.ProgramCount = static_cast<int32_t>(f.Handle->nb_programs);
  // With a file, counts start at 0, while a first index stays -1 for a kind the file lacks.
  f.AudioStreamCount = f.VideoStreamCount = f.SubtitleStreamCount = 0;
  for (int i = 0; i < f.StreamCount; ++i) {
    switch (f.Handle->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        ++f.VideoStreamCount;
        if (f.FirstVideoStreamIndex == -1) f.FirstVideoStreamIndex = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++f.AudioStreamCount;
        if (f.FirstAudioStreamIndex == -1) f.FirstAudioStreamIndex = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++f.SubtitleStreamCount;
        if (f.FirstSubtitleStreamIndex == -1) f.FirstSubtitleStreamIndex = i;
        break;
      default:
        break;
    }
  }
}

TFileStreamInfo TCustomDecoder::GetFileStreamInfo() {
  TFileStreamInfo r;
  if (!FFile->Handle) return r;
  const AVFormatContext* ic = FFile->Handle;
  const AVDictionary* tags = ic->metadata;
  r.StartTime = ic->start_time;
  // An unknown container duration becomes -1. The start time is passed on as is.
  r.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
  r.BitRate = static_cast<int32_t>(ic->bit_rate);
  // The container's creation time field is gone; its tag says the same.
  r.TimeStamp = -1;
  const std::string created = GetMetaValue(tags, "creation_time", "");
  int64_t t = 0;
  // Parsed as a date, giving microseconds since the epoch. An absent or unparsable tag leaves -1.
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

// An index of -1 means the first stream of the kind. Example: -1 with FirstAudioStreamIndex 2
// gives stream 2. Any other index must lie within nb_streams and name a stream of that type;
// otherwise an error is logged and nullptr returned.
AVStream* TCustomDecoder::TFileState::StreamFor(int AIndex, AVMediaType type, int first_index) {
  if (!Handle) {
    Owner.Log(CLogWarning, "file not loaded.");
    return nullptr;
  }
  const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : type == AVMEDIA_TYPE_VIDEO ? "video" : "subtitle";
  if (AIndex == -1) {
    if (first_index < 0) {
      Owner.Log(CLogError, "no %s stream.", kind);
      return nullptr;
    }
    AIndex = first_index;
  } else if (AIndex < 0 || AIndex >= static_cast<int>(Handle->nb_streams)) {
    Owner.Log(CLogError, "stream index #%d is invalid.", AIndex);
    return nullptr;
  }
  AVStream* st = Handle->streams[AIndex];
  if (st->codecpar->codec_type != type) {
    Owner.Log(CLogError, "stream #%d is not %s stream.", AIndex, kind);
    return nullptr;
  }
  return st;
}

TAudioStreamInfo TCustomDecoder::GetAudioStreamInfos(int AIndex) {
  TAudioStreamInfo r;
  AVStream* st = FFile->StreamFor(AIndex, AVMEDIA_TYPE_AUDIO, FFile->FirstAudioStreamIndex);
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
  AVStream* st = FFile->StreamFor(AIndex, AVMEDIA_TYPE_VIDEO, FFile->FirstVideoStreamIndex);
  if (!st) return r;
  const AVCodecParameters* par = st->codecpar;
  FillMediaInfo(st, r);
  r.Height = par->height;
  r.Width = par->width;
  const AVRational sar = par->sample_aspect_ratio;
  // The display shape is width × sample aspect / height. For 720×576 with 16/15: 768 / 576 =
  // 1.333. It is 0 when the sample aspect or the height is unknown.
  r.AspectRatio = sar.num != 0 && sar.den != 0 && par->height != 0
                      ? static_cast<float>(par->width * (static_cast<double>(sar.num) / sar.den) / par->height)
                      : 0.0f;
  r.PixFmt = static_cast<AVPixelFormat>(par->format);
  // The average rate is preferred; r_frame_rate is used when the average has a zero part.
  r.FrameRate = st->avg_frame_rate.num != 0 && st->avg_frame_rate.den != 0 ? st->avg_frame_rate : st->r_frame_rate;
  return r;
}

TSubtitleStreamInfo TCustomDecoder::GetSubtitleStreamInfos(int AIndex) {
  TSubtitleStreamInfo r;
  AVStream* st = FFile->StreamFor(AIndex, AVMEDIA_TYPE_SUBTITLE, FFile->FirstSubtitleStreamIndex);
  if (!st) return r;
  r.Language = GetMetaValue(st->metadata, "language", "");
  r.CodecName = GetCodecName(st->codecpar, false);
  return r;
}

TProgramInfo TCustomDecoder::GetProgrames(int AIndex) {
  TProgramInfo r;
  const AVFormatContext* ic = FFile->Handle;
  if (!ic) {
    Log(CLogWarning, "file not loaded.");
    return r;
  }
  if (ic->nb_programs == 0) {
    Log(CLogError, "no program found.");
    return r;
  }
  if (AIndex < 0 || AIndex >= static_cast<int>(ic->nb_programs)) {
    Log(CLogError, "program index #%d is invalid.", AIndex);
    return r;
  }
  const AVProgram* p = ic->programs[AIndex];
  r.id = p->id;
  r.flags = p->flags;
  r.discard = p->discard;
  r.nb_stream_indexes = p->nb_stream_indexes;
  // The stream indexes are copied, so the record stays valid after the file closes.
  r.stream_index.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(p->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) r.metadata.emplace_back(e->key, e->value);
  return r;
}

// Unlike StreamFor, -1 is not the first stream here but an invalid index.
bool TCustomDecoder::TFileState::StreamIsOfType(int AIndex, AVMediaType type) {
  if (!Handle) {
    Owner.Log(CLogWarning, "file not loaded.");
    return false;
  }
  if (AIndex < 0 || AIndex >= static_cast<int>(Handle->nb_streams)) {
    Owner.Log(CLogError, "stream index #%d is invalid.", AIndex);
    return false;
  }
  return Handle->streams[AIndex]->codecpar->codec_type == type;
}

bool TCustomDecoder::IsAudioStream(int AIndex) { return FFile->StreamIsOfType(AIndex, AVMEDIA_TYPE_AUDIO); }
bool TCustomDecoder::IsVideoStream(int AIndex) { return FFile->StreamIsOfType(AIndex, AVMEDIA_TYPE_VIDEO); }
bool TCustomDecoder::IsSubtitleStream(int AIndex) { return FFile->StreamIsOfType(AIndex, AVMEDIA_TYPE_SUBTITLE); }

std::string TCustomDecoder::GetFileName() const {
  const AVFormatContext* ic = FFile->Handle;
  return ic ? unicode_filename(ic->url) : std::string();
}

std::string TCustomDecoder::GetFormatName() const {
  const AVFormatContext* ic = FFile->Handle;
  // Empty when no file is open or the format has no name.
  return ic && ic->iformat && ic->iformat->name ? ic->iformat->name : "";
}

std::string TCustomDecoder::GetFormatLongName() const {
  const AVFormatContext* ic = FFile->Handle;
  return ic && ic->iformat && ic->iformat->long_name ? ic->iformat->long_name : "";
}

}  // namespace vx
