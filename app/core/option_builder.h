// The conversion option builder: turns a preset and the facts of an opened source into the
// encoder component's input and output records (option texts in the engine's vocabulary and
// the output file name).
//
//   TOptionBuilder b;
//   b.SetDecoder(decoder);                      // the source, opened
//   b.LoadPreset(catalogue.Preset(id), out_dir);
//   vx::TOutputOptions out = b.GetOutputOptions();
//   vx::TInputOptions in = b.GetInputOptions();
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "file_settings.h"
#include "file_settings_options.h"
#include "modern_presets.h"
#include "preset_catalogue.h"
#include "source_facts.h"
#include "user_options.h"
#include "vexlo/ff_decoder.h"
#include "vexlo/ff_encoder.h"

namespace vx::app {

// What an opened decoder tells of its file, as data (read once when a file is added, kept
// with its row and in the saved list, so a conversion starts without opening it again).
TSourceFacts SourceFactsOf(vx::TFFDecoder& decoder);
// The same from a description of the file the decoder already made (one Describe per open).
TSourceFacts SourceFactsOf(vx::TFFDecoder& decoder, const vx::TMediaDescription& d);

class TOptionBuilder {
 public:
  // --- settings, loaded from a preset (LoadPreset); index settings are clamped to their list
  // (past the last item: the last item; negative: none, treated as "Auto") ---
  int32_t grpFormats = 0, grpNorm = 0, grpAudioChannels = 0, grpAudioSampleRate = 0, grpFrameRate = 0,
          grpAspectRatio = 0, grpAudioCodec = 0, grpVideoCodec = 0;
  bool chkAudioVolume = false;
  QString edtAudioVolume, edtVideoBitRate, edtAudioBitRate;
  QString edtCropTop, edtCropBottom, edtCropLeft, edtCropRight;
  QString edtPadTop, edtPadBottom, edtPadLeft, edtPadRight;
  QString edtRotate;
  QString cboFrameSize;
  QString edtStartTime, edtEndTime;
  bool chkCrop = false, chkPad = false, chkCutClip = false, chkVideoInputHook = false, chkVideoOutputHook = false,
       chkAudioHook = false, chkVertFlip = false, chkHoriFlip = false, chkWaterMark = false, chkDeinterlace = false,
       chkNegate = false, chkRotate = false, chkBrightness = false, chkContrast = false, chkSaturation = false;
  int32_t trbBrightness = 0, trbContrast = 0, trbSaturation = 0;
  bool chkOverwrite = false;
  QString edtOutPath;  // the output folder (with a final "/"), or "<same as input>"
  // The quality level, size cap and encoder of the presets of today's formats (the sixteen
  // ignore them).
  TModernChoice Modern;
  // A preset of the user's own, or a target size given beside a video preset of today's
  // formats: the pass log, the loudness measured and the target size (user_options.h).
  TUserChoice User;
  // The row's own settings (trim, crop, turn, tracks, subtitles, name); the defaults change
  // nothing.
  TFileSettings Settings;
  // The texts of the notes and reasons the settings give (English without).
  const TLanguageTexts* Texts = nullptr;
  // {date} of a name pattern; empty: today (yyyy-MM-dd).
  QString Today;

  // --- what the builder asks of its surroundings (replaceable for tests) ---
  // Whether libavcodec has an encoder of that name; by default asks the loaded library.
  std::function<bool(const char* name)> EncoderExists;
  int32_t CPUCount = 0;      // 0: the system's processor count
  // Conversions that run at the same time: their decoders and encoders share the cores
  // (automatic counts would each take them all and fight).
  int32_t ConcurrentJobs = 1;
  QString ProgramFolder;     // empty: the folder of the program's files (ProgramDir())

  TOptionBuilder();

