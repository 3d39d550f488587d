/*
 * Turns one row's settings to and from three forms: the command line's words, a tasks.json object
 * and a one-line summary. Each Parse function checks a word into local values, writes its outputs
 * only on success and puts the reason in the error through Say; the matching Word functions write
 * the values back in the same forms. ApplySettingWord sends one flag to its parser.
 * FileSettingsToJson writes only what differs from the defaults; FileSettingsFromJson starts from
 * the defaults, keeps each value that passes the same checks as the parsers and returns false when
 * any was dropped.
 */
#include "file_settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "language.h"

namespace vx::app {

namespace {

// The error is optional: FileSettingsFromJson passes nullptr to ParseNamePattern to check a value
// without a message.
void Say(QString* error, const QString& text) {
  if (error) *error = text;
}

// Spaces around the number are ignored, so " 90 " gives 90; v keeps its value when the text is not
// a whole number. toInt also takes a leading "+", which ParseAudioTracks refuses on its own.
bool ParseInt(const QString& text, int32_t& v) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  if (!ok) return false;
  v = n;
  return true;
}

}  // namespace

// Compares against a default-built value through operator==, so any field operator== leaves out
// would never make a row non-default.
bool TFileSettings::IsDefault() const { return *this == TFileSettings(); }

bool TFileSettings::operator==(const TFileSettings& o) const {
  // Every field of TFileSettings is listed here; a new field must be added too, or rows differing
  // only in it compare equal and IsDefault misses it.
  return Trim == o.Trim && CropMode == o.CropMode && Crop == o.Crop && Rotate == o.Rotate && FlipH == o.FlipH &&
         FlipV == o.FlipV && AudioTracks == o.AudioTracks && DefaultAudio == o.DefaultAudio &&
         Subtitles == o.Subtitles && BurnIndex == o.BurnIndex && SubtitleFile == o.SubtitleFile &&
         BurnFile == o.BurnFile && NamePattern == o.NamePattern && TargetSizeMB == o.TargetSizeMB;
}

// --- times and parts ---

bool ParseTime(const QString& word, int64_t& us, QString* error) {
  const QString w = word.trimmed();
  // Up to three fields: [[hh:]mm:]ss[.fraction]; the minutes and seconds below 60 when a
  // larger field precedes them.
  static const QRegularExpression re(QStringLiteral("^(?:(?:([0-9]+):)?([0-9]+):)?([0-9]+)(?:\\.([0-9]{1,6}))?$"));
  const QRegularExpressionMatch m = re.match(w);
  if (w.isEmpty() || !m.hasMatch()) {
    Say(error, QStringLiteral("\"%1\" is not a time (seconds, mm:ss or hh:mm:ss, with an optional fraction such as .5)").arg(word));
    return false;
  }
  // An optional group that did not take part captures nothing, so its length tells whether the
  // field was given: "1:30" leaves group 1 empty, puts "1" in group 2 and "30" in group 3.
  const bool has_h = m.capturedLength(1) > 0, has_m = m.capturedLength(2) > 0;
  const qint64 h = m.captured(1).toLongLong(), mi = m.captured(2).toLongLong(), s = m.captured(3).toLongLong();
  // The digit limits keep the sum below in range: 6 hour digits give under 3.6e15 microseconds,
  // and 9 minute or second digits stay far below the int64 limit.
  if ((has_m && s >= 60) || (has_h && mi >= 60) || m.capturedLength(3) > 9 || m.capturedLength(2) > 9 ||
      m.capturedLength(1) > 6) {
    Say(error, QStringLiteral("\"%1\" is not a time: minutes and seconds after a larger field go up to 59").arg(word));
    return false;
  }
  QString frac = m.captured(4);
  // Padding on the right makes the fraction count microseconds: ".5" becomes "500000", and no
  // fraction becomes "000000", that is 0. For "1:02:03.5" the sum is ((1*60+2)*60+3)*1000000 +
  // 500000 = 3723500000.
  frac = frac.leftJustified(6, QLatin1Char('0'));
  us = ((h * 60 + mi) * 60 + s) * 1000000LL + frac.toLongLong();
  return true;
}

