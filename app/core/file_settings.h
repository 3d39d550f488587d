// The settings of one row beside its preset: parts of the source to keep, the crop, the
// turn and mirrors, the sound tracks kept, what happens to subtitles, the output's name and
// a target size. A value: kept with the row, written into tasks.json, read from the
// command line's words and shown as a short summary in the list.
//
//   TFileSettings s;
//   QString error;
//   if (!ParseTrim("0:05-0:20,1:00-", s.Trim, &error)) ...;  // two parts, the second to the end
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace vx::app {

struct TLanguageTexts;

// One part of the source to keep: [Start, End) in microseconds from the source's start;
// End < 0: to the end.
struct TTrimPart {
  int64_t Start = 0;
  int64_t End = -1;
  bool operator==(const TTrimPart& o) const { return Start == o.Start && End == o.End; }
};

enum class TCropMode : int32_t { None = 0, Auto = 1, Manual = 2 };

// A crop rectangle in the source's stored picture (before any turn): the size kept and its
// top left corner.
struct TCropRect {
  int32_t Width = 0, Height = 0, X = 0, Y = 0;
  bool Valid() const { return Width > 0 && Height > 0 && X >= 0 && Y >= 0; }
  bool operator==(const TCropRect& o) const { return Width == o.Width && Height == o.Height && X == o.X && Y == o.Y; }
};

enum class TSubtitleMode : int32_t {
  Keep = 0,      // as the preset does
  None = 1,      // no subtitles in the output
  Burn = 2,      // the source's subtitle track BurnIndex drawn into the picture
  External = 3,  // the file SubtitleFile added as a track, or drawn in with BurnFile
};

struct TFileSettings {
  std::vector<TTrimPart> Trim;  // empty: the whole source; several parts are joined in order
  TCropMode CropMode = TCropMode::None;
  // Manual: the user's rectangle. Auto: the detected one once detection ran (Crop.Valid()),
  // kept so a row is not measured twice.
  TCropRect Crop;
  int32_t Rotate = 0;  // clockwise quarter turns in degrees (0, 90, 180, 270), of the picture as shown
  bool FlipH = false, FlipV = false;  // mirrors after the turn
  // The sound tracks kept, as places among the source's sound tracks (0 the first), in the
  // output's order; empty: as the preset does. DefaultAudio: the place of the one marked
  // default in the output (-1: the first kept).
  std::vector<int32_t> AudioTracks;
  int32_t DefaultAudio = -1;
  TSubtitleMode Subtitles = TSubtitleMode::Keep;
  int32_t BurnIndex = 0;  // place among the source's subtitle tracks (Burn)
  QString SubtitleFile;   // External
  bool BurnFile = false;  // External: drawn into the picture instead of added as a track
  QString NamePattern;    // empty: the source's name; else {name}, {preset}, {date}, {height}
  double TargetSizeMB = 0;  // 0: none

  bool IsDefault() const;
  bool HasGeometry() const { return CropMode != TCropMode::None || Rotate != 0 || FlipH || FlipV; }
  bool operator==(const TFileSettings& o) const;
  bool operator!=(const TFileSettings& o) const { return !(*this == o); }
};

// --- the command line's words; each parser leaves its output alone and says why on a bad word ---

// "90" or "1:30" or "1:02:03.5" (seconds, mm:ss, hh:mm:ss, fractions of a second).
bool ParseTime(const QString& word, int64_t& us, QString* error);
QString TimeWord(int64_t us);
// "START-END[,START-END...]", a side may be empty ("10-": from 10 s; "-20": up to 20 s); the
// parts in order and apart.
bool ParseTrim(const QString& word, std::vector<TTrimPart>& parts, QString* error);
QString TrimWord(const std::vector<TTrimPart>& parts);
// "auto" or "W:H:X:Y".
bool ParseCrop(const QString& word, TCropMode& mode, TCropRect& rect, QString* error);
QString CropWord(TCropMode mode, const TCropRect& rect);
bool ParseRotate(const QString& word, int32_t& degrees, QString* error);
// "h", "v" or "hv".
bool ParseFlip(const QString& word, bool& h, bool& v, QString* error);
// "0,2" (places among the sound tracks, 0 the first); a "*" after one marks it default.
bool ParseAudioTracks(const QString& word, std::vector<int32_t>& tracks, int32_t& default_track, QString* error);
QString AudioTracksWord(const std::vector<int32_t>& tracks, int32_t default_track);
// "keep", "none", "burn:N", "burn:FILE" or FILE (.srt, .ass, .ssa, .vtt).
bool ParseSubtitles(const QString& word, TFileSettings& s, QString* error);
QString SubtitlesWord(const TFileSettings& s);
// A name pattern: no folder separators, only the known fields in braces.
bool ParseNamePattern(const QString& word, QString& pattern, QString* error);
// Whether a file's ending is one of the subtitle files that can be added.
bool IsSubtitleFileName(const QString& path);

// One command-line flag ("--trim", "--crop", "--rotate", "--flip", "--audio-tracks",
// "--subtitles", "--name") with its value, into the settings.
bool ApplySettingWord(const QString& flag, const QString& value, TFileSettings& s, QString* error);

// --- tasks.json ---
QJsonObject FileSettingsToJson(const TFileSettings& s);
// Values that do not fit are left at their defaults (a list from a later version, or edited
// by hand); false when any was.
bool FileSettingsFromJson(const QJsonObject& o, TFileSettings& s);

// "Trim 2 parts · crop · 90°": what a row's settings change, in the language's words; empty
// for the defaults.
QString FileSettingsSummary(const TFileSettings& s, const TLanguageTexts& texts);

// The output name a pattern gives (no ending): the fields replaced, characters a file name
// cannot hold replaced by "_"; the source's name when the pattern gives nothing.
QString ExpandNamePattern(const QString& pattern, const QString& source_name, const QString& preset,
                          const QString& date, int32_t height);

}  // namespace vx::app
