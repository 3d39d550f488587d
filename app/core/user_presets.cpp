/*
 * Defines the user's own presets: the words for their codecs, a check of each value and of which
 * codecs each container takes, their text form as an INI section, parsing of that text with
 * problems tied to lines of the file, and a store that keeps them one per .vxpreset file in a
 * folder. Parsing reads each key on its own first. Only when no key failed does it run
 * CheckUserPreset over the whole preset, so the range and combination rules live in one place.
 * UserPresetFrom turns a built-in format into a starting preset. The store's Save and Remove write
 * or delete a file and then reload the folder, so its lists follow the files on disk.
 */
#include "user_presets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "ini_file.h"
#include "preset_catalogue.h"

namespace vx::app {

namespace {

const QString CSection = QStringLiteral("UserPreset");
// Files larger than 64 KiB (65536 bytes) are refused before they are read.
constexpr qint64 CMaxFile = 64 * 1024;
// Limit on the trimmed name's length, counted in QChar units, enforced by CheckUserPreset.
constexpr int CMaxName = 64;

// Pairs a word of the file with an enum value held as int, so one lookup serves both the video and
// the sound enums.
struct TWord {
  const char* word;
  int value;
};
// These words are both written and read. Reading matches them without regard to case, so "H264"
// reads as H264 but is written back as "h264".
constexpr TWord CVideoWords[] = {{"none", int(TUserVideo::None)}, {"copy", int(TUserVideo::Copy)},
                                 {"h264", int(TUserVideo::H264)}, {"h265", int(TUserVideo::H265)},
                                 {"vp9", int(TUserVideo::VP9)},   {"av1", int(TUserVideo::AV1)},
                                 {"mpeg4", int(TUserVideo::MPEG4)}};
constexpr TWord CAudioWords[] = {{"none", int(TUserAudio::None)}, {"copy", int(TUserAudio::Copy)},
                                 {"aac", int(TUserAudio::AAC)},   {"opus", int(TUserAudio::Opus)},
                                 {"mp3", int(TUserAudio::MP3)},   {"flac", int(TUserAudio::FLAC)},
                                 {"vorbis", int(TUserAudio::Vorbis)}, {"ac3", int(TUserAudio::AC3)},
                                 {"pcm", int(TUserAudio::PCM)}};
// The sample rates a preset may name, 0 allowed beside the listed rates; CheckUserPreset tests
// membership in this list.
constexpr int32_t CSampleRates[] = {0, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};

// Linear search; a value absent from the table gives an empty string.
template <size_t N>
QString WordOf(const TWord (&words)[N], int value) {
  for (const TWord& w : words)
    if (w.value == value) return QLatin1String(w.word);
  return QString();
}
// Leaves value untouched when the word is not found, so a caller keeps its earlier value when this
// returns false.
template <size_t N>
bool ValueOf(const TWord (&words)[N], const QString& word, int& value) {
  for (const TWord& w : words)
    if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0) {
      value = w.value;
      return true;
    }
  return false;
}

// A number as the file writes it: no exponent, no trailing zeros, "." whatever the locale.
QString Number(double v) {
  QString t = QString::number(v, 'f', 3);
  while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.')))) t.chop(1);
  return t;
}

bool ParseNumber(const QString& text, double& v) {
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
  if (!re.match(text).hasMatch()) return false;
  bool ok = false;
  v = text.toDouble(&ok);
  return ok && std::isfinite(v);
}

// Which codecs each container takes (the muxers of FFmpeg 5.1 that write them).
struct TContainerRule {
  const char* name;
  // False for the sound-only containers; ContainerHoldsVideo reports this flag.
  bool video;
  // Every container lists None, so a preset may drop the picture anywhere; sound-only containers
  // list None alone.
  std::initializer_list<TUserVideo> videos;
  // Sound-only containers leave out None, and mp3, opus, flac, wav and ac3 also leave out Copy, so
  // these hold only their listed codecs.
  std::initializer_list<TUserAudio> audios;
};
using V = TUserVideo;
using A = TUserAudio;
// The row order is the order UserContainers returns and error messages list.
const TContainerRule CContainers[] = {
    {"mp4", true, {V::None, V::Copy, V::H264, V::H265, V::VP9, V::AV1, V::MPEG4},
     {A::None, A::Copy, A::AAC, A::Opus, A::MP3, A::FLAC, A::AC3}},
    {"mkv", true, {V::None, V::Copy, V::H264, V::H265, V::VP9, V::AV1, V::MPEG4},
     {A::None, A::Copy, A::AAC, A::Opus, A::MP3, A::FLAC, A::Vorbis, A::AC3, A::PCM}},
    {"webm", true, {V::None, V::Copy, V::VP9, V::AV1}, {A::None, A::Copy, A::Opus, A::Vorbis}},
    {"mov", true, {V::None, V::Copy, V::H264, V::H265, V::MPEG4}, {A::None, A::Copy, A::AAC, A::MP3, A::AC3, A::PCM}},
    {"avi", true, {V::None, V::Copy, V::H264, V::MPEG4}, {A::None, A::Copy, A::MP3, A::AC3, A::PCM}},
    {"m4a", false, {V::None}, {A::Copy, A::AAC}},
    {"mka", false, {V::None}, {A::Copy, A::AAC, A::Opus, A::MP3, A::FLAC, A::Vorbis, A::AC3, A::PCM}},
    {"mp3", false, {V::None}, {A::MP3}},
    {"ogg", false, {V::None}, {A::Vorbis, A::Opus, A::FLAC}},
    {"opus", false, {V::None}, {A::Opus}},
    {"flac", false, {V::None}, {A::FLAC}},
    {"wav", false, {V::None}, {A::PCM}},
    {"ac3", false, {V::None}, {A::AC3}},
};

// Exact, case-sensitive match: the parser lowers the Container value first, but a preset built in
// code must already use the lower-case word.
const TContainerRule* ContainerRule(const QString& name) {
  for (const TContainerRule& c : CContainers)
    if (name == QLatin1String(c.name)) return &c;
  return nullptr;
}

// A file name for a preset's name: letters, digits, blanks, "-", "_" and "." kept.
QString SafeFileName(const QString& name) {
  QString out;
  for (const QChar c : name) out += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ? c : QChar(u'_');
  // A name that yields no characters gives "preset"; Save then adds the .vxpreset ending and a
  // number when that file exists.
  return out.isEmpty() ? QStringLiteral("preset") : out;
}

// The keys a preset file may hold, matched without regard to case; any other key in the section is
// reported as unknown.
const char* const CKeys[] = {"Name",        "Base",          "Container",     "VideoCodec",     "Quality",
                             "VideoBitrate", "TargetSize",   "MaxHeight",     "FrameRate",      "AudioCodec",
                             "AudioBitrate", "AudioChannels", "AudioSampleRate", "Loudness",    "AudioTracks",
                             "Subtitles"};

}  // namespace