QString TimeWord(int64_t us) {
  // Negative times are written as 0.
  if (us < 0) us = 0;
  // For 3723500000: h = 1, m = 62 % 60 = 2, s = 3723 % 60 = 3, f = 500000, giving "1:02:03.5" once
  // trailing zeros of the fraction go. Without hours the minutes are not padded: 90000000 gives
  // "1:30".
  const int64_t h = us / 3600000000LL, m = us / 60000000LL % 60, s = us / 1000000 % 60, f = us % 1000000;
  QString t = h > 0 ? QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                                        static_cast<long long>(s))
                    : QString::asprintf("%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
  if (f > 0) {
    QString frac = QString::asprintf("%06lld", static_cast<long long>(f));
    while (frac.endsWith(QLatin1Char('0'))) frac.chop(1);
    t += QLatin1Char('.') + frac;
  }
  return t;
}

bool ParseTrim(const QString& word, std::vector<TTrimPart>& parts, QString* error) {
  // Parts gather in a local list, so parts is replaced only when every piece is good.
  std::vector<TTrimPart> out;
  // An empty word splits into one empty piece, which the dash check refuses.
  const QStringList pieces = word.split(QLatin1Char(','));
  for (const QString& raw : pieces) {
    const QString piece = raw.trimmed();
    const qsizetype dash = piece.indexOf(QLatin1Char('-'));
    // Exactly one dash is needed per piece, so a negative time cannot be written.
    if (dash < 0 || piece.indexOf(QLatin1Char('-'), dash + 1) >= 0) {
      Say(error, QStringLiteral("\"%1\" is not a part: START-END, either side may be left empty (\"10-\", \"-1:30\")").arg(piece));
      return false;
    }
    const QString a = piece.left(dash).trimmed(), b = piece.mid(dash + 1).trimmed();
    if (a.isEmpty() && b.isEmpty()) {
      Say(error, QStringLiteral("the part \"-\" names neither a start nor an end"));
      return false;
    }
    TTrimPart p;
    // An empty side keeps TTrimPart's default, Start 0 or End -1: "-20" gives Start 0, End
    // 20000000.
    if (!a.isEmpty() && !ParseTime(a, p.Start, error)) return false;
    if (!b.isEmpty() && !ParseTime(b, p.End, error)) return false;
    // Equal bounds are refused, so no part is empty.
    if (p.End >= 0 && p.End <= p.Start) {
      Say(error, QStringLiteral("the part \"%1\" ends before it starts").arg(piece));
      return false;
    }
    // A part after an open-ended one is refused; touching parts are allowed, as in
    // "0:05-0:20,0:20-".
    if (!out.empty() && (out.back().End < 0 || p.Start < out.back().End)) {
      Say(error, QStringLiteral("the part \"%1\" starts before the previous one ends: give the parts in order, apart").arg(piece));
      return false;
    }
    out.push_back(p);
  }
  parts = std::move(out);
  return true;
}

QString TrimWord(const std::vector<TTrimPart>& parts) {
  QStringList words;
  for (const TTrimPart& p : parts)
    words << (p.Start > 0 ? TimeWord(p.Start) : QString()) + QLatin1Char('-') + (p.End >= 0 ? TimeWord(p.End) : QString());
  return words.join(QLatin1Char(','));
}

// --- crop, turn, mirror ---

bool ParseCrop(const QString& word, TCropMode& mode, TCropRect& rect, QString* error) {
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("auto")) {
    mode = TCropMode::Auto;
    // Choosing auto drops any rectangle, so a rectangle detected earlier is not kept.
    rect = TCropRect();
    return true;
  }
  if (w == QLatin1String("none")) {
    mode = TCropMode::None;
    rect = TCropRect();
    return true;
  }
  // Fields in the order W:H:X:Y, for example "640:360:0:60"; Valid() refuses negative corners and
  // the size must be at least 16x16.
  const QStringList f = w.split(QLatin1Char(':'));
  TCropRect r;
  if (f.size() != 4 || !ParseInt(f[0], r.Width) || !ParseInt(f[1], r.Height) || !ParseInt(f[2], r.X) ||
      !ParseInt(f[3], r.Y) || !r.Valid() || r.Width < 16 || r.Height < 16) {
    Say(error, QStringLiteral("--crop is auto or W:H:X:Y (the size kept, at least 16x16, and its top left corner), not \"%1\"").arg(word));
    return false;
  }
  mode = TCropMode::Manual;
  rect = r;
  return true;
}

QString CropWord(TCropMode mode, const TCropRect& rect) {
  if (mode == TCropMode::Auto) return QStringLiteral("auto");
  if (mode == TCropMode::Manual)
    return QStringLiteral("%1:%2:%3:%4").arg(rect.Width).arg(rect.Height).arg(rect.X).arg(rect.Y);
  return QStringLiteral("none");
}

