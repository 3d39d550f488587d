// Presets of the user's own ("My presets"): a value type holding every choice of such a
// preset, its file (section [UserPreset] of an INI file, docs/presets.md), the check of its
// values and the folder that keeps them (one file per preset).
//
// The same file is what the preset editor exports and imports and what
// `vidod-convert --preset FILE` reads; a file of the older override format (sections
// [AudioConverter] / [VidodIdaduvuvo]) is read by TPresetCatalogue::AddPresetFile as before.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "modern_presets.h"

namespace vx::app {

// What a preset's video does: no video, a copy of the source's stream, or an encoder.
enum class TUserVideo : int32_t { None, Copy, H264, H265, VP9, AV1, MPEG4 };
enum class TUserAudio : int32_t { None, Copy, AAC, Opus, MP3, FLAC, Vorbis, AC3, PCM };
// How the video encoder's rate is chosen: a quality level, a bit rate, or a file size.
enum class TUserRate : int32_t { Quality, Bitrate, TargetSize };
enum class TUserTracks : int32_t { All, First, Languages };

struct TUserPreset {
  QString Name;                 // shown under "My presets"; also the --preset NAME
  QString Base;                 // the stable name of the preset it was made from (information)
  QString Container = QStringLiteral("mp4");  // "mp4", "mkv", "webm", "mov", "m4a", "mka", "mp3", ...
  TUserVideo Video = TUserVideo::H264;
  TUserRate Rate = TUserRate::Quality;
  TQualityLevel Quality = TQualityLevel::Balanced;
  int32_t VideoKbps = 0;        // with TUserRate::Bitrate
  double TargetMB = 0;          // with TUserRate::TargetSize: megabytes of 1,000,000 bytes
  int32_t MaxHeight = 0;        // the shorter side at most; 0 as the source
  double FrameRate = 0;         // 0 as the source
  TUserAudio Audio = TUserAudio::AAC;
  int32_t AudioKbps = 0;        // 0 the encoder's choice for the channels (lossy codecs)
  int32_t Channels = 0;         // 0 as the source
  int32_t SampleRate = 0;       // 0 as the source
  bool Loudness = false;        // EBU R128 normalisation in two passes (loudnorm)
  double LoudnessTarget = -23;  // integrated loudness, LUFS
  TUserTracks Tracks = TUserTracks::All;
  QStringList TrackLanguages;   // with TUserTracks::Languages: three-letter codes
  bool Subtitles = true;        // keep the subtitles the container can hold

  bool operator==(const TUserPreset& o) const;
  bool operator!=(const TUserPreset& o) const { return !(*this == o); }
};

// A value that cannot be taken: the file (empty in the editor), its line (0 for the file as a
// whole), the key and why.
struct TUserPresetProblem {
  QString File;
  int Line = 0;
  QString Key, Value, Why;
  QString Text() const;  // "<file>:<line>: <key>=<value>: <why>"
};

// The words of the file for each choice, and back.
QString VideoWord(TUserVideo v);
QString AudioWord(TUserAudio a);
bool VideoFromWord(const QString& word, TUserVideo& v);
bool AudioFromWord(const QString& word, TUserAudio& a);
// The containers a user preset can write, and whether one holds pictures.
const QStringList& UserContainers();
bool ContainerHoldsVideo(const QString& container);
// The ready choices of a target size (MB) offered in the editor.
const std::vector<int32_t>& TargetSizeChoices();
// "25", "25M", "25MB", "0.7G", "700MiB" (binary units when spelt "MiB"/"GiB"): megabytes of
// 1,000,000 bytes; false for anything else or a size that is not above zero.
bool ParseSizeText(const QString& text, double& megabytes);

// Every problem of the values (empty: the preset can be used); `file` and the keys' lines
// name where they came from when it was read from a file.
std::vector<TUserPresetProblem> CheckUserPreset(const TUserPreset& p);

// The file's text of a preset (UTF-8 INI; every value written, so a round trip is equal).
QByteArray UserPresetText(const TUserPreset& p);
// Whether the text is a preset of the user's own (it has a section [UserPreset]).
bool IsUserPresetText(const QByteArray& text);
// Reads a preset from its file's text: false with every problem, each named with the file
// and the line.
bool ParseUserPreset(const QByteArray& text, const QString& file, TUserPreset& p,
                     std::vector<TUserPresetProblem>& problems);
// Reads a file (at most 64 KiB); false with the problems.
bool ReadUserPresetFile(const QString& path, TUserPreset& p, std::vector<TUserPresetProblem>& problems);
// Writes a preset to a file (through a temporary file renamed over it); false with the
// reason.
bool WriteUserPresetFile(const QString& path, const TUserPreset& p, QString* why = nullptr);

// A preset made from a preset of today's formats or one of the first sixteen, named name.
// The first sixteen give their container where a user preset has it (their video as MPEG-4
// or H.264, their sound as AAC, MP3, AC-3, Vorbis or PCM), else MKV/MKA.
struct TConvertFmtInfo;
TUserPreset UserPresetFrom(const TConvertFmtInfo& base, const QString& name);

// The folder of the user's presets: <data folder>/Presets/, one "<name>.vxpreset" file each.
class TUserPresetStore {
 public:
  explicit TUserPresetStore(const QString& data_dir);
  QString Folder() const { return FFolder; }
  // Reads every preset file of the folder, in the order of their names; the files that
  // cannot be read are left out and told in Problems.
  void Load();
  const std::vector<TUserPreset>& Presets() const { return FPresets; }
  const std::vector<TUserPresetProblem>& Problems() const { return FProblems; }
  int Find(const QString& name) const;  // index, -1 none (letter case ignored)
  // Adds or replaces (by old_name, empty for a new one) a preset after checking it; false
  // with the reason (its values, a name taken, the folder not writable).
  bool Save(const TUserPreset& p, const QString& old_name, QString* why);
  bool Remove(const QString& name, QString* why);
  // The file a preset of that name is kept in.
  QString FileOf(const QString& name) const;

 private:
  QString FFolder;
  std::vector<TUserPreset> FPresets;
  std::vector<QString> FFiles;  // the file of each preset
  std::vector<TUserPresetProblem> FProblems;
};

}  // namespace vx::app
