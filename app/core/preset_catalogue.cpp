/*
 * Builds the presets the program offers: the sixteen built-in rows of CPresets, then the presets
 * of today's formats, then the user's own presets, numbered 1, 2, ... in that order.
 * TOverrideReader reads a built-in preset's overridable keys from an INI section. It keeps the
 * built-in default for any value that is missing, badly formed or out of range, and records what
 * it refused as TOverrideProblem entries. AddPresetFile appends one more preset read from a file,
 * either a user preset or an override file naming exactly one built-in preset.
 * ShowConvertFmtInfoToList lays presets out under their group headings and records, for each list
 * row, which preset it stands for.
 */
#include "preset_catalogue.h"

#include "modern_presets.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "ini_file.h"

namespace vx::app {

namespace {

std::vector<QString> Items(std::initializer_list<const char*> texts) {
  std::vector<QString> v;
  for (const char* t : texts) v.push_back(QString::fromLatin1(t));
  return v;
}

// The built-in catalogue, one row per preset in catalogue order.
struct TPresetRow {
  // The caption shown in the list.
  const char* name;
  // The key prefix in the override sections, e.g. "iPhone" in iPhone-Bitrate-Video; FindPreset
  // also matches names against it.
  const char* ini_name;
  // 0 is audio, 1 is video; only a video row reads the video section and the video keys.
  int32_t group;
  int32_t format;
  int32_t audio_codec;
  const char* frame_size;
  int32_t frame_rate;
  int32_t aspect;
  // Kilobits per second; an audio row never reads these two from a file, so they stay as given
  // here.
  int32_t video_kbps;
  int32_t audio_kbps;
  int32_t video_codec;
};

// This order gives the built-in presets the ids 1 to 16, which FindPreset accepts as numbers.
constexpr TPresetRow CPresets[] = {
    {"MP3 CD Quality(128 Kbps)", "MP3CD", 0, fmtMP3, 4, "Auto", 0, 0, 200, 128, 0},
    {"MP3 High Quality(160 Kbps)", "MP3HighQuality", 0, fmtMP3, 4, "Auto", 0, 0, 200, 160, 0},
    {"Audio Only: Apple TV(SampleRate:44100; 192 Kbps)", "AudioOnlyAppleTV", 0, fmtMP3, 4, "Auto", 0, 0, 200, 192, 0},
    {"AC3(SampleRate:48000; 256 Kbps)", "AC3", 0, fmtAC3, 4, "Auto", 0, 0, 200, 256, 0},
    {"AAC(SampleRate:44100; 112 Kbps)", "AAC", 0, fmtAAC, 1, "Auto", 0, 0, 200, 256, 0},
    {"OGG(SampleRate:44100; 128K Kbps)", "OGG", 0, fmtOGG, 0, "Auto", 0, 0, 200, 128, 0},
    {"WMA(SampleRate:44100; 128K Kbps)", "WMA", 0, fmtWMA, 0, "Auto", 0, 0, 200, 128, 0},
    {"MP2(SampleRate:44100; 128K Kbps)", "MP2", 0, fmtMP2, 0, "Auto", 0, 0, 200, 128, 0},
    {"WAV(SampleRate:44100; 1400K Kbps)", "WAV", 0, fmtWAV, 0, "Auto", 0, 0, 200, 1400, 0},
    {"iPhone Video(MPEG-4 MP4)", "iPhone", 1, fmtMP4, 1, "640x360", 4, 0, 5560, 128, 1},
    {"iPad Video(MPEG-4 MP4)", "iPad", 1, fmtMP4, 1, "768x576", 4, 0, 5000, 128, 1},
    {"iPod Video(Apple Quick Time MOV)", "iPod", 1, fmtMOV, 1, "320x180", 4, 0, 2500, 128, 1},
    {"PSP Video(H.264 MP4)", "PSP", 1, fmtPSP, 1, "368x206", 4, 0, 3000, 128, 1},
    {"Cell Phone(H.263 3GP)", "CellPhone", 1, fmt3GP, 0, "352x198", 4, 0, 2000, 128, 1},
    {"Windows Media Video(v.7 WMV)", "WMV", 1, fmtWMV, 1, "320x240", 4, 0, 2000, 128, 2},
    {"XVid MPEG-4 Codec (AVI)", "AVI", 1, fmtAVI, 0, "640x360", 4, 0, 3000, 128, 2},
};

// Why a value of an override file cannot become part of an option text, empty when it can:
// the values are single words (numbers, "640x360", "1"), so quotes or blanks mean someone
// tried to smuggle more words in.
QString OptionTextProblem(const QString& value) {
  // The first offending character decides the reason; an empty value passes.
  for (const QChar c : value) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) return QStringLiteral("holds a quote (option text is one word)");
    if (c.isSpace()) return QStringLiteral("holds more than one word (option text is one word)");
    if (c.category() == QChar::Other_Control) return QStringLiteral("holds a control character");
  }
  return {};
}