bool ParseRotate(const QString& word, int32_t& degrees, QString* error) {
  int32_t v = 0;
  // 0 is accepted and clears the turn.
  if (!ParseInt(word, v) || (v != 0 && v != 90 && v != 180 && v != 270)) {
    Say(error, QStringLiteral("--rotate is 90, 180 or 270 (degrees clockwise), not \"%1\"").arg(word));
    return false;
  }
  degrees = v;
  return true;
}

bool ParseFlip(const QString& word, bool& h, bool& v, QString* error) {
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("h") || w == QLatin1String("v") || w == QLatin1String("hv") || w == QLatin1String("vh")) {
    // The mirrors are OR-ed into the values already there, so "--flip h" then "--flip v" sets
    // both; this parser never clears one.
    h = h || w.contains(QLatin1Char('h'));
    v = v || w.contains(QLatin1Char('v'));
    return true;
  }
  Say(error, QStringLiteral("--flip is h (mirror left to right), v (upside down) or hv, not \"%1\"").arg(word));
  return false;
}

// --- tracks and subtitles ---

bool ParseAudioTracks(const QString& word, std::vector<int32_t>& tracks, int32_t& default_track, QString* error) {
  std::vector<int32_t> out;
  int32_t def = -1;
  for (const QString& raw : word.split(QLatin1Char(','))) {
    QString piece = raw.trimmed();
    // The "*" is removed before the number is read: "1*,0" keeps tracks 1 then 0 with 1 as
    // default.
    const bool marked = piece.endsWith(QLatin1Char('*'));
    if (marked) piece.chop(1);
    int32_t n = -1;
    // The "+" check refuses "+1", which toInt would read as 1.
    if (!ParseInt(piece, n) || n < 0 || n > 255 || piece.contains(QLatin1Char('+'))) {
      Say(error, QStringLiteral("--audio-tracks is a list of sound track places (0 the first), a \"*\" after the default one, such as \"1*,0\"; not \"%1\"").arg(word));
      return false;
    }
    if (std::find(out.begin(), out.end(), n) != out.end()) {
      Say(error, QStringLiteral("--audio-tracks names the track %1 twice").arg(n));
      return false;
    }
    if (marked) {
      if (def >= 0) {
        Say(error, QStringLiteral("--audio-tracks marks more than one default track"));
        return false;
      }
      def = n;
    }
    out.push_back(n);
  }
  tracks = std::move(out);
  // default_track stays -1 when no track is marked.
  default_track = def;
  return true;
}

QString AudioTracksWord(const std::vector<int32_t>& tracks, int32_t default_track) {
  QStringList w;
  // A default of -1 matches no track, so no "*" is written.
  for (int32_t t : tracks) w << QString::number(t) + (t == default_track ? QStringLiteral("*") : QString());
  return w.join(QLatin1Char(','));
}

bool IsSubtitleFileName(const QString& path) {
  // Only the ending is looked at, in any case; whether the file exists is checked elsewhere.
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == QLatin1String("srt") || suffix == QLatin1String("ass") || suffix == QLatin1String("ssa") ||
         suffix == QLatin1String("vtt");
}

bool ParseSubtitles(const QString& word, TFileSettings& s, QString* error) {
  const QString w = word.trimmed();
  const QString lower = w.toLower();
  // keep and none also clear a file and its burn flag, so no file is left over from an earlier
  // word.
  if (lower == QLatin1String("keep") || lower == QLatin1String("none")) {
    s.Subtitles = lower == QLatin1String("keep") ? TSubtitleMode::Keep : TSubtitleMode::None;
    s.SubtitleFile.clear();
    s.BurnFile = false;
    return true;
  }
  QString file = word;
  bool burn = false;
  // "burn:" is matched in lower case but the rest is taken from the original word, so a file name
  // keeps its case.
  if (lower.startsWith(QLatin1String("burn:"))) {
    const QString rest = word.mid(5);
    int32_t n = -1;
    // A number after "burn:" names a track ("burn:2"); anything else is taken as a file to burn
    // ("burn:subs.srt"). "-1" reads as a number and is refused as out of range.
    if (ParseInt(rest, n)) {
      if (n < 0 || n > 255) {
        Say(error, QStringLiteral("--subtitles burn:N needs a subtitle track place from 0 (the first), not \"%1\"").arg(rest));
        return false;
      }
      s.Subtitles = TSubtitleMode::Burn;
      s.BurnIndex = n;
      s.SubtitleFile.clear();
      s.BurnFile = false;
      return true;
    }
    file = rest;
    burn = true;
  }
  if (!IsSubtitleFileName(file)) {
    Say(error, QStringLiteral("--subtitles is keep, none, burn:N, a subtitle file (.srt, .ass, .ssa, .vtt) or burn:FILE; not \"%1\"").arg(word));
    return false;
  }
  const QFileInfo info(file);
  // The file must be readable when the word is read; its absolute path is kept, so later changes
  // of the working folder do not matter.
  if (!info.isFile() || !info.isReadable()) {
    Say(error, QStringLiteral("the subtitle file %1 cannot be read").arg(file));
    return false;
  }
  s.Subtitles = TSubtitleMode::External;
  s.SubtitleFile = info.absoluteFilePath();
  s.BurnFile = burn;
  return true;
}