  // Records the opened source of the decoder. The clip marks are reset when the source
  // differs from the previous one.
  void SetDecoder(vx::TFFDecoder& decoder);
  // The picture SetDecoder decoded last (empty for sound).
  const vx::TBitmap& Picture() const { return FPicture; }
  void SetSource(const TSourceFacts& facts);
  const TSourceFacts& Source() const { return FSource; }
  // Marks a clip of the source (microseconds; first_pts AV_NOPTS_VALUE when not known) and
  // makes the clip setting available.
  void SetClip(int64_t start, int64_t end, int64_t first_pts);
  // Sets every setting from the preset; the overwrite setting off, the output folder as given.
  void LoadPreset(const TConvertFmtInfo& preset, const QString& out_path);

  // The output's option text and name; `ext` receives the preset's ending of the name.
  vx::TOutputOptions GetOutputOptions(QString* ext = nullptr) const;
  vx::TInputOptions GetInputOptions() const;

  QString BuildCropFilter() const;
  QString BuildPadFilter() const;
  QString BuildWaterMarkFilter(const QString& chain) const;
  static void AppendVideoFilter(QString& chain, const QString& filter);
  static void AppendOption(QString& text, const QString& option);
  // "libfaac" when libavcodec has that encoder, else "aac".
  QString AAC_Encoder() const;
  int GetCPUs() const;
  // Codec threads of one conversion: the cores shared among the concurrent conversions;
  // 0 when one conversion has them all (each codec chooses its own count).
  int CodecThreads() const;

  // A preset of today's formats: why the source cannot be converted with it (empty: it can),
  // and what its output leaves out of the source.
  QString Problem() const;
  QStringList Notes() const;
  bool IsModern() const { return FModern > 0; }
  // Whether the options come from a preset of the user's own (or a target size).
  bool UsesUserPlan() const { return FIsUser || (User.TargetMB > 0 && FTargetable); }
  // The passes of a conversion (one, Final, but for loudness normalisation and target sizes)
  // and the output option text of a pass before the last.
  std::vector<TPassKind> Passes() const;
  QString PassOptionText(TPassKind pass) const;
  // The plan of the last pass (a target size's bytes among it); empty without a user plan.
  TUserPlan FinalPlan() const { return UsesUserPlan() ? UserPlan(TPassKind::Final) : TUserPlan(); }

  // The output suffix and option text alone (GetOutputOptions without the file name).
  QString OutputOptionText(QString* ext = nullptr) const;
  // The first free name: base + ext, else base + "(n)" + ext for n = 1, 2, ...
  // What the row's settings add to the option texts for the preset loaded.
  TSettingsPlan SettingsPlan() const;
  // A subtitle file the output options map as input 1 (empty: none), with its input options.
  QString SubtitleInput(QString* options = nullptr) const;
  // The preset's key or name, as a name pattern's {preset} gives it.
  const QString& PresetName() const { return FPresetName; }
  static QString UniqueFileName(const QString& base, const QString& ext, bool overwrite);
  // The output's path without the preset's ending ("<folder>/<source name>"), before any
  // "(n)" numbering.
  QString OutputBaseName() const;

 private:
  bool HasVideo() const { return FSource.VideoStreamIndex >= 0; }

  TModernOutput ModernOutput() const;
  TUserPlan UserPlan(TPassKind pass) const;
  TModernOutput ModernOutput(const TSettingsPlan& plan) const;
  // The picture's height the output gets, for a name pattern's {height} (0 unknown).
  int32_t OutputHeight(const TSettingsPlan& plan) const;
  QString FPresetName;

  TSourceFacts FSource;
  int32_t FModern = 0;       // the preset's place among today's presets, 0 none
  bool FIsUser = false;      // a preset of the user's own: FUser
  bool FTargetable = false;  // a video preset of today's that a target size turns into FUser
  TUserPreset FUser;
  bool FSoundOnly = false;   // a preset of the audio group: its output holds sound only
  vx::TBitmap FPicture;  // the source's picture as SetDecoder last decoded it
  bool FHasSource = false;
  bool FCutClipAvailable = false;
  int64_t FStartTime = -1;
  int64_t FEndTime = INT64_MIN;  // no value
  int64_t FFirstPTS = INT64_MIN;  // not known
};

}  // namespace vx::app