// "640x360": width, the letter x and height.
bool IsFrameSizeText(const QString& text) {
  // The pattern is anchored, so "640x360p" and " 640x360" fail; any run of digits is accepted for
  // width and height, 0 included.
  static const QRegularExpression re(QStringLiteral("^[0-9]+[xX][0-9]+$"));
  return re.match(text).hasMatch();
}

// Reads the overridable values of one preset. Without an open override file every value
// takes its built-in default. A value that is option text with quotes or several words takes
// its default too and is reported; a strict reader (a preset file) also reports a value
// that is not of its kind.
class TOverrideReader {
 public:
  // ini may be null, and every read then gives its default.
  TOverrideReader(const TIniFile* ini, const QString& section, const QString& prefix)
      : FIni(ini), FSection(section), FPrefix(prefix) {}

  // Where problems go (none: not reported), the file's name for them and the preset.
  void Report(std::vector<TOverrideProblem>* problems, const QString& file, int preset, bool strict) {
    FProblems = problems;
    FFile = file;
    FPreset = preset;
    FStrict = strict;
  }

  // The key's text (its default text when the file lacks it), trimmed; false when no file
  // is open or the file's text cannot be taken.
  bool Text(const char* suffix, const QString& default_text, QString& text) const {
    // With no file open, false is returned and each caller keeps its default.
    if (!FIni) return false;
    const QString key = Key(suffix);
    // The value is trimmed before it is checked, so blanks around it are accepted but blanks
    // inside it are not.
    text = FIni->ReadString(FSection, key, default_text).trimmed();
    // A key the file lacks yields the default text unchecked, so a built-in default is never
    // reported.
    if (!FIni->ValueExists(FSection, key)) return true;
    const QString why = OptionTextProblem(text);
    if (why.isEmpty()) return true;
    Problem(suffix, text, why);
    // A refused value is reported once here, and false lets the caller fall back to its default
    // without a second report.
    return false;
  }
  int32_t Integer(const char* suffix, int32_t def, const QString& default_text) const {
    QString text;
    int value = 0;
    if (!Text(suffix, default_text, text)) return def;
    // "abc" is reported only by a strict reader; settings.ini gets the default without a report.
    if (TryStrToInt(text, value)) return value;
    if (FStrict) Problem(suffix, text, QStringLiteral("is not a whole number"));
    return def;
  }
  // The default text is the number itself, e.g. "2" for 2.
  int32_t Integer(const char* suffix, int32_t def) const { return Integer(suffix, def, QString::number(def)); }
  // A whole number within [low, high]; one outside is refused (the default stays) and told
  // with its file and line, before any codec sees it.
  int32_t Ranged(const char* suffix, int32_t def, int32_t low, int32_t high) const {
    // An out-of-range value is reported by every reader, settings.ini included; the text is read
    // again only to show it: VolumeValue=70000 is told as out of range (0 to 65536), and 256
    // stays.
    const int32_t value = Integer(suffix, def);
    if (value >= low && value <= high) return value;
    QString text;
    Text(suffix, QString::number(def), text);
    Problem(suffix, text, QStringLiteral("is out of range (%1 to %2)").arg(low).arg(high));
    return def;
  }
  // "0" is off and any other text is on; a missing file, or a value left empty, is off.
  bool Flag(const char* suffix) const {
    QString text;
    // When Text fails (no file, or a quoted value), the flag is off.
    return Text(suffix, QStringLiteral("0"), text) && !text.isEmpty() && text != QLatin1String("0");
  }
  QString String(const char* suffix, const QString& def) const {
    QString text;
    return Text(suffix, def, text) ? text : def;
  }
  QString FrameSize(const char* suffix, const QString& def) const {
    const QString text = String(suffix, def);
    // Only a text that differs from the default is checked; "auto" in any letter case passes.
    if (FStrict && text != def && !IsFrameSizeText(text) && text.compare(QLatin1String("Auto"), Qt::CaseInsensitive) != 0)
      Problem(suffix, text, QStringLiteral("is not a frame size such as 640x360 or Auto"));
    return text;
  }