QString SubtitlesWord(const TFileSettings& s) {
  switch (s.Subtitles) {
    case TSubtitleMode::None: return QStringLiteral("none");
    case TSubtitleMode::Burn: return QStringLiteral("burn:") + QString::number(s.BurnIndex);
    // A burned file gets the same "burn:" prefix ParseSubtitles reads.
    case TSubtitleMode::External: return (s.BurnFile ? QStringLiteral("burn:") : QString()) + s.SubtitleFile;
    case TSubtitleMode::Keep: break;
  }
  return QStringLiteral("keep");
}

bool ParseNamePattern(const QString& word, QString& pattern, QString* error) {
  if (word.contains(QLatin1Char('/')) || word.contains(QChar(0))) {
    Say(error, QStringLiteral("--name is a file name without folders (\"/\"), not \"%1\"").arg(word));
    return false;
  }
  // Only text between braces is checked; "{}" captures an empty field and is refused, while a "{"
  // with no "}" stays as plain text.
  static const QRegularExpression field(QStringLiteral("\\{([^}]*)\\}"));
  for (auto it = field.globalMatch(word); it.hasNext();) {
    const QString f = it.next().captured(1);
    if (f != QLatin1String("name") && f != QLatin1String("preset") && f != QLatin1String("date") &&
        f != QLatin1String("height")) {
      Say(error, QStringLiteral("--name knows {name}, {preset}, {date} and {height}, not {%1}").arg(f));
      return false;
    }
  }
  // The same names that ExpandNamePattern turns back into the source's name are refused here.
  if (word.trimmed().isEmpty() || word == QLatin1String(".") || word == QLatin1String("..")) {
    Say(error, QStringLiteral("--name needs a pattern such as \"{name}-{height}p\""));
    return false;
  }
  pattern = word;
  return true;
}