// The three double fields compare within 1e-6 rather than exactly. Every other field must be
// equal, including fields the chosen Rate does not use and the order of TrackLanguages.
bool TUserPreset::operator==(const TUserPreset& o) const {
  return Name == o.Name && Base == o.Base && Container == o.Container && Video == o.Video && Rate == o.Rate &&
         Quality == o.Quality && VideoKbps == o.VideoKbps && std::abs(TargetMB - o.TargetMB) < 1e-6 &&
         MaxHeight == o.MaxHeight && std::abs(FrameRate - o.FrameRate) < 1e-6 && Audio == o.Audio &&
         AudioKbps == o.AudioKbps && Channels == o.Channels && SampleRate == o.SampleRate && Loudness == o.Loudness &&
         std::abs(LoudnessTarget - o.LoudnessTarget) < 1e-6 && Tracks == o.Tracks &&
         TrackLanguages == o.TrackLanguages && Subtitles == o.Subtitles;
}

// Builds "file:line: key=value: why" and drops the empty parts. A Line of 0 omits ":line" and an
// empty Key omits "key=value", so a problem from CheckUserPreset alone reads "VideoBitrate=10: is
// out of range ...".
QString TUserPresetProblem::Text() const {
  QString where = File;
  if (Line > 0) where += QLatin1Char(':') + QString::number(Line);
  if (Key.isEmpty()) return where.isEmpty() ? Why : where + QStringLiteral(": ") + Why;
  const QString what = Key + QLatin1Char('=') + Value + QStringLiteral(": ") + Why;
  return where.isEmpty() ? what : where + QStringLiteral(": ") + what;
}

QString VideoWord(TUserVideo v) { return WordOf(CVideoWords, int(v)); }
QString AudioWord(TUserAudio a) { return WordOf(CAudioWords, int(a)); }
// On an unknown word, v keeps its value and false is returned; AudioFromWord below works the same
// way.
bool VideoFromWord(const QString& word, TUserVideo& v) {
  int n = 0;
  if (!ValueOf(CVideoWords, word, n)) return false;
  v = TUserVideo(n);
  return true;
}
bool AudioFromWord(const QString& word, TUserAudio& a) {
  int n = 0;
  if (!ValueOf(CAudioWords, word, n)) return false;
  a = TUserAudio(n);
  return true;
}

// Built once on the first call, from the container table's rows in order.
const QStringList& UserContainers() {
  static const QStringList list = [] {
    QStringList l;
    for (const TContainerRule& c : CContainers) l << QLatin1String(c.name);
    return l;
  }();
  return list;
}

// An unknown container gives false, just as a sound-only one does.
bool ContainerHoldsVideo(const QString& container) {
  const TContainerRule* c = ContainerRule(container);
  return c && c->video;
}

// Sizes in MB offered as choices; the list is fixed and built once.
const std::vector<int32_t>& TargetSizeChoices() {
  static const std::vector<int32_t> v{8, 25, 50, 100, 700, 4700};
  return v;
}