 private:
  // Prefix "iPhone" and suffix "Bitrate-Video" give "iPhone-Bitrate-Video".
  QString Key(const char* suffix) const { return FPrefix + QLatin1Char('-') + QLatin1String(suffix); }
  void Problem(const char* suffix, const QString& text, const QString& why) const {
    if (!FProblems) return;
    const QString key = Key(suffix);
    // The report carries the key's line in the file, so TOverrideProblem::Text can print
    // "file:line: key=value: why".
    FProblems->push_back({FFile, FIni->LineOf(FSection, key), key, text, why, FPreset});
  }

  const TIniFile* FIni;
  QString FSection;
  QString FPrefix;
  std::vector<TOverrideProblem>* FProblems = nullptr;
  QString FFile;
  int FPreset = 0;
  bool FStrict = false;
};

const QString CAudioSection = QStringLiteral("AudioConverter");
// The largest values a preset file may give: kbit/s of the pictures and of the sound, and
// the volume (256 as it is).
constexpr int32_t CMaxVideoKbps = 1000000, CMaxAudioKbps = 10000, CMaxVolume = 65536;
// The section that holds the video presets' keys, matched exactly as written.
const QString CVideoSection = QStringLiteral("VidodIdaduvuvo");

// The key suffixes of each group (the audio group reads the first five).
constexpr const char* CAudioSuffixes[] = {"AudioChannel", "AudioSampleRate", "AdjustVolume", "VolumeValue",
                                          "AudioEncoder", "AudioHook"};
// A video preset accepts the suffixes of both lists; an audio preset accepts only the audio list.
constexpr const char* CVideoSuffixes[] = {"VideoEncoder", "VideoFrameSize", "VideoFrameRate", "AspectRatio",
                                          "Bitrate-Video", "Bitrate-Audio", "VideoInputHook", "VideoOutputHook"};

// A preset of the catalogue with its values in force read through the reader.
TConvertFmtInfo MakePreset(const TPresetRow& row, int32_t id, const TOverrideReader& r) {
  TConvertFmtInfo p;
  p.t_ImageIndex = -1;
  p.t_GroupID = row.group;
  // The id is the preset's place in ConvertFmtInfo plus one.
  p.t_FmtInfoID = id;
  p.t_FmtName = QString::fromUtf8(row.name);
  p.t_IniFmtName = QString::fromLatin1(row.ini_name);

  // t_def_ keeps the built-in values; t_ below holds the values in force once the overrides are
  // read.
  TConvertFmtValues& d = p.t_def_;
  d.grpFormats = row.format;
  d.grpNorm = 0;
  // The channel and sample-rate settings are the same for every row; only settings.ini or a preset
  // file changes them.
  d.grpAudioChannels = 2;
  d.grpAudioSampleRate = 4;
  d.chkAudioVolume = false;
  d.edtAudioVolume = 256;
  d.cboFrameSize = QString::fromLatin1(row.frame_size);
  d.grpFrameRate = row.frame_rate;
  d.grpAspectRatio = row.aspect;
  d.edtVideoBitRate = row.video_kbps;
  d.edtAudioBitRate = row.audio_kbps;
  d.grpAudioCodec = row.audio_codec;
  d.grpVideoCodec = row.video_codec;
  d.edtStartTime = d.edtEndTime = QStringLiteral("N/A");
  d.edtRotate = 45;

  // Values in force: the fixed ones equal their defaults; the overridable ones are read.
  TConvertFmtValues& v = p.t_;
  v = d;
  // Audio rows never read the video keys, so their video values stay at the row's defaults.
  const bool video = row.group == 1;
  v.grpAudioChannels = r.Integer("AudioChannel", d.grpAudioChannels);
  v.grpAudioSampleRate = r.Integer("AudioSampleRate", d.grpAudioSampleRate);
  v.chkAudioVolume = r.Flag("AdjustVolume");
  // 256 keeps the volume as it is.
  v.edtAudioVolume = r.Ranged("VolumeValue", d.edtAudioVolume, 0, CMaxVolume);
  // The one key whose default text differs from its built-in default.
  const bool cell_phone = p.t_IniFmtName == QLatin1String("CellPhone");
  v.grpAudioCodec =
      r.Integer("AudioEncoder", d.grpAudioCodec, cell_phone ? QStringLiteral("1") : QString::number(d.grpAudioCodec));
  if (video) {
    v.grpVideoCodec = r.Integer("VideoEncoder", d.grpVideoCodec);
    v.cboFrameSize = r.FrameSize("VideoFrameSize", d.cboFrameSize);
    v.grpFrameRate = r.Integer("VideoFrameRate", d.grpFrameRate);
    v.grpAspectRatio = r.Integer("AspectRatio", d.grpAspectRatio);
    v.edtVideoBitRate = r.Ranged("Bitrate-Video", d.edtVideoBitRate, 1, CMaxVideoKbps);
    v.edtAudioBitRate = r.Ranged("Bitrate-Audio", d.edtAudioBitRate, 1, CMaxAudioKbps);
  }
  // Ours: the demonstration drawing of the hooks, off unless the file turns it on.
  v.chkAudioHook = r.Flag("AudioHook");
  if (video) {
    v.chkVideoInputHook = r.Flag("VideoInputHook");
    v.chkVideoOutputHook = r.Flag("VideoOutputHook");
  }
  // Every preset starts with overwriting off and its output beside the input.
  p.t_chkOverwrite = false;
  p.t_edtOutPath = QStringLiteral("<same as input>");
  return p;
}

