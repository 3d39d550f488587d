/*
 * Turns one source and one chosen preset into the engine's input and output option text and the
 * output file name. SetDecoder or SetSource records the source's facts (SourceFactsOf) and
 * LoadPreset copies a preset's values into the builder's fields; both must come before
 * GetInputOptions and GetOutputOptions. Each query then takes one of three paths: the plan of a
 * preset of the user's own (UsesUserPlan), ModernOptions for a preset of today's formats (FModern
 * > 0), or the classic path, where the container rules of CFormatRules adjust codecs and sizes.
 * The row's own settings reach every path through SettingsPlan, and its problems and notes are
 * gathered the same way.
 */
#include "option_builder.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <thread>

#include "file_settings_options.h"
#include "ini_file.h"
#include "settings.h"
#include "vexlo/loader.h"
#include "vexlo/option_text.h"

namespace vx::app {

namespace {

// An index of a choice list as a radio group holds it: past the last item the last item,
// below 0 none (-1).
int32_t Clamp(int32_t index, const std::vector<QString>& items) {
  // Example with five items: 7 becomes 4 and -3 becomes -1. An empty list gives last = -1, so any
  // index of 0 or more also becomes -1.
  if (index < 0) return -1;
  const int32_t last = static_cast<int32_t>(items.size()) - 1;
  return index > last ? last : index;
}

// Index 0 counts as no choice, like -1, and gives empty text, so the first item of a list is never
// written as an option.
QString Item(int32_t index, const std::vector<QString>& items) {
  return index > 0 ? items[static_cast<size_t>(index)] : QString();
}

// Surrounding spaces are ignored: " 12 " gives 12, while "abc" or an empty text gives def.
int IntOr(const QString& text, int def) {
  int v = 0;
  return TryStrToInt(text.trimmed(), v) ? v : def;
}

// Seconds of a time in microseconds, written with "." whatever the user's locale: the
// engine reads the number back.
QString Seconds(int64_t us) { return QString::number(static_cast<double>(us) / 1000000.0, 'g', 15); }

// Where the "x" of a frame size the scale filter can take is ("640x360": digits, x or X,
// digits), else -1. Read by hand: a regular expression here would bring the expression
// engine's code (half a megabyte) into the memory of every conversion.
qsizetype FrameSizeSeparator(const QString& size) {
  // Example: "640x360" returns 3. "x360" returns -1 because nothing comes before the x, "640x"
  // returns -1 because nothing follows it, and "Auto" or "640x3x6" return -1 at the first
  // character that is neither a digit nor the first x.
  qsizetype x = -1;
  for (qsizetype i = 0; i < size.size(); ++i) {
    const QChar c = size[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) continue;
    if (x >= 0 || (c != QLatin1Char('x') && c != QLatin1Char('X'))) return -1;
    x = i;
  }
  return x > 0 && x + 1 < size.size() ? x : -1;
}

// A result of -1 means no frame size; a separator at place 0 is already ruled out above, so > 0
// simply tests success.
bool IsFrameSize(const QString& size) { return FrameSizeSeparator(size) > 0; }

// Whether the container of an output suffix takes MPEG-4 video tagged "DIVX". The muxers of
// the MP4 family (mp4, 3gp, psp) refuse a tag outside their own table; AVI, MOV, MKV and the
// others keep it.
bool AcceptsDivxTag(const QString& ext) {
  return !ext.endsWith(QLatin1String(".mp4")) && !ext.endsWith(QLatin1String(".3gp"));
}

}  // namespace

TOptionBuilder::TOptionBuilder() {
  // The default asks the engine's libraries. Since the member can be replaced, AAC_Encoder checks
  // that it is set before calling it.
  EncoderExists = [](const char* name) { return vx::HasEncoder(name); };
}

TSourceFacts SourceFactsOf(vx::TFFDecoder& decoder) { return SourceFactsOf(decoder, decoder.Describe()); }

// Copies the decoder's description into plain facts, so the rest of the builder never needs the
// decoder again. The stream order of d.Streams is kept, and each stream's kind becomes a letter:
// v, a, s, t (attachment) or d for any other kind.
TSourceFacts SourceFactsOf(vx::TFFDecoder& decoder, const vx::TMediaDescription& d) {
  TSourceFacts f;
  f.FileName = QString::fromStdString(decoder.GetFileName());
  f.ForceFormat = QString::fromStdString(decoder.ForceFormat());
  f.VideoStreamIndex = decoder.FirstVideoStreamIndex();
  f.AudioStreamIndex = decoder.FirstAudioStreamIndex();
  if (f.VideoStreamIndex >= 0) {
    const vx::TVideoStreamInfo v = decoder.FirstVideoStreamInfo();
    f.Width = v.Width;
    f.Height = v.Height;
  }
  const vx::TFileStreamInfo info = decoder.GetFileStreamInfo();
  f.StartTime = info.StartTime;
  f.Duration = info.Duration;
  f.Size = decoder.FileSize();
  for (const vx::TStreamDescription& sd : d.Streams) {
    TStreamFact s;
    s.Index = sd.Index;
    switch (sd.Kind) {
      case vx::TStreamKind::Video: s.Type = 'v'; break;
      case vx::TStreamKind::Audio: s.Type = 'a'; break;
      case vx::TStreamKind::Subtitle: s.Type = 's'; break;
      case vx::TStreamKind::Attachment: s.Type = 't'; break;
      default: s.Type = 'd'; break;
    }
    s.Codec = QString::fromStdString(sd.CodecName);
    s.AttachedPicture = sd.AttachedPicture;
    s.Default = sd.Default;
    s.Forced = sd.Forced;
    s.Language = QString::fromStdString(sd.Language);
    s.Title = QString::fromStdString(sd.Title);
    s.Width = sd.Width;
    s.Height = sd.Height;
    // An unknown sample aspect leaves the fact's defaults in place.
    if (sd.SampleAspect.Known()) {
      s.SarNum = sd.SampleAspect.Num;
      s.SarDen = sd.SampleAspect.Den;
    }
    // A known rate is kept as a fraction's value: 30000/1001 becomes about 29.97.
    if (sd.FrameRate.Known()) s.FrameRate = static_cast<double>(sd.FrameRate.Num) / sd.FrameRate.Den;
    s.PixelFormat = QString::fromStdString(sd.PixelFormat);
    s.BitDepth = sd.BitDepth;
    s.Primaries = QString::fromStdString(sd.ColorPrimaries);
    s.Transfer = QString::fromStdString(sd.ColorTransfer);
    s.Matrix = QString::fromStdString(sd.ColorMatrix);
    s.Range = QString::fromStdString(sd.ColorRange);
    // The matrix's counterclockwise turn, as ffprobe shows it, in quarter turns.
    s.Interlaced = sd.FieldOrder != TFieldOrder::Unknown && sd.FieldOrder != TFieldOrder::Progressive;
    // Rounds to whole quarter turns and folds the result into 0..359. Example: -90 gives -1 * 90 =
    // -90, then -90 % 360 + 360 = 270, and 270 % 360 = 270. 450 gives 5 * 90 = 450, which folds to
    // 90.
    if (sd.HasRotation) s.Rotation = ((static_cast<int>(std::lround(sd.Rotation / 90.0)) * 90) % 360 + 360) % 360;
    s.Channels = sd.Channels;
    s.SampleRate = sd.SampleRate;
    f.Streams.push_back(std::move(s));
  }
  f.Chapters = static_cast<int32_t>(d.Chapters.size());
  return f;
}

void TOptionBuilder::SetDecoder(vx::TFFDecoder& decoder) {
  const TSourceFacts f = SourceFactsOf(decoder);
  // The source's next picture goes into the builder's picture, which nobody sees: decoded
  // and converted as the picture view was, without scaling it.
  if (f.VideoStreamIndex >= 0 && decoder.OwnHandle() && decoder.Decode()) decoder.CopyToBitmap(FPicture);
  SetSource(f);
}

// The clip markers belong to one source. Setting the same file again, with the same start and
// duration, keeps a cut the user made; any other source clears the markers and the cut choice.
void TOptionBuilder::SetSource(const TSourceFacts& facts) {
  const bool same = FHasSource && facts.FileName == FSource.FileName && facts.StartTime == FSource.StartTime &&
                    facts.Duration == FSource.Duration;
  FSource = facts;
  FHasSource = true;
  if (!same) {
    FStartTime = -1;
    FEndTime = AV_NOPTS_VALUE;
    FFirstPTS = AV_NOPTS_VALUE;
    chkCutClip = false;
    FCutClipAvailable = false;
  }
}

// Called after SetSource, because a different source passed to SetSource clears what is set here.
// The -t and -ss options of the classic path use these markers only when end > start.
void TOptionBuilder::SetClip(int64_t start, int64_t end, int64_t first_pts) {
  FStartTime = start;
  FEndTime = end;
  FFirstPTS = first_pts;
  FCutClipAvailable = true;
}

void TOptionBuilder::LoadPreset(const TConvertFmtInfo& preset, const QString& out_path) {
  const TConvertFmtValues& v = preset.t_;
  // Only numbers 1..catalogue size count as modern; any other value makes the preset classic (0).
  // Later code indexes the catalogue at FModern - 1.
  FModern = preset.t_Modern > 0 && static_cast<size_t>(preset.t_Modern) <= ModernPresets().size() ? preset.t_Modern : 0;
  FSoundOnly = preset.t_GroupID == 0;
  FIsUser = preset.t_IsUser;
  FTargetable = false;
  if (FIsUser) {
    FUser = preset.t_User;
  } else if (FModern > 0) {
    // A video preset of today's formats takes a target size as a preset of one's own made
    // from it.
    const TModernPreset& m = ModernPresets()[static_cast<size_t>(FModern - 1)];
    // Only the Video kind takes a target size. For it, FUser becomes a preset of the user's own
    // built from this one; UsesUserPlan presumably relies on that together with the target size.
    FTargetable = m.Kind == TModernKind::Video;
    if (FTargetable) FUser = UserPresetFrom(preset, preset.t_IniFmtName);
  }
  // Stored indices are clamped to the lists offered today, so a saved index past a list's end
  // selects its last item.
  grpFormats = Clamp(v.grpFormats, FormatItems());
  grpNorm = Clamp(v.grpNorm, NormItems());
  grpAudioChannels = Clamp(v.grpAudioChannels, AudioChannelItems());
  grpAudioSampleRate = Clamp(v.grpAudioSampleRate, SampleRateItems());
  grpFrameRate = Clamp(v.grpFrameRate, FrameRateItems());
  grpAspectRatio = Clamp(v.grpAspectRatio, AspectRatioItems());
  grpAudioCodec = Clamp(v.grpAudioCodec, AudioCodecItems());
  grpVideoCodec = Clamp(v.grpVideoCodec, VideoCodecItems());
  chkAudioVolume = v.chkAudioVolume;
  edtAudioVolume = QString::number(v.edtAudioVolume);
  edtVideoBitRate = QString::number(v.edtVideoBitRate);
  edtAudioBitRate = QString::number(v.edtAudioBitRate);
  edtCropTop = QString::number(v.edtCropTop);
  edtCropBottom = QString::number(v.edtCropBottom);
  edtCropLeft = QString::number(v.edtCropLeft);
  edtCropRight = QString::number(v.edtCropRight);
  edtPadTop = QString::number(v.edtPadTop);
  edtPadBottom = QString::number(v.edtPadBottom);
  edtPadLeft = QString::number(v.edtPadLeft);
  edtPadRight = QString::number(v.edtPadRight);
  edtRotate = QString::number(v.edtRotate);
  cboFrameSize = v.cboFrameSize;
  edtStartTime = v.edtStartTime;
  edtEndTime = v.edtEndTime;
  chkCrop = v.chkCrop;
  chkPad = v.chkPad;
  chkCutClip = v.chkCutClip;
  chkVideoInputHook = v.chkVideoInputHook;
  chkVideoOutputHook = v.chkVideoOutputHook;
  chkAudioHook = v.chkAudioHook;
  chkVertFlip = v.chkVertFlip;
  chkHoriFlip = v.chkHoriFlip;
  chkWaterMark = v.chkWaterMark;
  chkDeinterlace = v.chkDeinterlace;
  chkNegate = v.chkNegate;
  chkRotate = v.chkRotate;
  chkBrightness = v.chkBrightness;
  trbBrightness = v.trbBrightness;
  chkContrast = v.chkContrast;
  trbContrast = v.trbContrast;
  chkSaturation = v.chkSaturation;
  trbSaturation = v.trbSaturation;
  // Overwriting is never inherited from a preset: each load starts from "make a new name".
  chkOverwrite = false;
  edtOutPath = out_path;
  FPresetName = preset.t_IniFmtName;
}

// Every option is written with a leading space, so a text built here begins with a space.
void TOptionBuilder::AppendOption(QString& text, const QString& option) { text += QLatin1Char(' ') + option; }

// Empty filters are skipped, so no stray comma appears: "" then "vflip" gives "vflip", and adding
// "hflip" gives "vflip,hflip".
void TOptionBuilder::AppendVideoFilter(QString& chain, const QString& filter) {
  if (filter.isEmpty()) return;
  if (!chain.isEmpty()) chain += QLatin1Char(',');
  chain += filter;
}

QString TOptionBuilder::AAC_Encoder() const {
  // libfaac is preferred whenever it is present; otherwise the built-in "aac" encoder is used.
  return EncoderExists && EncoderExists("libfaac") ? QStringLiteral("libfaac") : QStringLiteral("aac");
}

int TOptionBuilder::GetCPUs() const {
  // A set CPUCount overrides the hardware count. hardware_concurrency may report 0 when it cannot
  // tell, and that is treated as one CPU.
  if (CPUCount > 0) return CPUCount;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Shares the CPUs among the jobs that run at the same time. One job gives 0, which leaves the
// choice to the codec. With 8 CPUs and 3 jobs each gets 2; with 2 CPUs and 4 jobs each still gets
// 1.
int TOptionBuilder::CodecThreads() const {
  const int jobs = std::max(1, static_cast<int>(ConcurrentJobs));
  if (jobs == 1) return 0;
  return std::max(1, GetCPUs() / jobs);
}

QString TOptionBuilder::BuildCropFilter() const {
  // Uses the source's stored size. Example: 1920x1080 with left 10, right 10 and top 20 gives
  // crop=1900:1060:10:20.
  const int top = IntOr(edtCropTop, 0), bottom = IntOr(edtCropBottom, 0), left = IntOr(edtCropLeft, 0),
            right = IntOr(edtCropRight, 0);
  // No crop edge above zero means no filter.
  if (top <= 0 && bottom <= 0 && left <= 0 && right <= 0) return QString();
  return QString::asprintf("crop=%d:%d:%d:%d", FSource.Width - left - right, FSource.Height - top - bottom, left, top);
}

QString TOptionBuilder::BuildPadFilter() const {
  // The padding goes around the picture as the crop left it, so the crop's sizes are subtracted
  // only when the crop is on and has an edge above zero.
  int w = FSource.Width, h = FSource.Height;
  if (chkCrop) {
    const int top = IntOr(edtCropTop, 0), bottom = IntOr(edtCropBottom, 0), left = IntOr(edtCropLeft, 0),
              right = IntOr(edtCropRight, 0);
    if (top > 0 || bottom > 0 || left > 0 || right > 0) {
      w = w - left - right;
      h = h - top - bottom;
    }
  }
  // Pads are made even, rounding toward zero: 7 becomes 6 and -3 becomes -2.
  auto even = [](int v) { return v - v % 2; };  // toward zero
  const int top = even(IntOr(edtPadTop, 0)), bottom = even(IntOr(edtPadBottom, 0)),
            left = even(IntOr(edtPadLeft, 0)), right = even(IntOr(edtPadRight, 0));
  if (top <= 0 && bottom <= 0 && left <= 0 && right <= 0) return QString();
  // Example: 640x480 with top 9 (made 8) and bottom 8 gives pad=640:496:0:8:blue, with the picture
  // placed 8 pixels down.
  return QString::asprintf("pad=%d:%d:%d:%d:blue", w + left + right, h + top + bottom, left, top);
}

QString TOptionBuilder::BuildWaterMarkFilter(const QString& chain) const {
  // ProgramFolder, when set, replaces the program's own folder as the place of watermark.png.
  QString path = ProgramFolder.isEmpty() ? ProgramDir() : ProgramFolder;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += QStringLiteral("watermark.png");
  // The option text's quoting is added with the whole chain.
  // The image reader takes "%d" in a name for a numbered sequence: such a folder is read as
  // one PNG file instead.
  const QString format = path.contains(QLatin1Char('%')) ? QStringLiteral(":f=png_pipe") : QString();
  path = FilterPathValue(path);
  const QString m = QStringLiteral("movie=%1%2 [watermark]").arg(path, format);
  // The picture stays the overlay's main input (its first pad), so the output keeps the
  // picture's size; the watermark is the second input, drawn 10 pixels from the right and
  // top edges.
  const QString o = QStringLiteral("[watermark] overlay=main_w-overlay_w-10:10 [out]");
  // Without other filters the graph reads "movie=... [watermark]; [in][watermark] overlay=...
  // [out]". With filters, the chain runs first on [in] and its result is named [main].
  if (chain.isEmpty()) return m + QStringLiteral("; [in]") + o;
  return m + QStringLiteral("; [in] ") + chain + QStringLiteral(" [main]; [main]") + o;
}

namespace {

// What a container's rule may change while the output options are written.
struct TFormatState {
  // References to OutputOptionText's locals, so a rule writes its changes straight into the option
  // text being built.
  QString &ac, &ar, &size, &fr, &acodec, &vcodec, &ext, &target, &text;
  bool video_and_audio;  // the source has both (the PSP muxer takes exactly one of each)
  QString aac;           // the AAC encoder in use
  int32_t norm;          // 0 none, 1 PAL, 2 NTSC
};

// One rule a container: the first whose extension matches applies.
struct TFormatRule {
  const char* ext;
  void (*apply)(TFormatState& s);
};

// The target's name is the extension without its dot, with a norm prefix: ".dvd" with norm 1 gives
// "-target pal-dvd". The non-empty target later renames the ending to .mpg.
void DiscTarget(TFormatState& s) {
  s.target = s.ext.mid(1);
  if (s.norm == 1) s.target = QStringLiteral("pal-") + s.target;
  if (s.norm == 2) s.target = QStringLiteral("ntsc-") + s.target;
  TOptionBuilder::AppendOption(s.text, QStringLiteral("-target ") + s.target);
}

// Any other rate, an empty one included, becomes 44100.
void FlashSampleRate(TFormatState& s) {
  if (s.ar != QLatin1String("11025") && s.ar != QLatin1String("22050") && s.ar != QLatin1String("44100"))
    s.ar = QStringLiteral("44100");
}

// Matched by exact equality with the lower-cased ".format" text, and at most one rule applies. A
// rule that replaces ext (psp, ipod, rm) changes the ending that later checks see, such as
// AcceptsDivxTag.
const TFormatRule CFormatRules[] = {
    {".flv", FlashSampleRate},
    {".swf", FlashSampleRate},
    {".ogg",
     [](TFormatState& s) {
       s.acodec = QStringLiteral("libvorbis");
       s.vcodec = QStringLiteral("libtheora");
     }},
    {".psp",
     [](TFormatState& s) {
       // Any other source goes into the same file as plain MP4.
       if (s.video_and_audio) TOptionBuilder::AppendOption(s.text, QStringLiteral("-f psp"));
       // Codecs, frame size, sample rate and frame rate are all fixed, whatever the preset held.
       s.vcodec = QStringLiteral("mpeg4");
       s.acodec = s.aac;
       s.size = QStringLiteral("320x240");
       s.ar = QStringLiteral("24000");
       s.fr = QStringLiteral("15000/1001");
       s.ext = QStringLiteral("_psp.mp4");
     }},
    {".ipod",
     [](TFormatState& s) {
       s.vcodec = QStringLiteral("mpeg4");
       s.acodec = s.aac;
       s.size = QStringLiteral("320x240");
       // Unlike psp, a frame rate the preset already chose is kept here.
       if (s.fr.isEmpty()) s.fr = QStringLiteral("15000/1001");
       s.ext = QStringLiteral("_ipod.mp4");
     }},
    {".rm10",
     [](TFormatState& s) {
       s.vcodec = QStringLiteral("rv10");
       s.ext = QStringLiteral("_rv10.rm");
     }},
    {".rm20",
     [](TFormatState& s) {
       s.vcodec = QStringLiteral("rv20");
       s.ext = QStringLiteral("_rv20.rm");
     }},
    {".webm",
     [](TFormatState& s) {
       TOptionBuilder::AppendOption(s.text, QStringLiteral("-f webm"));
       s.vcodec = QStringLiteral("libvpx");
       s.acodec = QStringLiteral("libvorbis");
     }},
    {".wmv",
     [](TFormatState& s) {
       s.vcodec = QStringLiteral("wmv2");
       s.acodec = QStringLiteral("wmav2");
     }},
    {".mkv", [](TFormatState& s) { s.vcodec = QStringLiteral("libx264"); }},
    {".wma",
     [](TFormatState& s) {
       TOptionBuilder::AppendOption(s.text, QStringLiteral("-vn"));
       s.acodec = QStringLiteral("wmav2");
     }},
    {".3gp",
     [](TFormatState& s) {
       // Mono at 8 kHz with a fixed 12.2 kb/s sound rate, added after the preset's own -b:a.
       s.ac = QStringLiteral("1");
       s.ar = QStringLiteral("8000");
       TOptionBuilder::AppendOption(s.text, QStringLiteral("-b:a 12.2k"));
       s.size = QStringLiteral("128x96");
       // The container's default audio encoder (AMR) is not in the libraries.
       if (s.acodec.isEmpty()) s.acodec = s.aac;
     }},
    // A file named .ac3 holds AC-3, whatever audio encoder the preset chose.
    {".ac3", [](TFormatState& s) { s.acodec = QStringLiteral("ac3"); }},
    {".vcd", DiscTarget},
    {".svcd", DiscTarget},
    {".dvd", DiscTarget},
};

}  // namespace

TModernOutput TOptionBuilder::ModernOutput() const { return ModernOutput(SettingsPlan()); }

TModernOutput TOptionBuilder::ModernOutput(const TSettingsPlan& plan) const {
  // The Modern choice is copied, so the thread count and settings set here do not stay on the
  // builder. Row settings are passed only when they differ from the defaults.
  TModernChoice choice = Modern;
  choice.Threads = CodecThreads();
  if (!Settings.IsDefault()) {
    choice.Settings = &Settings;
    choice.Plan = &plan;
  }
  // Expects FModern > 0, because it indexes the catalogue at FModern - 1; every caller here checks
  // that first.
  return ModernOptions(ModernPresets()[static_cast<size_t>(FModern - 1)], FSource, choice);
}

TUserPlan TOptionBuilder::UserPlan(TPassKind pass) const {
  TUserChoice choice = User;
  choice.Threads = CodecThreads();
  // A choice without its own language uses the modern presets' language.
  if (!choice.Texts) choice.Texts = Modern.Texts;
  return UserPresetPlan(FUser, FSource, choice, pass);
}

std::vector<TPassKind> TOptionBuilder::Passes() const {
  // Only a preset of the user's own can ask for more than one pass; every other preset runs the
  // final pass alone.
  if (UsesUserPlan()) return UserPlan(TPassKind::Final).Passes;
  return {TPassKind::Final};
}

QString TOptionBuilder::PassOptionText(TPassKind pass) const {
  return UsesUserPlan() ? UserPlan(pass).Options : QString();
}

// Language: the builder's texts, then the modern choice's, then built-in English.
TSettingsPlan TOptionBuilder::SettingsPlan() const {
  static const TLanguageTexts english;
  const TLanguageTexts& texts = Texts ? *Texts : Modern.Texts ? *Modern.Texts : english;
  // Default settings give an empty plan, so nothing is added to any path.
  if (Settings.IsDefault()) return TSettingsPlan();
  TEditTarget target = TEditTarget::Encode;
  bool video_out = HasVideo() && !FSoundOnly, upright = false;
  if (FModern > 0) {
    const TModernKind kind = ModernPresets()[static_cast<size_t>(FModern - 1)].Kind;
    // Presets that copy streams can only take edits that need no re-encoding.
    if (kind == TModernKind::Remux || kind == TModernKind::SoundCopy) target = TEditTarget::Copy;
    // Sound presets give no picture even when the source has one. Only Video and Animation are
    // turned upright by the plan.
    video_out = video_out && (kind == TModernKind::Video || kind == TModernKind::Animation || kind == TModernKind::Remux);
    upright = kind == TModernKind::Video || kind == TModernKind::Animation;
  } else {
    const QString format = FormatItems()[static_cast<size_t>(grpFormats < 0 ? 0 : grpFormats)].toLower();
    // A classic preset whose format text is found in this list writes sound only.
    if (QStringLiteral("aac ac3 mp2 mp3 wav wma").contains(format)) video_out = false;
  }
  return PlanSettings(Settings, FSource, target, video_out, upright, texts);
}

QString TOptionBuilder::SubtitleInput(QString* options) const {
  if (UsesUserPlan()) return QString();
  const TSettingsPlan plan = SettingsPlan();
  // A row's subtitle file is offered only when a modern preset actually maps it as input 1;
  // classic presets leave it out (Notes says so).
  if (plan.SubtitleInput.isEmpty() || FModern == 0 || !ModernOutput(plan).UsesSubtitleInput) return QString();
  if (options) *options = plan.SubtitleInputOptions;
  return plan.SubtitleInput;
}

QString TOptionBuilder::Problem() const {
  static const TLanguageTexts english;
  const TLanguageTexts& texts = Texts ? *Texts : Modern.Texts ? *Modern.Texts : english;
  // Checks run in order and the first problem found is the one reported: the user plan first, then
  // a target size on a preset that cannot take one, then the settings, then the modern preset.
  if (UsesUserPlan()) {
    // The row's own settings other than its target size are not made for these presets yet.
    TFileSettings others = Settings;
    // A target size is the one row setting these presets take, so it is cleared before asking
    // whether anything else was changed.
    others.TargetSizeMB = 0;
    if (!others.IsDefault()) return texts.ErrSettingsWithUserPreset;
    return UserPlan(TPassKind::Final).Error;
  }
  if (User.TargetMB > 0) return texts.ErrTargetPreset;
  const TSettingsPlan plan = SettingsPlan();
  if (!plan.Error.isEmpty()) return plan.Error;
  return FModern > 0 ? ModernOutput(plan).Error : QString();
}

QStringList TOptionBuilder::Notes() const {
  if (UsesUserPlan()) return UserPlan(TPassKind::Final).Notes;
  const TSettingsPlan plan = SettingsPlan();
  // The preset's notes come first and the settings' notes follow. removeDuplicates below keeps the
  // first copy of a note said by both.
  QStringList notes = FModern > 0 ? ModernOutput(plan).Notes : QStringList();
  notes << plan.Notes;
  if (FModern == 0 && !plan.SubtitleInput.isEmpty()) {
    static const TLanguageTexts english;
    notes << (Texts ? *Texts : english).FsNoteSubFileLeftOut;
  }
  notes.removeDuplicates();
  return notes;
}

QString TOptionBuilder::OutputOptionText(QString* ext_out) const {
  // A user plan supplies everything itself, ending included; the row's settings plan is not added
  // on this path.
  if (UsesUserPlan()) {
    const TUserPlan plan = UserPlan(TPassKind::Final);
    if (ext_out) *ext_out = plan.Ext;
    return plan.Options;
  }
  const TSettingsPlan plan = SettingsPlan();
  if (FModern > 0) {
    const TModernOutput m = ModernOutput(plan);
    if (ext_out) *ext_out = m.Ext;
    QString text = m.Options;
    // The settings' own output options come after the preset's, so they are appended to it.
    if (!plan.OutputOptions.isEmpty()) AppendOption(text, plan.OutputOptions);
    return text;
  }
  // Classic path. The option order is: bit rates, volume, aspect, clip length, the container's
  // rule, channels, rate, codecs, stream maps, filters, threads, -sn and the settings' options.
  const QString format = FormatItems()[static_cast<size_t>(grpFormats < 0 ? 0 : grpFormats)];
  // The stored channel index is written as the channel count itself; 0 (none) writes no -ac.
  QString ac = grpAudioChannels > 0 ? QString::number(grpAudioChannels) : QString();
  QString ar = Item(grpAudioSampleRate, SampleRateItems());
  QString size = cboFrameSize;
  QString fr = Item(grpFrameRate, FrameRateItems());
  QString acodec = Item(grpAudioCodec, AudioCodecItems()).toLower();
  QString vcodec = Item(grpVideoCodec, VideoCodecItems()).toLower();
  QString ext = QLatin1Char('.') + format.toLower();
  QString target;

  QString text;
  AppendOption(text, QStringLiteral("-b:a ") + edtAudioBitRate + QStringLiteral("k"));
  AppendOption(text, QStringLiteral("-b:v ") + edtVideoBitRate + QStringLiteral("k"));
  if (chkAudioVolume) AppendOption(text, QStringLiteral("-vol ") + edtAudioVolume);
  if (grpAspectRatio > 0) AppendOption(text, QStringLiteral("-aspect ") + Item(grpAspectRatio, AspectRatioItems()));
  // Example: start 2,000,000 us and end 7,500,000 us give "-t 5.5". The start itself goes to the
  // input as -ss (GetInputOptions).
  if (FCutClipAvailable && chkCutClip && FEndTime != AV_NOPTS_VALUE && FEndTime > FStartTime)
    AppendOption(text, QStringLiteral("-t ") + Seconds(FEndTime - FStartTime));

  // The container's rule (CFormatRules): codecs, sizes and options it asks for.
  TFormatState st{ac, ar, size, fr, acodec, vcodec, ext, target, text, HasVideo() && FSource.AudioStreamIndex >= 0,
                  AAC_Encoder(), grpNorm};
  // The rule runs before -ac, -ar, -r and the codecs are written, so those options show what the
  // rule set.
  for (const TFormatRule& rule : CFormatRules)
    if (ext == QLatin1String(rule.ext)) {
      rule.apply(st);
      break;
    }

  if (!ac.isEmpty()) AppendOption(text, QStringLiteral("-ac ") + ac);
  if (!ar.isEmpty()) AppendOption(text, QStringLiteral("-ar ") + ar);
  if (!fr.isEmpty()) AppendOption(text, QStringLiteral("-r ") + fr);

  // Short names from the lists become encoder names here, after the rule, so a rule's "libvorbis"
  // passes through unchanged.
  if (acodec == QLatin1String("mp3")) acodec = QStringLiteral("libmp3lame");
  if (!acodec.isEmpty()) AppendOption(text, QStringLiteral("-c:a ") + acodec);
  if (acodec == QLatin1String("aac")) AppendOption(text, QStringLiteral("-astrict experimental"));

  if (vcodec == QLatin1String("xvid")) vcodec = QStringLiteral("libxvid");
  if (vcodec == QLatin1String("x264")) vcodec = QStringLiteral("libx264");
  // DivX is written as MPEG-4 with a tag only where the container keeps the tag; vcodec is cleared
  // so no second -c:v is added.
  if (vcodec == QLatin1String("divx")) {
    vcodec.clear();
    AppendOption(text, AcceptsDivxTag(ext) ? QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial")
                                           : QStringLiteral("-c:v mpeg4 -vstrict unofficial"));
    if (fr.isEmpty()) AppendOption(text, QStringLiteral("-r 15000/1001"));
  }
  // A preset of the audio group writes sound only, whatever the container could also hold.
  if (FSoundOnly && !vcodec.isEmpty()) {
    vcodec.clear();
    AppendOption(text, QStringLiteral("-vn"));
  }
  if (!vcodec.isEmpty()) AppendOption(text, QStringLiteral("-c:v ") + vcodec);

  // The row's sound track (the default it names, else the first it keeps) with the picture.
  if (!Settings.AudioTracks.empty() && plan.Error.isEmpty()) {
    const auto tracks = StreamsOfType(FSource, 'a');
    // The place is counted among the source's audio streams only, not among all streams. Example:
    // place 1 maps the second audio stream by its own index.
    const int32_t place = Settings.DefaultAudio >= 0 ? Settings.DefaultAudio : Settings.AudioTracks.front();
    if (place >= 0 && static_cast<size_t>(place) < tracks.size()) {
      const TStreamFact* v = MainVideo(FSource);
      // The picture is mapped only when the plan gives an output width, which suggests a picture
      // is being kept.
      if (v && plan.Width > 0) AppendOption(text, QStringLiteral("-map 0:") + QString::number(v->Index));
      AppendOption(text, QStringLiteral("-map 0:") + QString::number(tracks[static_cast<size_t>(place)]->Index));
    }
  }
  if (!plan.AudioChain.isEmpty())
    AppendOption(text, QStringLiteral("-af ") + QString::fromStdString(vx::quote_cmdline_word(plan.AudioChain.toStdString())));
  // The row's edits come first: the preset's crop, pad and size apply to the picture as shown.
  QString chain = HasVideo() ? plan.VideoChain : QString();
  if (chkCrop && HasVideo()) AppendVideoFilter(chain, BuildCropFilter());
  if (chkPad && HasVideo()) AppendVideoFilter(chain, BuildPadFilter());
  // Only a real frame size scales: "Auto" (the audio presets) or an empty text keeps the size.
  if (IsFrameSize(size) && HasVideo()) {
    QString s = size;
    // "640x360" becomes "scale=640:360".
    s[FrameSizeSeparator(s)] = QLatin1Char(':');
    AppendVideoFilter(chain, QStringLiteral("scale=") + s);
  }
  if (chkVertFlip) AppendVideoFilter(chain, QStringLiteral("vflip"));
  if (chkHoriFlip) AppendVideoFilter(chain, QStringLiteral("hflip"));
  if (chkDeinterlace) AppendVideoFilter(chain, QStringLiteral("yadif"));
  if (chkNegate) AppendVideoFilter(chain, QStringLiteral("negate"));
  // A rotate text that is not a number turns by 45.
  if (chkRotate) AppendVideoFilter(chain, QStringLiteral("rotate=%1").arg(IntOr(edtRotate, 45)));
  if (chkBrightness || chkContrast)
    AppendVideoFilter(chain, QString::asprintf("nativeeq=%d:%d", chkBrightness ? trbBrightness : 0,
                                               chkContrast ? trbContrast : 0));
  if (chkSaturation) AppendVideoFilter(chain, QString::asprintf("nativehue=%d:%d", 0, trbSaturation));
  // The watermark wraps the whole chain into a graph, so it must be the last step.
  if (chkWaterMark) chain = BuildWaterMarkFilter(chain);
  if (!chain.isEmpty())
    AppendOption(text, QStringLiteral("-vf ") + QString::fromStdString(vx::quote_cmdline_word(chain.toStdString())));

  // An even share of CPUs wins. With one job, libx264 alone is given every CPU, and other codecs
  // choose for themselves.
  if (const int threads = CodecThreads(); threads > 0)
    AppendOption(text, QStringLiteral("-threads ") + QString::number(threads));
  else if (vcodec == QLatin1String("libx264") && GetCPUs() > 1)
    AppendOption(text, QStringLiteral("-threads ") + QString::number(GetCPUs()));
  // Classic presets never write subtitles.
  AppendOption(text, QStringLiteral("-sn"));

  if (!plan.OutputOptions.isEmpty()) AppendOption(text, plan.OutputOptions);
  if (!target.isEmpty()) {
    const QString norm = NormItems()[static_cast<size_t>(grpNorm < 0 ? 0 : grpNorm)].toLower();
    // Example: ".dvd" with a norm item "PAL" gives "_pal_dvd.mpg".
    ext = QLatin1Char('_') + norm + QLatin1Char('_') + ext.mid(1) + QStringLiteral(".mpg");
  }
  if (ext_out) *ext_out = ext;
  return text;
}

// Counts up until a name is free: "clip.mp4" taken gives "clip(1).mp4", then "clip(2).mp4". With
// overwrite the plain name is returned even if that file exists.
QString TOptionBuilder::UniqueFileName(const QString& base, const QString& ext, bool overwrite) {
  QString name = base + ext;
  if (overwrite || !QFileInfo::exists(name)) return name;
  for (qint64 n = 1;; ++n) {
    name = base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + ext;
    if (!QFileInfo::exists(name)) return name;
  }
}

QString TOptionBuilder::OutputBaseName() const {
  const QFileInfo source(FSource.FileName);
  const bool same = edtOutPath == QLatin1String("<same as input>");
  // Example: "/v/a.mkv" gives "/v/a", and a name without a suffix is returned whole.
  if (same && Settings.NamePattern.isEmpty())
    return FSource.FileName.left(FSource.FileName.size() - source.suffix().size() - (source.suffix().isEmpty() ? 0 : 1));
  // A chosen folder is used as given, so it must already end with a separator to keep the name out
  // of the folder's own name.
  const QString folder = same ? source.absolutePath() + QLatin1Char('/') : edtOutPath;
  // A name made of an ending only, such as ".mkv", has an empty base name, so the whole file name
  // is used instead.
  QString name = !source.suffix().isEmpty() && source.completeBaseName().isEmpty() ? source.fileName()
                                                                                  : source.completeBaseName();
  if (!Settings.NamePattern.isEmpty()) {
    // Today, when set, overrides the system date.
    const QString today = Today.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : Today;
    name = ExpandNamePattern(Settings.NamePattern, name, FPresetName, today, OutputHeight(SettingsPlan()));
  }
  return folder + name;
}

// The height written by the name pattern's size field; 0 means no picture is made.
int32_t TOptionBuilder::OutputHeight(const TSettingsPlan& plan) const {
  if (!HasVideo() || FSoundOnly) return 0;
  const TStreamFact* v = MainVideo(FSource);
  int32_t w = plan.Width > 0 ? plan.Width : FSource.Width, h = plan.Height > 0 ? plan.Height : FSource.Height;
  // A modern preset turns the picture upright, so on a quarter turn its displayed height is the
  // stored width, unless the plan already gives a size.
  if (v && plan.Width == 0 && FModern > 0 && (v->Rotation == 90 || v->Rotation == 270)) std::swap(w, h);
  if (FModern > 0) {
    const TModernPreset& p = ModernPresets()[static_cast<size_t>(FModern - 1)];
    // Animations and sound presets report no height.
    if (p.Kind != TModernKind::Video && p.Kind != TModernKind::Remux) return 0;
    if (p.ScalesPicture) {
      int32_t cw = w, ch = h;
      CappedSize(w, h, Modern.MaxHeight, cw, ch);
      return ch;
    }
    return h;
  }
  // Example: "640x360" gives 360.
  if (IsFrameSize(cboFrameSize)) return cboFrameSize.mid(FrameSizeSeparator(cboFrameSize) + 1).toInt();
  return h;
}

vx::TOutputOptions TOptionBuilder::GetOutputOptions(QString* ext_out) const {
  vx::TOutputOptions o;
  QString ext;
  // The option text comes first because it also decides the ending that the unique name needs.
  o.Options = OutputOptionText(&ext).toStdString();
  if (ext_out) *ext_out = ext;
  o.FileName = UniqueFileName(OutputBaseName(), ext, chkOverwrite).toStdString();
  o.AudioHook = chkAudioHook;
  o.VideoInputHook = chkVideoInputHook;
  o.VideoOutputHook = chkVideoOutputHook;
  return o;
}

vx::TInputOptions TOptionBuilder::GetInputOptions() const {
  vx::TInputOptions in;
  in.FileName = FSource.FileName.toStdString();
  QString text;
  if (!FSource.ForceFormat.isEmpty()) AppendOption(text, QStringLiteral("-f ") + FSource.ForceFormat);
  // A picture shown turned is brought upright by the presets' own filters (or kept as it is
  // stored, by the fixed sizes of the classic ones): the engine does not turn it again.
  const bool turned = std::any_of(FSource.Streams.begin(), FSource.Streams.end(),
                                  [](const TStreamFact& s) { return s.Type == 'v' && s.Rotation != 0; });
  // Any video stream with a turn disables the engine's own turning for the whole input.
  if (turned) AppendOption(text, QStringLiteral("-noautorotate"));
  if (const TSettingsPlan plan = SettingsPlan(); !UsesUserPlan() && !plan.InputOptions.isEmpty())
    AppendOption(text, plan.InputOptions);
  // Modern and user presets stop here: their clip and sound-only choices are not applied as input
  // options.
  if (FModern > 0 || UsesUserPlan()) {
    if (!UsesUserPlan())
      if (const QString extra = ModernOutput().InputOptions; !extra.isEmpty()) AppendOption(text, extra);
    if (const int threads = CodecThreads(); threads > 0)
      AppendOption(text, QStringLiteral("-threads ") + QString::number(threads));
    AppendOption(text, QStringLiteral("-protocol_whitelist file"));
    in.Options = text.toStdString();
    return in;
  }
  if (FCutClipAvailable && chkCutClip && FEndTime != AV_NOPTS_VALUE && FEndTime > FStartTime) {
    int64_t start = FStartTime;
    // A negative first time stamp shifts the seek. Example: start 1,000,000 with first PTS
    // -200,000 gives 1,200,000, written as "-ss 1.2".
    if (FFirstPTS != AV_NOPTS_VALUE && FFirstPTS < 0) start -= FFirstPTS;
    AppendOption(text, QStringLiteral("-ss ") + Seconds(start));
  }
  const QString format = FormatItems()[static_cast<size_t>(grpFormats < 0 ? 0 : grpFormats)].toLower();
  // Same sound-only test as in SettingsPlan; here the picture is dropped at the input already.
  if (QStringLiteral("aac ac3 mp2 mp3 wav wma").contains(format)) AppendOption(text, QStringLiteral("-vn"));
  if (const int threads = CodecThreads(); threads > 0)
    AppendOption(text, QStringLiteral("-threads ") + QString::number(threads));
  // A source is a local file, and so is anything it names (a playlist's parts).
  AppendOption(text, QStringLiteral("-protocol_whitelist file"));
  in.Options = text.toStdString();
  return in;
}

}  // namespace vx::app
