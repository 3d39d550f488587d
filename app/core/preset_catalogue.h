// The output presets of the "Convert to" list: sixteen records in an audio and a video group,
// the rows of the format list, and the per-user overrides of "Data/settings.ini".
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "language.h"
#include "user_presets.h"

namespace vx::app {

// The choice lists of the option builder, item texts by index. Index 0 of every list but the
// format list means "Auto".
const std::vector<QString>& FormatItems();        // grpFormats: "VCD" .. "WMA" (24 items)
const std::vector<QString>& NormItems();          // grpNorm
const std::vector<QString>& AudioChannelItems();  // grpAudioChannels
const std::vector<QString>& SampleRateItems();    // grpAudioSampleRate
const std::vector<QString>& FrameRateItems();     // grpFrameRate
const std::vector<QString>& AspectRatioItems();   // grpAspectRatio
const std::vector<QString>& AudioCodecItems();    // grpAudioCodec
const std::vector<QString>& VideoCodecItems();    // grpVideoCodec

// Indexes of the format list that the catalogue uses.
enum TFormatIndex : int32_t {
  fmtVCD = 0, fmtDVD, fmt3GP, fmtAVI, fmtFLV, fmtIPod, fmtMKV, fmtMOV, fmtMP4, fmtOGG, fmtPSP, fmtRM10,
  fmtRM20, fmtSWF, fmtWMV, fmtWebM, fmtM1V, fmtM2V, fmtAAC, fmtAC3, fmtMP2, fmtMP3, fmtWAV, fmtWMA
};

struct TConvertFmtGroup {
  int32_t t_GroupID = 0;  // 0 audio, 1 video
  QString t_GroupName;
  int32_t t_ImageIndex = 0;  // 4 audio picture, 5 video picture
};

// The conversion settings of a preset. A preset holds them twice: the values in force
// (TConvertFmtInfo::t_, read as t_grpFormats ...) and the built-in defaults
// (TConvertFmtInfo::t_def_, read as t_def_grpFormats ...).
struct TConvertFmtValues {
  int32_t grpFormats = 0;
  int32_t grpNorm = 0;
  int32_t grpAudioChannels = 0;
  int32_t grpAudioSampleRate = 0;
  bool chkAudioVolume = false;
  int32_t edtAudioVolume = 256;  // 256 leaves the volume unchanged
  QString cboFrameSize;          // "640x360", or "Auto"
  int32_t grpFrameRate = 0;
  int32_t grpAspectRatio = 0;
  int32_t edtVideoBitRate = 0;  // kbit/s
  int32_t edtAudioBitRate = 0;  // kbit/s
  bool chkCrop = false;
  int32_t edtCropTop = 0, edtCropBottom = 0, edtCropLeft = 0, edtCropRight = 0;
  bool chkPad = false;
  int32_t edtPadTop = 0, edtPadBottom = 0, edtPadLeft = 0, edtPadRight = 0;
  QString edtStartTime, edtEndTime;
  bool chkCutClip = false;
  int32_t grpAudioCodec = 0;
  int32_t grpVideoCodec = 0;
  bool chkVideoInputHook = false, chkVideoOutputHook = false, chkAudioHook = false;
  bool chkVertFlip = false, chkHoriFlip = false, chkWaterMark = false, chkDeinterlace = false;
  bool chkNegate = false, chkRotate = false;
  int32_t edtRotate = 0;
  bool chkBrightness = false;
  int32_t trbBrightness = 0;  // -100..100
  bool chkContrast = false;
  int32_t trbContrast = 0;
  bool chkSaturation = false;
  int32_t trbSaturation = 0;
};

struct TConvertFmtInfo {
  int32_t t_GroupID = 0;
  int32_t t_FmtInfoID = 0;  // 1-based position in the catalogue
  QString t_FmtName;        // shown in the format list
  QString t_Parameter;      // reserved
  QString t_TargetExtName;  // reserved
  uint8_t t_UsedConvName = 0;  // reserved
  int32_t t_ImageIndex = -1;
  TConvertFmtValues t_;       // the values in force
  bool t_chkOverwrite = false;
  QString t_edtOutPath;
  QString t_IniFmtName;       // key prefix in "settings.ini"
  TConvertFmtValues t_def_;   // the built-in defaults
  // A preset of today's formats (17 and up): its place in ModernPresets(), 1-based; 0 for
  // the sixteen and preset files, whose option text the option builder's table writes.
  int32_t t_Modern = 0;
  // A preset of the user's own (group 5, "My presets", numbers after today's presets, in the
  // order of their files' names; or one read from a preset file): its choices.
  bool t_IsUser = false;
  TUserPreset t_User;
  // (The reserved t_A_* / t_V_* fields of the record were never set or read and are left out.)
};

// A value of an override file or a preset file that cannot be taken: where it is and why.
// Option text with quotes or more than one word is never passed on: its preset keeps the
// built-in value (the override file) or is not used at all (a preset file).
struct TOverrideProblem {
  QString File;
  int Line = 0;      // 1-based, 0 for the file as a whole
  QString Key;       // as the file spells it, empty for the file as a whole
  QString Value;
  QString Why;
  int Preset = 0;    // the preset it concerns (1-based), 0 none
  // "<file>:<line>: <key>=<value>: <why>" (or "<file>: <why>").
  QString Text() const;
};

// One row of the format list: the group (1-based index into the group table) and the preset
// (1-based index into the preset table, 0 on a group row).
struct TConvFmtListArray {
  int32_t t_GroupArrayID = 0;
  int32_t t_FmtInfoArrayID = 0;
};

// What a list control shows for a row.
struct TFormatListRow {
  QString Caption;
  int32_t ImageIndex = -1;
};

class TPresetCatalogue {
 public:
  // The groups: 0 "Audio" (picture 4), 1 "Video" (picture 5), then those of today's formats:
  // 2 video, 3 sound, 4 without re-encoding, and 5 the user's own ("My presets").
  void ReadConvertGroup();
  // Names the groups and presets of today's formats in the interface's language.
  void Translate(const TLanguageTexts& texts);
  // Appends the sixteen presets, then those of today's formats (17 to 32), then the user's own
  // (the files of "Presets/" in the data folder, 33 and up). The overrides of "Data/settings.ini" in the data folder
  // apply only while "Data/hd.ini" exists there. A value holding option text with quotes or
  // several words is left out and reported in OverrideProblems.
  void ReadConvertFmtInfo(const QString& data_dir);
  // Reads a preset file of the user's own: the override format for one preset (a section
  // "AudioConverter" or "VidodIdaduvuvo" with keys "<name>-<value>", for example
  // "iPhone-Bitrate-Video=3000"), the built-in preset of that name with the file's values.
  // It is appended to ConvertFmtInfo (not to the format list); returns its number, or 0 with
  // every problem found (an unreadable file, no preset or several, an unknown key, a value
  // that is not of its kind, option text with quotes or stray words). A file with a section
  // [UserPreset] is a preset of the user's own (user_presets.h), read the same way.
  int AddPresetFile(const QString& path, std::vector<TOverrideProblem>& problems);
  // The number a preset of the user's own gets (its place after today's presets), 0 none.
  int UserPresetNumber(const QString& name) const;
  // Clears the list, then gives each group row followed by its presets' rows (captioned
  // with two blanks before the name), recording each in the row map.
  void ShowConvertFmtInfoToList(std::vector<TFormatListRow>& list);
  // All three, as the main window's first showing does (names in the texts' language).
  void Build(const QString& data_dir, std::vector<TFormatListRow>& list, const TLanguageTexts* texts = nullptr);

  // The preset of a row of the format list (1-based index into ConvertFmtInfo), 0 for a
  // group row or a row outside the list.
  int PresetOfRow(int row) const;
  // The preset (1-based) of its number or its name (an ini name of the sixteen, a stable key
  // of today's presets; letter case ignored); 0 if none.
  int FindPreset(const QString& number_or_name) const;
  const TConvertFmtInfo& Preset(int id) const { return ConvertFmtInfo[static_cast<size_t>(id - 1)]; }

  // The program's g_ConvertFmtGroup, g_ConvertFmtInfo and g_ConvFmtListArray; the counts are
  // the vectors' sizes.
  std::vector<TConvertFmtGroup> ConvertFmtGroup;
  std::vector<TConvertFmtInfo> ConvertFmtInfo;
  std::vector<TConvFmtListArray> ConvFmtListArray;
  // The override file read ("Data/settings.ini"), empty when none applies, and the values of
  // it that were left out.
  QString OverrideFile;
  std::vector<TOverrideProblem> OverrideProblems;
  // The files of the user's presets that could not be read (left out of the list).
  std::vector<TUserPresetProblem> UserPresetProblems;
};

}  // namespace vx::app