// The catalogue's record of a preset of the user's own.
TConvertFmtInfo UserPresetInfo(const TUserPreset& u, int32_t id) {
  TConvertFmtInfo p;
  // Group 5 holds the user's presets; only the name, id, the preset itself and an "Auto" frame
  // size are set.
  p.t_GroupID = 5;
  p.t_FmtInfoID = id;
  p.t_FmtName = u.Name;
  p.t_IniFmtName = u.Name;
  p.t_IsUser = true;
  p.t_User = u;
  p.t_def_.cboFrameSize = p.t_.cboFrameSize = QStringLiteral("Auto");
  return p;
}

}  // namespace

const std::vector<QString>& FormatItems() {
  // The function-local statics build each list once, on the first call.
  static const auto v = Items({"VCD", "DVD", "3GP", "AVI", "FLV", "iPod", "MKV", "MOV", "MP4", "OGG", "PSP", "RM10",
                               "RM20", "SWF", "WMV", "WebM", "M1V", "M2V", "AAC", "AC3", "MP2", "MP3", "WAV", "WMA"});
  return v;
}
const std::vector<QString>& NormItems() {
  static const auto v = Items({"Auto", "PAL", "NTSC"});
  return v;
}
const std::vector<QString>& AudioChannelItems() {
  static const auto v = Items({"Auto", "Mono", "Stereo"});
  return v;
}
const std::vector<QString>& SampleRateItems() {
  static const auto v = Items({"Auto", "8000", "11025", "22050", "44100"});
  return v;
}
const std::vector<QString>& FrameRateItems() {
  static const auto v = Items({"Auto", "10", "15", "25", "30"});
  return v;
}
const std::vector<QString>& AspectRatioItems() {
  static const auto v = Items({"Auto", "4:3", "16:9", "37:20", "47:20"});
  return v;
}
const std::vector<QString>& AudioCodecItems() {
  static const auto v = Items({"Auto", "AAC", "AC3", "FLAC", "MP3"});
  return v;
}
const std::vector<QString>& VideoCodecItems() {
  static const auto v = Items({"Auto", "DivX", "XviD", "X264"});
  return v;
}

void TPresetCatalogue::ReadConvertGroup() {
  const TLanguageTexts english;
  // Headings start in English; groups 0 and 1 keep their names, and Translate replaces only those
  // of groups 2 to 5.
  ConvertFmtGroup = {{0, QStringLiteral("Audio"), 4},
                     {1, QStringLiteral("Video"), 5},
                     {2, english.GroupModernVideo, 5},
                     {3, english.GroupModernSound, 4},
                     {4, english.GroupNoReencode, 5},
                     {5, english.GroupUserPresets, 5}};
}