// Reads a size such as "25", "25M", "700 MB", "0.7G" or "4.7GiB" into decimal megabytes. A bare
// number means megabytes. An "i" makes the step 1024, so "1GiB" gives 1073.741824 MB while "1G"
// gives 1000.
bool ParseSizeText(const QString& text, double& megabytes) {
  static const QRegularExpression re(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*([kKmMgG]?)(i?)[bB]?$"));
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return false;
  const double n = m.captured(1).toDouble();
  const QString unit = m.captured(2).toUpper();
  const bool binary = !m.captured(3).isEmpty();
  // An "i" with no unit letter, as in "25iB", is refused rather than read as mebibytes.
  if (binary && unit.isEmpty()) return false;
  const double step = binary ? 1024.0 : 1000.0;
  double bytes = n * step * step;  // no unit, or M: megabytes
  if (unit == QLatin1String("K")) bytes = n * step;
  if (unit == QLatin1String("G")) bytes = n * step * step * step;
  megabytes = bytes / 1e6;
  // Zero, given as "0" or "0.0K", fails the > 0 test, so a target of nothing is refused.
  return std::isfinite(megabytes) && megabytes > 0;
}

std::vector<TUserPresetProblem> CheckUserPreset(const TUserPreset& p) {
  std::vector<TUserPresetProblem> out;
  auto bad = [&](const char* key, const QString& value, const QString& why) {
    out.push_back({{}, 0, QLatin1String(key), value, why});
  };
  // The length and number tests use the trimmed name, but the control-character scan and the
  // reported value use the name as given.
  const QString name = p.Name.trimmed();
  if (name.isEmpty()) bad("Name", p.Name, QStringLiteral("a preset needs a name"));
  if (name.size() > CMaxName) bad("Name", p.Name, QStringLiteral("is longer than %1 characters").arg(CMaxName));
  for (const QChar c : p.Name)
    if (c.category() == QChar::Other_Control) {
      bad("Name", p.Name, QStringLiteral("holds a control character"));
      break;
    }
  int n = 0;
  // A name that reads as a whole number is refused, since it would clash with choosing a preset by
  // its number, as the message says.
  if (TryStrToInt(name, n)) bad("Name", p.Name, QStringLiteral("is a number: --preset N means a preset's number"));
  const TContainerRule* c = ContainerRule(p.Container);
  // Without a known container the codec rules cannot be looked up, so only the container is
  // reported then.
  if (!c) {
    bad("Container", p.Container, QStringLiteral("is not one of %1").arg(UserContainers().join(QStringLiteral(", "))));
  } else {
    if (std::find(c->videos.begin(), c->videos.end(), p.Video) == c->videos.end())
      bad("VideoCodec", VideoWord(p.Video), QStringLiteral("cannot go into %1").arg(p.Container));
    if (std::find(c->audios.begin(), c->audios.end(), p.Audio) == c->audios.end())
      bad("AudioCodec", AudioWord(p.Audio), QStringLiteral("cannot go into %1").arg(p.Container));
  }
  // Checked apart from the container rules. In a sound-only container, None for sound is reported
  // both here and as not fitting the container.
  if (p.Video == TUserVideo::None && p.Audio == TUserAudio::None)
    bad("AudioCodec", AudioWord(p.Audio), QStringLiteral("a preset without video needs sound"));
  // Copy and None pass the picture through or drop it. A target size, height or frame rate needs a
  // new encoding, so each of these is refused with them.
  const bool encodes_video = p.Video != TUserVideo::None && p.Video != TUserVideo::Copy;
  // Each rate value is checked only when its mode is the chosen Rate, so a VideoKbps of 0 left
  // over under Quality is no error.
  if (p.Rate == TUserRate::Bitrate && (p.VideoKbps < 50 || p.VideoKbps > 200000))
    bad("VideoBitrate", QString::number(p.VideoKbps), QStringLiteral("is out of range (50 to 200000 kbit/s)"));
  // The range test is written negated, so a NaN target also fails.
  if (p.Rate == TUserRate::TargetSize && !(p.TargetMB >= 0.1 && p.TargetMB <= 1000000))
    bad("TargetSize", Number(p.TargetMB), QStringLiteral("is out of range (0.1 to 1000000 MB)"));
  if (p.Rate == TUserRate::TargetSize && !encodes_video)
    bad("TargetSize", Number(p.TargetMB), QStringLiteral("needs a video encoder (not copy or none)"));
  if (p.MaxHeight != 0 && (p.MaxHeight < 16 || p.MaxHeight > 16384))
    bad("MaxHeight", QString::number(p.MaxHeight), QStringLiteral("is out of range (0, or 16 to 16384 pixels)"));
  if (p.FrameRate != 0 && !(p.FrameRate >= 1 && p.FrameRate <= 240))
    bad("FrameRate", Number(p.FrameRate), QStringLiteral("is out of range (0, or 1 to 240)"));
  // Gives one problem for both fields; when both are set, the problem is filed under MaxHeight.
  if ((p.MaxHeight != 0 || p.FrameRate != 0) && !encodes_video)
    bad(p.MaxHeight != 0 ? "MaxHeight" : "FrameRate", p.MaxHeight != 0 ? QString::number(p.MaxHeight) : Number(p.FrameRate),
        QStringLiteral("needs a video encoder (not copy or none)"));
  const bool encodes_audio = p.Audio != TUserAudio::None && p.Audio != TUserAudio::Copy;
  if (p.AudioKbps != 0 && (p.AudioKbps < 8 || p.AudioKbps > 1536))
    bad("AudioBitrate", QString::number(p.AudioKbps), QStringLiteral("is out of range (0, or 8 to 1536 kbit/s)"));
  // FLAC and PCM take no bitrate, and copy and none encode nothing, so a nonzero AudioKbps with
  // any of them is refused.
  if (p.AudioKbps != 0 && (p.Audio == TUserAudio::FLAC || p.Audio == TUserAudio::PCM || !encodes_audio))
    bad("AudioBitrate", QString::number(p.AudioKbps), QStringLiteral("applies to a lossy sound encoder only"));
  if (p.Channels < 0 || p.Channels > 8)
    bad("AudioChannels", QString::number(p.Channels), QStringLiteral("is out of range (0 to 8)"));
  // The parser accepts any whole number from 0 to 192000 and leaves the list to this check, so
  // 12345 parses and is refused here.
  if (std::find(std::begin(CSampleRates), std::end(CSampleRates), p.SampleRate) == std::end(CSampleRates))
    bad("AudioSampleRate", QString::number(p.SampleRate),
        QStringLiteral("is not 0 or one of 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000"));
  // Opus takes a narrower set: 44100, a listed rate, is still refused for Opus.
  if (p.Audio == TUserAudio::Opus && p.SampleRate != 0 && p.SampleRate != 48000 && p.SampleRate != 24000 &&
      p.SampleRate != 16000 && p.SampleRate != 8000)
    bad("AudioSampleRate", QString::number(p.SampleRate), QStringLiteral("Opus takes 8000, 16000, 24000 or 48000"));
  // Like the video case above, one problem is filed under AudioChannels when both values are set.
  if ((p.Channels != 0 || p.SampleRate != 0) && !encodes_audio)
    bad(p.Channels != 0 ? "AudioChannels" : "AudioSampleRate",
        QString::number(p.Channels != 0 ? p.Channels : p.SampleRate), QStringLiteral("needs a sound encoder (not copy or none)"));
  if (p.Loudness && !encodes_audio)
    bad("Loudness", Number(p.LoudnessTarget), QStringLiteral("needs a sound encoder (not copy or none)"));
  // LoudnessTarget is checked only when loudness is on, so a preset with loudness off may carry
  // any leftover value.
  if (p.Loudness && !(p.LoudnessTarget >= -70 && p.LoudnessTarget <= -5))
    bad("Loudness", Number(p.LoudnessTarget), QStringLiteral("is out of range (-70 to -5 LUFS)"));
  // Exactly three lower-case letters. The parser trims and lowers each code first, so "ENG" passes
  // but "en" does not.
  static const QRegularExpression lang(QStringLiteral("^[a-z]{3}$"));
  if (p.Tracks == TUserTracks::Languages) {
    // An AudioTracks value that names no code, such as "" or ",", parses to Languages with an
    // empty list and is refused here.
    if (p.TrackLanguages.isEmpty()) bad("AudioTracks", QString(), QStringLiteral("names no language"));
    // Each bad code gives its own problem, and each shows the whole list as its value.
    for (const QString& l : p.TrackLanguages)
      if (!lang.match(l).hasMatch())
        bad("AudioTracks", p.TrackLanguages.join(QLatin1Char(',')),
            QStringLiteral("\"%1\" is not a three-letter language code such as eng").arg(l));
  }
  return out;
}

QByteArray UserPresetText(const TUserPreset& p) {
  // The section name matches CSection, so ParseUserPreset finds these keys when it reads the text
  // back.
  QString t = QStringLiteral("; A preset of Vidod Idaduvuvo (docs/presets.md)\n[UserPreset]\n");
  // Values are written raw, with no quoting or escaping, between '=' and the line end.
  auto line = [&](const char* key, const QString& value) { t += QLatin1String(key) + QLatin1Char('=') + value + QLatin1Char('\n'); };
  line("Name", p.Name);
  line("Base", p.Base);
  line("Container", p.Container);
  line("VideoCodec", VideoWord(p.Video));
  // One of the three rate keys says how the video's rate is chosen.
  switch (p.Rate) {
    case TUserRate::Quality: line("Quality", QualityWord(p.Quality)); break;
    case TUserRate::Bitrate: line("VideoBitrate", QString::number(p.VideoKbps)); break;
    case TUserRate::TargetSize: line("TargetSize", Number(p.TargetMB)); break;
  }
  // The remaining keys are written on every call, 0 and "off" included, so a saved file names
  // every key except the two rate keys that were not chosen.
  line("MaxHeight", QString::number(p.MaxHeight));
  line("FrameRate", Number(p.FrameRate));
  line("AudioCodec", AudioWord(p.Audio));
  line("AudioBitrate", QString::number(p.AudioKbps));
  line("AudioChannels", QString::number(p.Channels));
  line("AudioSampleRate", QString::number(p.SampleRate));
  line("Loudness", p.Loudness ? Number(p.LoudnessTarget) : QStringLiteral("off"));
  // Languages are joined by ',' with no spaces, the form the parser splits.
  line("AudioTracks", p.Tracks == TUserTracks::All     ? QStringLiteral("all")
                      : p.Tracks == TUserTracks::First ? QStringLiteral("first")
                                                       : p.TrackLanguages.join(QLatin1Char(',')));
  line("Subtitles", p.Subtitles ? QStringLiteral("keep") : QStringLiteral("none"));
  return t.toUtf8();
}

// Only tests whether the section is present; no value is checked, so text can pass this and still
// fail ParseUserPreset.
bool IsUserPresetText(const QByteArray& text) {
  TIniFile ini;
  ini.LoadText(text);
  return ini.SectionExists(CSection);
}

// Works in two stages: each key is read and reported on its own, and only when none failed is the
// whole preset checked. out changes only on success; problems is emptied first and then holds
// every problem found.
bool ParseUserPreset(const QByteArray& text, const QString& file, TUserPreset& out,
                     std::vector<TUserPresetProblem>& problems) {
  problems.clear();
  TIniFile ini;
  ini.LoadText(text);
  if (!ini.SectionExists(CSection)) {
    problems.push_back({file, 0, {}, {}, QStringLiteral("has no section [UserPreset]")});
    return false;
  }
  TUserPreset p;
  // Name starts empty, so a file without a Name key is refused by the check whatever default the
  // type carries.
  p.Name.clear();
  auto problem = [&](const QString& key, const QString& value, const QString& why) {
    problems.push_back({file, ini.LineOf(CSection, key), key, value, why});
  };
  // Counts the rate keys in the section. The first one met sets Rate; any later one is reported
  // and skipped, so the first of Quality and TargetSize is the one kept.
  int rate_keys = 0;
  QString rate_key;
  // Keys and values come through TIniFile, and problem() asks it for each key's line so every
  // message points into the file.
  for (const QString& key : ini.Keys(CSection)) {
    const QString v = ini.ReadString(CSection, key, QString());
    bool known = false;
    // Key names match without regard to case, so "videocodec" is read as VideoCodec.
    for (const char* k : CKeys) known = known || key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    if (!known) {
      problem(key, v, QStringLiteral("is not a key of a preset"));
      continue;
    }
    auto is = [&](const char* k) { return key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0; };
    // Stores into the field only a whole number within low to high. Otherwise it reports the value
    // and leaves the field as it was.
    auto whole = [&](int& into, int low, int high) {
      int n = 0;
      if (!TryStrToInt(v, n)) return problem(key, v, QStringLiteral("is not a whole number"));
      if (n < low || n > high) return problem(key, v, QStringLiteral("is out of range (%1 to %2)").arg(low).arg(high));
      into = n;
    };
    double d = 0;
    if (is("Name")) {
      p.Name = v;
    } else if (is("Base")) {
      p.Base = v;
    } else if (is("Container")) {
      // Lowered before the lookup, so "MP4" is stored as "mp4" and matches the table.
      p.Container = v.toLower();
      if (!ContainerRule(p.Container))
        problem(key, v, QStringLiteral("is not one of %1").arg(UserContainers().join(QStringLiteral(", "))));
    } else if (is("VideoCodec")) {
      if (!VideoFromWord(v, p.Video)) problem(key, v, QStringLiteral("is not one of h264, h265, vp9, av1, mpeg4, copy, none"));
    } else if (is("AudioCodec")) {
      if (!AudioFromWord(v, p.Audio))
        problem(key, v, QStringLiteral("is not one of aac, opus, mp3, flac, vorbis, ac3, pcm, copy, none"));
    } else if (is("Quality") || is("VideoBitrate") || is("TargetSize")) {
      ++rate_keys;
      if (rate_keys > 1) {
        problem(key, v, QStringLiteral("a preset has one of Quality, VideoBitrate and TargetSize (%1 given before)").arg(rate_key));
        continue;
      }
      rate_key = key;
      if (is("Quality")) {
        p.Rate = TUserRate::Quality;
        if (!QualityFromWord(v, p.Quality)) problem(key, v, QStringLiteral("is not smaller, balanced or better"));
      } else if (is("VideoBitrate")) {
        p.Rate = TUserRate::Bitrate;
        whole(p.VideoKbps, 50, 200000);
      } else {
        p.Rate = TUserRate::TargetSize;
        // Units are accepted here: "0.7G" stores 700 and "25" stores 25, both in MB.
        if (!ParseSizeText(v, p.TargetMB)) problem(key, v, QStringLiteral("is not a size such as 25, 25M or 0.7G"));
      }
    } else if (is("MaxHeight")) {
      whole(p.MaxHeight, 0, 16384);
    } else if (is("FrameRate")) {
      if (!ParseNumber(v, d)) problem(key, v, QStringLiteral("is not a number"));
      else p.FrameRate = d;
    } else if (is("AudioBitrate")) {
      whole(p.AudioKbps, 0, 1536);
    } else if (is("AudioChannels")) {
      whole(p.Channels, 0, 8);
    } else if (is("AudioSampleRate")) {
      // Any whole number up to 192000 is taken here; CheckUserPreset then keeps only the listed
      // rates.
      whole(p.SampleRate, 0, 192000);
    } else if (is("Loudness")) {
      // An empty value counts as off. Anything else must be a plain number, so "-16 LUFS" is
      // refused.
      if (v.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0 || v.isEmpty()) {
        p.Loudness = false;
      } else if (ParseNumber(v, d)) {
        p.Loudness = true;
        p.LoudnessTarget = d;
      } else {
        problem(key, v, QStringLiteral("is not off or a loudness in LUFS such as -16"));
      }
    } else if (is("AudioTracks")) {
      if (v.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        p.Tracks = TUserTracks::All;
      } else if (v.compare(QLatin1String("first"), Qt::CaseInsensitive) == 0) {
        p.Tracks = TUserTracks::First;
      } else {
        // Any other value is read as a list of codes: "ENG, ger" gives eng and ger. The codes are
        // checked later, by CheckUserPreset.
        p.Tracks = TUserTracks::Languages;
        p.TrackLanguages.clear();
        for (const QString& l : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) p.TrackLanguages << l.trimmed().toLower();
      }
    } else if (is("Subtitles")) {
      if (v.compare(QLatin1String("keep"), Qt::CaseInsensitive) == 0) p.Subtitles = true;
      else if (v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) p.Subtitles = false;
      else problem(key, v, QStringLiteral("is not keep or none"));
    }
  }
  // The whole-preset check runs only once every key has parsed, so its messages never concern a
  // field whose own value was refused.
  if (!problems.empty()) return false;
  // The values that are right each on its own, checked together; each named with the line
  // of its key (the section's line for a key the file leaves out).
  for (TUserPresetProblem& pr : CheckUserPreset(p)) {
    pr.File = file;
    pr.Line = ini.LineOf(CSection, pr.Key);
    // A VideoBitrate or TargetSize problem points at the line of the rate key as the file spelled
    // it, when the file had one.
    if (pr.Key == QLatin1String("VideoBitrate") || pr.Key == QLatin1String("TargetSize"))
      if (!rate_key.isEmpty()) pr.Line = ini.LineOf(CSection, rate_key);
    problems.push_back(pr);
  }
  if (!problems.empty()) return false;
  out = p;
  return true;
}

// Resolves the path to an absolute one first, so every problem names the file in full. Folders,
// unreadable files and files over CMaxFile are refused before any parsing.
bool ReadUserPresetFile(const QString& path, TUserPreset& p, std::vector<TUserPresetProblem>& problems) {
  problems.clear();
  const QString name = QFileInfo(path).absoluteFilePath();
  QFile f(name);
  if (QFileInfo(name).isDir()) {
    problems.push_back({name, 0, {}, {}, QStringLiteral("is a folder, not a preset file")});
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    problems.push_back({name, 0, {}, {}, QStringLiteral("cannot be read: ") + f.errorString()});
    return false;
  }
  if (f.size() > CMaxFile) {
    problems.push_back({name, 0, {}, {}, QStringLiteral("is too large for a preset file")});
    return false;
  }
  return ParseUserPreset(f.readAll(), name, p, problems);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any earlier file as it was. why may be null and is set only on failure.
bool WriteUserPresetFile(const QString& path, const TUserPreset& p, QString* why) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(UserPresetText(p)) < 0 || !f.commit()) {
    if (why) *why = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

// Starts a user preset from a built-in format. A modern format is mapped by its encoder names and
// kind, and one of the older ones by its stored choices; either way Base keeps the format's name.
TUserPreset UserPresetFrom(const TConvertFmtInfo& base, const QString& name) {
  TUserPreset p;
  p.Name = name;
  p.Base = base.t_IniFmtName;
  // t_Modern counts from 1; a value of 0 or less marks one of the older formats, handled below.
  if (base.t_Modern > 0) {
    const TModernPreset& m = ModernPresets()[static_cast<size_t>(base.t_Modern - 1)];
    // The first character of Ext is dropped (".mp4" gives "mp4"). An ending without a container
    // row falls back to mkv.
    const QString ext = QString::fromLatin1(m.Ext).mid(1);
    const QString v = QString::fromLatin1(m.VideoEncoder), a = QString::fromLatin1(m.AudioEncoder);
    p.Container = ContainerRule(ext) ? ext : QStringLiteral("mkv");
    // Only four encoder names are known, and any other gives None; the fix further down then moves
    // such a preset to a sound-only container.
    p.Video = v == QLatin1String("libx264")      ? TUserVideo::H264
              : v == QLatin1String("libx265")    ? TUserVideo::H265
              : v == QLatin1String("libsvtav1")  ? TUserVideo::AV1
              : v == QLatin1String("libvpx-vp9") ? TUserVideo::VP9
                                                 : TUserVideo::None;
    // An unknown sound encoder name gives Copy.
    p.Audio = a == QLatin1String("libopus")      ? TUserAudio::Opus
              : a == QLatin1String("flac")       ? TUserAudio::FLAC
              : a == QLatin1String("libmp3lame") ? TUserAudio::MP3
              : a == QLatin1String("aac")        ? TUserAudio::AAC
                                                 : TUserAudio::Copy;
    if (m.Kind == TModernKind::Remux) p.Video = TUserVideo::Copy;
    if (m.Kind == TModernKind::SoundCopy) p.Container = QStringLiteral("mka");
    if (m.Kind == TModernKind::Animation) {  // no animated container here: its video in MKV
      p.Container = QStringLiteral("mkv");
      p.Video = TUserVideo::H264;
      p.Audio = TUserAudio::None;
    }
    // There is no preset word for alac, so it becomes AAC.
    if (a == QLatin1String("alac")) p.Audio = TUserAudio::AAC;
    // A preset without a picture in mp4 or mkv moves to the matching sound-only container: mp4 to
    // m4a, mkv to mka.
    if (p.Video == TUserVideo::None && (p.Container == QLatin1String("mkv") || p.Container == QLatin1String("mp4")))
      p.Container = p.Container == QLatin1String("mp4") ? QStringLiteral("m4a") : QStringLiteral("mka");
    // Subtitles are kept exactly when the preset has a picture stream, copy included.
    p.Subtitles = p.Video != TUserVideo::None;
    return p;
  }
  // One of the first sixteen: fixed rates, one picture and one sound track.
  const TConvertFmtValues& v = base.t_;
  // The index is clamped to 0..23, and the item's lower-cased text becomes the format word.
  const QString format = FormatItems()[static_cast<size_t>(std::clamp(v.grpFormats, 0, 23))].toLower();
  // Group 1 marks a video format; any other group gives a preset without a picture.
  const bool video = base.t_GroupID == 1;
  // A format word that is also a container is used as is. psp goes to mp4, and any other goes to
  // mkv or mka depending on whether there is video.
  p.Container = ContainerRule(format)                ? format
                : format == QLatin1String("psp") ? QStringLiteral("mp4")
                : video                          ? QStringLiteral("mkv")
                                                 : QStringLiteral("mka");
  // Codec choice 3 gives H264; any other choice in a video group gives MPEG4.
  p.Video = !video ? TUserVideo::None : v.grpVideoCodec == 3 ? TUserVideo::H264 : TUserVideo::MPEG4;
  const QString codec = AudioCodecItems()[static_cast<size_t>(std::clamp(v.grpAudioCodec, 0, 4))].toLower();
  // The container decides where it holds one codec; else the preset's sound codec.
  p.Audio = format == QLatin1String("ac3")                               ? TUserAudio::AC3
            : format == QLatin1String("ogg")                             ? TUserAudio::Vorbis
            : format == QLatin1String("wav")                             ? TUserAudio::PCM
            : format == QLatin1String("mp3") || format == QLatin1String("avi") ? TUserAudio::MP3
            : codec == QLatin1String("mp3")                              ? TUserAudio::MP3
                                                                         : TUserAudio::AAC;
  // mp2 and wma end in mka whatever their group.
  if (format == QLatin1String("mp2") || format == QLatin1String("wma")) p.Container = QStringLiteral("mka");
  if (p.Video != TUserVideo::None) {
    p.Rate = TUserRate::Bitrate;
    // The stored bitrate is clamped into the range CheckUserPreset accepts, so 20 kbit/s becomes
    // 50.
    p.VideoKbps = std::clamp(v.edtVideoBitRate, 50, 200000);
    // A frame size "WxH" gives the smaller of its two numbers as MaxHeight: "640x480" and
    // "480x640" both give 480. Text with no 'x' after its first character leaves MaxHeight unset.
    if (const qsizetype x = v.cboFrameSize.indexOf(QLatin1Char('x')); x > 0)
      p.MaxHeight = std::min(v.cboFrameSize.left(x).toInt(), v.cboFrameSize.mid(x + 1).toInt());
    // A height under 16, such as from "8x8", would fail the check, so it becomes 0.
    if (p.MaxHeight > 0 && p.MaxHeight < 16) p.MaxHeight = 0;
    const QString rate = FrameRateItems()[static_cast<size_t>(std::clamp(v.grpFrameRate, 0, 4))];
    // "Auto" gives 0; any other item is read as a number, for example "29.97".
    p.FrameRate = rate == QLatin1String("Auto") ? 0 : rate.toDouble();
  }
  // PCM takes no bitrate, so its AudioKbps is left as it is; the other codecs get the stored rate
  // clamped to 8..1536.
  if (p.Audio != TUserAudio::PCM) p.AudioKbps = std::clamp(v.edtAudioBitRate, 8, 1536);
  p.Tracks = TUserTracks::First;
  p.Subtitles = false;
  // Any remaining problem changes only the container, to mka or mkv, the rows with the widest
  // codec lists.
  if (!CheckUserPreset(p).empty()) {  // a combination the container does not take: MKV holds all
    p.Container = p.Video == TUserVideo::None ? QStringLiteral("mka") : QStringLiteral("mkv");
  }
  return p;
}

// --- the folder ---

TUserPresetStore::TUserPresetStore(const QString& data_dir)
    : FFolder(QDir::cleanPath(data_dir + QStringLiteral("/Presets")) + QLatin1Char('/')) {}

// Rebuilds the three lists from scratch, reading files in name order. A failing file adds its
// problems. A file whose preset name, compared without regard to case, is already loaded is
// reported, so of two files with one name the one that sorts first wins.
void TUserPresetStore::Load() {
  FPresets.clear();
  FFiles.clear();
  FProblems.clear();
  // Only regular files ending in .vxpreset are read, sorted by name so the load order is stable.
  const QStringList names = QDir(FFolder).entryList({QStringLiteral("*.vxpreset")}, QDir::Files, QDir::Name);
  for (const QString& n : names) {
    TUserPreset p;
    std::vector<TUserPresetProblem> problems;
    if (!ReadUserPresetFile(FFolder + n, p, problems)) {
      FProblems.insert(FProblems.end(), problems.begin(), problems.end());
      continue;
    }
    if (Find(p.Name) >= 0) {
      FProblems.push_back({FFolder + n, 0, {}, {}, QStringLiteral("holds the name \"%1\" of another preset").arg(p.Name)});
      continue;
    }
    // FPresets and FFiles grow together, so index i of one matches index i of the other; Find and
    // FileOf rely on this.
    FPresets.push_back(p);
    FFiles.push_back(FFolder + n);
  }
}

// Compares without regard to case against the given name trimmed, and returns the index or -1.
int TUserPresetStore::Find(const QString& name) const {
  for (size_t i = 0; i < FPresets.size(); ++i)
    if (FPresets[i].Name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

QString TUserPresetStore::FileOf(const QString& name) const {
  const int i = Find(name);
  return i >= 0 ? FFiles[static_cast<size_t>(i)] : QString();
}

// Checks the trimmed preset and refuses a name another preset holds. It then writes over the old
// preset's file or to a new free file name, and reloads. An empty old_name, or one that is not
// found, means a new preset.
bool TUserPresetStore::Save(const TUserPreset& given, const QString& old_name, QString* why) {
  TUserPreset p = given;
  p.Name = p.Name.trimmed();
  if (const std::vector<TUserPresetProblem> problems = CheckUserPreset(p); !problems.empty()) {
    if (why) *why = problems.front().Text();
    return false;
  }
  const int old_index = old_name.isEmpty() ? -1 : Find(old_name);
  const int taken = Find(p.Name);
  // Saving a preset under its own name, or renaming it to a different case of that name, finds
  // old_index and is allowed.
  if (taken >= 0 && taken != old_index) {
    if (why) *why = QStringLiteral("a preset named \"%1\" exists").arg(p.Name);
    return false;
  }
  if (!QDir().mkpath(FFolder)) {
    if (why) *why = QStringLiteral("cannot make the folder %1").arg(FFolder);
    return false;
  }
  // A renamed preset keeps its file (and with it its place in the list).
  QString file = old_index >= 0 ? FFiles[static_cast<size_t>(old_index)] : QString();
  if (file.isEmpty()) {
    const QString stem = FFolder + SafeFileName(p.Name);
    file = stem + QStringLiteral(".vxpreset");
    // Counts up from 2 until a name is free: if "clip.vxpreset" is taken this gives
    // "clip-2.vxpreset", then "clip-3.vxpreset".
    for (int n = 2; QFileInfo::exists(file); ++n) file = stem + QStringLiteral("-%1.vxpreset").arg(n);
  }
  if (!WriteUserPresetFile(file, p, why)) return false;
  // Reloads so the lists follow the file just written, in name order.
  Load();
  return true;
}

// Deletes the named preset's file and reloads. An unknown name or a failed remove leaves the lists
// as they were and fills why.
bool TUserPresetStore::Remove(const QString& name, QString* why) {
  const int i = Find(name);
  if (i < 0) {
    if (why) *why = QStringLiteral("no preset is named \"%1\"").arg(name);
    return false;
  }
  if (!QFile::remove(FFiles[static_cast<size_t>(i)])) {
    if (why) *why = QStringLiteral("cannot remove %1").arg(FFiles[static_cast<size_t>(i)]);
    return false;
  }
  Load();
  return true;
}

}  // namespace vx::app