QString ExpandNamePattern(const QString& pattern, const QString& source_name, const QString& preset,
                          const QString& date, int32_t height) {
  if (pattern.isEmpty()) return source_name;
  // Each value is cleaned before it goes in, so a "/" in a source or preset name cannot make a
  // folder; the whole result is cleaned again afterwards.
  auto clean = [](QString t) {
    t.replace(QLatin1Char('/'), QLatin1Char('_'));
    t.replace(QChar(0), QLatin1Char('_'));
    return t;
  };
  QString out = pattern;
  out.replace(QStringLiteral("{name}"), clean(source_name));
  out.replace(QStringLiteral("{preset}"), clean(preset));
  out.replace(QStringLiteral("{date}"), clean(date));
  // A height of 0 or less leaves the field empty: "{name}-{height}p" with "clip" and 720 gives
  // "clip-720p", and with height 0 "clip-p".
  out.replace(QStringLiteral("{height}"), height > 0 ? QString::number(height) : QString());
  out = clean(out);
  // A result of only spaces, "." or ".." falls back to the source's name.
  if (out.trimmed().isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return source_name;
  return out;
}

bool ApplySettingWord(const QString& flag, const QString& value, TFileSettings& s, QString* error) {
  QString why;
  bool ok = false;
  // Only these seven flags go through here; any other gives "unknown option".
  if (flag == QLatin1String("--trim")) ok = ParseTrim(value, s.Trim, &why);
  else if (flag == QLatin1String("--crop")) ok = ParseCrop(value, s.CropMode, s.Crop, &why);
  else if (flag == QLatin1String("--rotate")) ok = ParseRotate(value, s.Rotate, &why);
  else if (flag == QLatin1String("--flip")) ok = ParseFlip(value, s.FlipH, s.FlipV, &why);
  else if (flag == QLatin1String("--audio-tracks")) ok = ParseAudioTracks(value, s.AudioTracks, s.DefaultAudio, &why);
  else if (flag == QLatin1String("--subtitles")) ok = ParseSubtitles(value, s, &why);
  else if (flag == QLatin1String("--name")) ok = ParseNamePattern(value, s.NamePattern, &why);
  else why = QStringLiteral("unknown option ") + flag;
  // ParseTime's and ParseTrim's messages do not name the flag, so it is put in front.
  if (!ok && flag == QLatin1String("--trim")) why = QStringLiteral("--trim: ") + why;
  // Messages naming the flag already start with "--"; the others, such as an unreadable file, get
  // the flag in front.
  if (!ok && flag == QLatin1String("--subtitles") && !why.startsWith(QLatin1String("--"))) why = QStringLiteral("--subtitles: ") + why;
  if (!ok) Say(error, why);
  return ok;
}

// --- tasks.json ---

QJsonObject FileSettingsToJson(const TFileSettings& s) {
  QJsonObject o;
  // Only values differing from the defaults are written, so default settings give an empty object.
  if (!s.Trim.empty()) {
    QJsonArray parts;
    for (const TTrimPart& p : s.Trim)
      parts.append(QJsonArray{QString::number(p.Start), QString::number(p.End)});
    o[QStringLiteral("trim")] = parts;
  }
  if (s.CropMode != TCropMode::None) {
    o[QStringLiteral("crop")] = s.CropMode == TCropMode::Auto ? QStringLiteral("auto") : QStringLiteral("manual");
    // Auto crop before detection writes no rectangle.
    if (s.Crop.Valid())
      o[QStringLiteral("cropRect")] = QJsonArray{s.Crop.Width, s.Crop.Height, s.Crop.X, s.Crop.Y};
  }
  if (s.Rotate != 0) o[QStringLiteral("rotate")] = s.Rotate;
  if (s.FlipH) o[QStringLiteral("flipH")] = true;
  if (s.FlipV) o[QStringLiteral("flipV")] = true;
  if (!s.AudioTracks.empty()) {
    QJsonArray a;
    for (int32_t t : s.AudioTracks) a.append(t);
    o[QStringLiteral("audioTracks")] = a;
    if (s.DefaultAudio >= 0) o[QStringLiteral("defaultAudio")] = s.DefaultAudio;
  }
  // Stored as the same word the command line takes.
  if (s.Subtitles != TSubtitleMode::Keep) o[QStringLiteral("subtitles")] = SubtitlesWord(s);
  if (!s.NamePattern.isEmpty()) o[QStringLiteral("name")] = s.NamePattern;
  if (s.TargetSizeMB > 0) o[QStringLiteral("targetSizeMB")] = s.TargetSizeMB;
  return o;
}

bool FileSettingsFromJson(const QJsonObject& o, TFileSettings& s) {
  // Every field starts from its default, so a missing key means the default, not an error.
  s = TFileSettings();
  bool all = true;
  std::vector<TTrimPart> parts;
  for (const QJsonValue& v : o.value(QStringLiteral("trim")).toArray()) {
    const QJsonArray p = v.toArray();
    bool a = false, b = false;
    // A missing or non-string entry reads as an empty string, which fails toLongLong and refuses
    // the part.
    TTrimPart t{p.at(0).toString().toLongLong(&a), p.at(1).toString().toLongLong(&b)};
    const bool in_order = parts.empty() || (parts.back().End >= 0 && t.Start >= parts.back().End);
    // Any bad or overlapping part drops the whole trim list, the same order rule as ParseTrim.
    if (!a || !b || t.Start < 0 || (t.End >= 0 && t.End <= t.Start) || !in_order) {
      all = false;
      parts.clear();
      break;
    }
    parts.push_back(t);
  }
  s.Trim = parts;
  const QString crop = o.value(QStringLiteral("crop")).toString();
  const QJsonArray r = o.value(QStringLiteral("cropRect")).toArray();
  // A missing array gives zeros, which Valid() refuses.
  TCropRect rect{r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()};
  if (crop == QLatin1String("auto")) {
    s.CropMode = TCropMode::Auto;
    // Auto without a stored rectangle is still auto, just not measured yet.
    if (rect.Valid()) s.Crop = rect;
  } else if (crop == QLatin1String("manual")) {
    if (rect.Valid()) {
      s.CropMode = TCropMode::Manual;
      s.Crop = rect;
    } else {
      // A manual crop without a good rectangle stays None and marks the result.
      all = false;
    }
  }
  const int rotate = o.value(QStringLiteral("rotate")).toInt();
  if (rotate == 90 || rotate == 180 || rotate == 270) s.Rotate = rotate;
  else if (rotate != 0) all = false;
  s.FlipH = o.value(QStringLiteral("flipH")).toBool();
  s.FlipV = o.value(QStringLiteral("flipV")).toBool();
  for (const QJsonValue& v : o.value(QStringLiteral("audioTracks")).toArray()) {
    // Non-numbers read as -1 and are refused; a bad or repeated track drops the whole list.
    const int t = v.toInt(-1);
    if (t < 0 || t > 255 || std::find(s.AudioTracks.begin(), s.AudioTracks.end(), t) != s.AudioTracks.end()) {
      all = false;
      s.AudioTracks.clear();
      break;
    }
    s.AudioTracks.push_back(t);
  }
  const int def = o.value(QStringLiteral("defaultAudio")).toInt(-1);
  // The default is kept only if it is among the kept tracks; otherwise it stays -1.
  if (std::find(s.AudioTracks.begin(), s.AudioTracks.end(), def) != s.AudioTracks.end()) s.DefaultAudio = def;
  if (const QString subs = o.value(QStringLiteral("subtitles")).toString(); !subs.isEmpty()) {
    // A subtitle file that went since the list was written stays named: the conversion says so.
    const QString lower = subs.toLower();
    if (lower == QLatin1String("none")) {
      s.Subtitles = TSubtitleMode::None;
    } else if (lower.startsWith(QLatin1String("burn:")) && !IsSubtitleFileName(subs)) {
      bool ok = false;
      const int n = subs.mid(5).toInt(&ok);
      if (ok && n >= 0 && n <= 255) {
        s.Subtitles = TSubtitleMode::Burn;
        s.BurnIndex = n;
      } else {
        all = false;
      }
    } else if (IsSubtitleFileName(subs)) {
      s.Subtitles = TSubtitleMode::External;
      s.BurnFile = lower.startsWith(QLatin1String("burn:"));
      // The "burn:" prefix is removed before the path is kept; the path is not made absolute here.
      s.SubtitleFile = s.BurnFile ? subs.mid(5) : subs;
    } else if (lower != QLatin1String("keep")) {
      all = false;
    }
  }
  QString pattern;
  if (const QString name = o.value(QStringLiteral("name")).toString(); !name.isEmpty()) {
    // The pattern goes through the same checks as "--name", with no message.
    if (ParseNamePattern(name, pattern, nullptr)) s.NamePattern = pattern;
    else all = false;
  }
  const double size = o.value(QStringLiteral("targetSizeMB")).toDouble();
  // A size that is not finite, not positive or not below 1e7 is left at 0 without making the
  // result false.
  if (std::isfinite(size) && size > 0 && size < 1e7) s.TargetSizeMB = size;
  return all;
}

QString FileSettingsSummary(const TFileSettings& s, const TLanguageTexts& t) {
  QStringList parts;
  // One part says just trim; several give the count, for example "2 parts".
  if (s.Trim.size() == 1) parts << t.FsSumTrim;
  if (s.Trim.size() > 1) parts << t.FsSumTrimParts.arg(s.Trim.size());
  if (s.CropMode != TCropMode::None) parts << t.FsSumCrop;
  if (s.Rotate != 0) parts << QStringLiteral("%1°").arg(s.Rotate);
  if (s.FlipH || s.FlipV) parts << t.FsSumMirror;
  if (!s.AudioTracks.empty()) parts << t.FsSumTracks.arg(s.AudioTracks.size());
  if (s.Subtitles == TSubtitleMode::None) parts << t.FsSumNoSubs;
  // A burned track and a burned file give the same words.
  if (s.Subtitles == TSubtitleMode::Burn || (s.Subtitles == TSubtitleMode::External && s.BurnFile))
    parts << t.FsSumBurned;
  if (s.Subtitles == TSubtitleMode::External && !s.BurnFile) parts << t.FsSumSubFile;
  if (!s.NamePattern.isEmpty()) parts << t.FsSumName;
  // 'g' with 6 digits drops trailing zeros: 700 gives "700", 1.5 gives "1.5".
  if (s.TargetSizeMB > 0) parts << t.FsSumSize.arg(QString::number(s.TargetSizeMB, 'g', 6));
  if (parts.isEmpty()) return QString();
  QString out = parts.join(QStringLiteral(" · "));
  // The first character is upper-cased so the line starts as a sentence whichever part comes
  // first.
  if (!out.isEmpty()) out[0] = out[0].toUpper();
  return out;
}

}  // namespace vx::app