void TPresetCatalogue::Translate(const TLanguageTexts& texts) {
  for (TConvertFmtGroup& g : ConvertFmtGroup) {
    if (g.t_GroupID == 2) g.t_GroupName = texts.GroupModernVideo;
    if (g.t_GroupID == 3) g.t_GroupName = texts.GroupModernSound;
    if (g.t_GroupID == 4) g.t_GroupName = texts.GroupNoReencode;
    if (g.t_GroupID == 5) g.t_GroupName = texts.GroupUserPresets;
  }
  for (TConvertFmtInfo& p : ConvertFmtInfo) {
    // Only presets of today's formats are renamed; t_Modern counts from 1, hence the index
    // t_Modern - 1.
    if (p.t_Modern <= 0) continue;
    const TModernPreset& m = ModernPresets()[static_cast<size_t>(p.t_Modern - 1)];
    const auto name = texts.PresetNames.find(QString::fromLatin1(m.Key));
    // A language without a name for the preset, or with an empty one, leaves the built-in caption.
    p.t_FmtName = name != texts.PresetNames.end() && !name->second.isEmpty() ? name->second : QString::fromUtf8(m.Caption);
  }
}

void TPresetCatalogue::ReadConvertFmtInfo(const QString& data_dir) {
  TIniFile file;
  const TIniFile* ini = nullptr;
  OverrideFile.clear();
  OverrideProblems.clear();
  // data_dir is joined without a separator, so it must end with one; without hd.ini, ini stays
  // null and every built-in preset keeps its defaults.
  if (QFileInfo(data_dir + QStringLiteral("Data/hd.ini")).exists()) {
    // A missing settings.ini reads as an empty file: every key gives its default text.
    OverrideFile = QDir::cleanPath(data_dir + QStringLiteral("Data/settings.ini"));
    file.Load(OverrideFile);
    ini = &file;
  }
  for (const TPresetRow& row : CPresets) {
    // Ids continue from the list's size, so id n always sits at index n - 1, which FindPreset and
    // PresetOfRow rely on.
    const int32_t id = static_cast<int32_t>(ConvertFmtInfo.size()) + 1;
    // Each row reads its group's section with its ini_name as key prefix; problems are collected,
    // but a value of the wrong kind is not reported.
    TOverrideReader r(ini, row.group == 1 ? CVideoSection : CAudioSection, QString::fromLatin1(row.ini_name));
    r.Report(&OverrideProblems, OverrideFile, id, false);
    ConvertFmtInfo.push_back(MakePreset(row, id, r));
  }
  const std::vector<TModernPreset>& modern = ModernPresets();
  for (size_t i = 0; i < modern.size(); ++i) {
    TConvertFmtInfo p;
    p.t_GroupID = modern[i].Group;
    p.t_FmtInfoID = static_cast<int32_t>(ConvertFmtInfo.size()) + 1;
    p.t_FmtName = QString::fromUtf8(modern[i].Caption);
    p.t_IniFmtName = QString::fromLatin1(modern[i].Key);
    // t_Modern counts from 1, so 0 means the preset is not one of today's.
    p.t_Modern = static_cast<int32_t>(i) + 1;
    p.t_def_.cboFrameSize = p.t_.cboFrameSize = QStringLiteral("Auto");
    ConvertFmtInfo.push_back(std::move(p));
  }
  // The user's own: a name that is a built-in preset's stays out (--preset NAME means that one).
  UserPresetProblems.clear();
  TUserPresetStore store(data_dir);
  store.Load();
  UserPresetProblems = store.Problems();
  for (const TUserPreset& u : store.Presets()) {
    // FindPreset searches the list built so far, user presets added earlier included, without
    // regard to case; a name that reads as a number from 1 to the count so far is also found,
    // since FindPreset takes it as an id.
    if (FindPreset(u.Name) > 0) {
      UserPresetProblems.push_back({store.FileOf(u.Name), 0, {}, {},
                                    QStringLiteral("is named \"%1\", the name of a built-in preset").arg(u.Name)});
      continue;
    }
    ConvertFmtInfo.push_back(UserPresetInfo(u, static_cast<int32_t>(ConvertFmtInfo.size()) + 1));
  }
}

// Compares the trimmed name, without regard to case, against user presets only; 0 when none
// matches.
int TPresetCatalogue::UserPresetNumber(const QString& name) const {
  for (const TConvertFmtInfo& p : ConvertFmtInfo)
    if (p.t_IsUser && p.t_User.Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return p.t_FmtInfoID;
  return 0;
}

int TPresetCatalogue::AddPresetFile(const QString& path, std::vector<TOverrideProblem>& problems) {
  problems.clear();
  const QString file_name = QFileInfo(path).absoluteFilePath();
  auto whole = [&](const QString& why) {
    problems.push_back({file_name, 0, {}, {}, why, 0});
    return 0;
  };
  QFile probe(file_name);
  if (QFileInfo(file_name).isDir()) return whole(QStringLiteral("is a folder, not a preset file"));
  if (!probe.open(QIODevice::ReadOnly)) return whole(QStringLiteral("cannot be read: ") + probe.errorString());
  // A preset file is a few lines; anything large is not one.
  constexpr qint64 CMaxPresetFile = 64 * 1024;
  // The size is checked on the open file, before anything is read: more than 65536 bytes is
  // refused.
  if (probe.size() > CMaxPresetFile) return whole(QStringLiteral("is too large for a preset file"));
  const QByteArray text = probe.readAll();
  // A user preset's text goes to its own parser, and its problems are copied with preset 0.
  if (IsUserPresetText(text)) {
    TUserPreset u;
    std::vector<TUserPresetProblem> found;
    if (!ParseUserPreset(text, file_name, u, found)) {
      for (const TUserPresetProblem& f : found) problems.push_back({f.File, f.Line, f.Key, f.Value, f.Why, 0});
      return 0;
    }
    const int32_t id = static_cast<int32_t>(ConvertFmtInfo.size()) + 1;
    ConvertFmtInfo.push_back(UserPresetInfo(u, id));
    return id;
  }
  TIniFile ini;
  ini.LoadText(text);

  // The preset the keys name: one built-in preset, its keys in its group's section.
  const TPresetRow* base = nullptr;
  // Every key in both sections is checked, so a file's problems are all reported at once, not only
  // the first.
  for (const QString& section : {CAudioSection, CVideoSection}) {
    const bool video_section = section == CVideoSection;
    for (const QString& key : ini.Keys(section)) {
      const int line = ini.LineOf(section, key);
      const QString value = ini.ReadString(section, key, {});
      // The name is the text before the first dash: "iPhone-Bitrate-Video" gives "iPhone" and
      // "Bitrate-Video"; a key with no dash, or one that starts with a dash, names nothing.
      const qsizetype dash = key.indexOf(QLatin1Char('-'));
      const QString name = dash > 0 ? key.left(dash) : QString();
      const QString suffix = dash > 0 ? key.mid(dash + 1) : QString();
      const TPresetRow* row = nullptr;
      for (const TPresetRow& r : CPresets)
        if (name.compare(QLatin1String(r.ini_name), Qt::CaseInsensitive) == 0) row = &r;
      if (!row) {
        problems.push_back({file_name, line, key, value, QStringLiteral("names no preset (see --list-presets)"), 0});
        continue;
      }
      const bool video = row->group == 1;
      // An audio preset's key in the video section, or the reverse, is refused.
      if (video != video_section) {
        problems.push_back({file_name, line, key, value,
                            QStringLiteral("belongs in section [%1]").arg(video ? CVideoSection : CAudioSection), 0});
        continue;
      }
      bool known = false;
      for (const char* s : CAudioSuffixes) known = known || suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
      // Video suffixes count only for a video preset, so MP3CD-VideoFrameSize is refused.
      if (video)
        for (const char* s : CVideoSuffixes) known = known || suffix.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
      if (!known) {
        problems.push_back({file_name, line, key, value, QStringLiteral("is not a value of a preset"), 0});
        continue;
      }
      // The first valid key fixes the preset; keys of any other preset are reported and skipped.
      if (base && base != row) {
        problems.push_back({file_name, line, key, value,
                            QStringLiteral("names a second preset (%1 and %2): a preset file holds one")
                                .arg(QLatin1String(base->ini_name), QLatin1String(row->ini_name)),
                            0});
        continue;
      }
      base = row;
    }
  }
  // No preset and no problem means neither section held a key.
  if (!base && problems.empty())
    return whole(QStringLiteral("names no preset: it holds keys such as iPhone-Bitrate-Video=3000 in a section "
                                "[VidodIdaduvuvo] (video) or MP3CD-AudioChannel=1 in [AudioConverter] (audio)"));
  if (!base) return 0;

  const int32_t id = static_cast<int32_t>(ConvertFmtInfo.size()) + 1;
  TOverrideReader r(&ini, base->group == 1 ? CVideoSection : CAudioSection, QString::fromLatin1(base->ini_name));
  // The file is read again through a strict reader, which also reports values of the wrong kind;
  // any problem, from here or from above, leaves the catalogue unchanged.
  r.Report(&problems, file_name, id, true);
  TConvertFmtInfo p = MakePreset(*base, id, r);
  if (!problems.empty()) return 0;
  // E.g. "fast.ini (iPhone Video(MPEG-4 MP4))", which tells it apart from the built-in preset.
  p.t_FmtName = QFileInfo(file_name).fileName() + QStringLiteral(" (") + p.t_FmtName + QLatin1Char(')');
  ConvertFmtInfo.push_back(std::move(p));
  return id;
}

QString TOverrideProblem::Text() const {
  // A whole-file problem reads "file: why"; any other reads "file:line: key=value: why".
  if (Line <= 0 && Key.isEmpty()) return File + QStringLiteral(": ") + Why;
  return QStringLiteral("%1:%2: %3=%4: %5").arg(File, QString::number(Line), Key, Value, Why);
}

void TPresetCatalogue::ShowConvertFmtInfoToList(std::vector<TFormatListRow>& list) {
  list.clear();
  // ConvFmtListArray runs parallel to list: per row, the group's number counted from 1 and the
  // preset's id (index plus one), with 0 on a heading row.
  ConvFmtListArray.clear();
  for (size_t g = 0; g < ConvertFmtGroup.size(); ++g) {
    const TConvertFmtGroup& group = ConvertFmtGroup[g];
    // A group without a name is left out together with its presets.
    if (group.t_GroupName.isEmpty()) continue;
    // "My presets" shows once the user has one.
    if (group.t_GroupID == 5 && std::none_of(ConvertFmtInfo.begin(), ConvertFmtInfo.end(),
                                             [](const TConvertFmtInfo& p) { return p.t_GroupID == 5 && p.t_IsUser; }))
      continue;
    list.push_back({group.t_GroupName, group.t_ImageIndex});
    ConvFmtListArray.push_back({static_cast<int32_t>(g) + 1, 0});
    for (size_t i = 0; i < ConvertFmtInfo.size(); ++i) {
      const TConvertFmtInfo& p = ConvertFmtInfo[i];
      if (p.t_GroupID != group.t_GroupID) continue;
      // Presets are indented by two blanks under their heading.
      list.push_back({QStringLiteral("  ") + p.t_FmtName, p.t_ImageIndex});
      ConvFmtListArray.push_back({static_cast<int32_t>(g) + 1, static_cast<int32_t>(i) + 1});
    }
  }
}

// The order matters: names must exist before Translate changes them, and the list is laid out
// last, from the translated names.
void TPresetCatalogue::Build(const QString& data_dir, std::vector<TFormatListRow>& list, const TLanguageTexts* texts) {
  ReadConvertGroup();
  ReadConvertFmtInfo(data_dir);
  if (texts) Translate(*texts);
  ShowConvertFmtInfoToList(list);
}

int TPresetCatalogue::PresetOfRow(int row) const {
  // A negative row or one past the list gives 0, as does a heading row.
  if (row < 0 || static_cast<size_t>(row) >= ConvFmtListArray.size()) return 0;
  return ConvFmtListArray[static_cast<size_t>(row)].t_FmtInfoArrayID;
}

int TPresetCatalogue::FindPreset(const QString& number_or_name) const {
  const QString text = number_or_name.trimmed();
  int n = 0;
  // Text that reads as a number is only ever taken as an id: "3" is the third preset, and "99"
  // past the end gives 0, never a name match.
  if (TryStrToInt(text, n)) return n >= 1 && static_cast<size_t>(n) <= ConvertFmtInfo.size() ? n : 0;
  for (const TConvertFmtInfo& p : ConvertFmtInfo)
    if (p.t_IniFmtName.compare(text, Qt::CaseInsensitive) == 0) return p.t_FmtInfoID;
  return 0;
}

}  // namespace vx::app
