// Interface languages: the texts of the windows and messages, read from an INI file in the
// "language" folder of the program folder (section "AllStrings"; "Info"/"Language" names it).
#pragma once

#include <QString>
#include <map>
#include <vector>

namespace vx::app {

// One text per key of the file, with the built-in default where the file has none.
struct TLanguageTexts {
  // "String_1" .. "String_3"
  QString Save_Str, Cancel_Str, Close_Str;
  // "String1_1" .. "String1_32": the main window
  QString MenuFile_Str, MenuEdit_Str, MenuView_Str, MenuActions_Str, MenuTools_Str, MenuHelp_Str;
  QString MenuAddFiles_Str, MenuRemoveFiles_Str, MenuExit_Str, MenuClearTaskList_Str, MenuCheckAll_Str,
      MenuUnCheckAll_Str, MenuInvertCheck_Str, MenuShowToolbar_Str, MenuShowGird_Str, MenuConvertChecked_Str,
      MenuStopConvert_Str, MenuSettings_Str, MenuOnlineHelp_Str, MenuCheckUpdate_Str, MenuAbout_Str;
  QString ListCol1_str, ListCol2_str, ListCol3_str, ListCol4_str, ListCol5_str, ListCol6_str, ListCol7_str;
  QString LabelConvertTo, LabelSaveToFolder, ButtSelectFolder, ButtOpenSaveFolder;
  // "Msg1_1" .. "Msg1_9"
  QString MainMsg_Str1, MainMsg_Str2, MainMsg_Str3, MainMsg_Str4, MainMsg_Str5, MainMsg_Str6, MainMsg_Str7,
      MainMsg_Str8, MainMsg_Str9;
  // "String2_1" .. "String2_7", "String3_1": the settings dialog and the about box
  QString GBoxOutput, GBoxLanguage, GBoxCheckupdate, ChkBNeedCheck, CBoxCheckDayList1, CBoxCheckDayList2,
      CBoxCheckDayList3, CopyRightLabel;
  // Section "Program": texts of ours beyond the 52 keys (states, status line, new entries).
  QString StatusFailed, StatusStopped, StatusCounts, StatusFailedReason, ProductPage1, ProductPage2,
      LibrariesMissing, ListColTimeLeft, StatusInterrupted, StatusMissing, MenuAddFolder, MenuSelectAll,
      ListProgress, ListProgressNoTime, TitleProgress, ListDone, ListDoneBody, OpenNotifiedFolder,
      RowOpenFolder, RowPlayOutput, RowShowReason, RowRevealSource, FailureTitle, CopyButton, ListSetAside, ListTooLong, CouldNotCheck, MenuPreview, RowFileInfo,
      TaskListName;
  // Why a conversion failed or a file could not be added, in plain words.
  QString CauseNotFound, CauseNotReadable, CauseNotMedia, CauseNoSound, CauseNoDecoder, CauseNoEncoder, CausePackage,
      CauseNotInDebian, CauseFolderMissing, CauseFolderReadOnly, CauseDiskFull, CauseSourceGone,
      CauseDamaged, CauseBadName, OverrideLeftOut;
  // The presets of today's formats: their groups, the quality and size choices beside them.
  QString GroupModernVideo, GroupModernSound, GroupNoReencode, QualityLabel, QualitySmaller, QualityBalanced,
      QualityBetter, SizeCapLabel, SizeCapSource, SizeCapAtMost, UseGraphicsCard, HardwareFellBack;
  // What an output of those presets leaves out, and why a source cannot be converted with one.
  QString NoteAnimationLength, NoteFontsLeftOut, NoteSoundLeftOut, NotePictureSubsLeftOut, NoteSubsLeftOut, NoteVideoLeftOut, NoteNoRotationInMkv, ErrNothingUsable, ErrNothingToCopy, ErrNoSound, ErrNoPictures, ErrPictureTooSmall;
  // Section "MyPresets": the presets of the user's own, their editor, target sizes and
  // loudness normalisation.
  QString GroupUserPresets, MenuPresets, EdTitle, EdBuiltInNote, EdPresets, EdName, EdBase, EdContainer, EdVideo,
      EdRate, EdRateQuality, EdRateBitrate, EdRateTarget, EdTargetChoices, EdMaxHeight, EdFrameRate, EdAudio,
      EdAudioBitrate, EdChannels, EdSampleRate, EdLoudness, EdTracks, EdTracksAll, EdTracksFirst, EdTracksLanguages,
      EdSubtitles, EdAsSource, EdAuto, EdCopy, EdNone, EdDuplicate, EdRename, EdDelete, EdImport, EdExport, EdSave,
      EdCopyOf, EdRenamePrompt, EdDeleteAsk, EdInvalid, EdImportFailed, EdExportFailed, EdSaveAsTitle, EdFileFilter,
      EdSaved, ErrTargetTooSmall, ErrTargetNoLength, ErrLoudnessMeasure, NoteNoTrackInLanguages,
      NoteLoudnessFirstTrack, NoteMeasuring, NoteFirstPass, ErrTargetPreset, ErrSettingsWithUserPreset;
  // The settings of one row (trim, crop, turn, tracks, subtitles, name): the list's summary,
  // the notes and reasons of a conversion made with them, and the settings dialog.
  QString FsListColumn, FsSumTrim, FsSumTrimParts, FsSumCrop, FsSumMirror, FsSumTracks, FsSumNoSubs, FsSumBurned, FsSumSubFile, FsSumName, FsSumSize, FsNoteKeyFrameCut, FsErrCopyParts, FsNoteNoGeometry, FsErrPictureSubs, FsErrNoSubTrack, FsErrNoAudioTrack, FsErrSubFile, FsNoteSubFileLeftOut, FsErrCropOutside, FsErrTrimPastEnd, FsNoteNoBars, FsNoteCropDetected, FsRowEdit, FsTitle, FsTitleMany, FsTrimGroup, FsSetStart, FsSetEnd, FsAddPart, FsRemovePart, FsPartStart, FsPartEnd, FsToEnd, FsCropGroup, FsCropNone, FsCropAuto, FsCropManual, FsDetect, FsMarginTop, FsMarginBottom, FsMarginLeft, FsMarginRight, FsTurnGroup, FsTurnLeft, FsTurnRight, FsFlipH, FsFlipV, FsTracksGroup, FsDefaultTrack, FsTrack, FsSubsGroup, FsSubsKeep, FsSubsNone, FsSubsBurn, FsSubsFile, FsSubsAddFile, FsBurnFile, FsNameGroup, FsNameHelp, FsTargetSize, FsSaveAsPreset, FsReset, FsBadName, FsErrBurnCopy, FsNoteSubsNotCut;
  // Section "Presets": a preset's name by its stable key ("H265-MP4"); a preset missing here
  // keeps its English name.
  std::map<QString, QString> PresetNames;
  // The file-information window: its tabs, sections, property names and words.
  QString InfoDetails, InfoRawText, InfoGeneral, InfoStream, InfoChapters, InfoTags, InfoVideo, InfoAudio,
      InfoSubtitle, InfoData, InfoAttachment, InfoOtherKind, InfoFile, InfoFormat, InfoDuration, InfoFileSize,
      InfoBytes, InfoOverallBitRate, InfoStartTime, InfoCodec, InfoProfile, InfoStreamId, InfoBitRate,
      InfoResolution, InfoSampleAspect, InfoDisplayAspect, InfoFrameRate, InfoPixelFormat, InfoBitDepth,
      InfoBits, InfoColorRange, InfoColorPrimaries, InfoColorTransfer, InfoColorMatrix, InfoFieldOrder,
      InfoProgressive, InfoTopFirst, InfoBottomFirst, InfoTopCodedBottomFirst, InfoBottomCodedTopFirst,
      InfoRotation, InfoSampleRate, InfoChannels, InfoChannelLayout, InfoSampleFormat, InfoLanguage,
      InfoTitle, InfoDefault, InfoForced, InfoYes, InfoNo, InfoChapter, InfoReading, InfoUnreadable;
  // Other machines: the dialog, the reasons a check gives, a row converting there.
  QString MenuMachines, MachinesTitle, MachinesLogin, MachinesSlots, MachinesHere, MachinesThere, MachinesAdd,
      MachinesRemove, MachinesCheck, MachinesChecking, MachinesCheckOk, MachinesNoEncoders, MachinesBadLogin,
      MachineUnknownHost, MachineChangedKey, MachineLoginRefused, MachineUnreachable, MachineNoProgram,
      MachineBadAnswer, MachineLost, MachineLostTwice, StatusOnMachine;

  // Section "Batch": pausing, what happens when a run is done, watched folders, the
  // conversions at once and the kept folder tree.
  QString StatusPaused, MenuPause, MenuResume, MenuPauseAfterCurrent, RunPausedText, PausingAfterCurrentText, MenuWhenDone, WhenDoneNothing, WhenDoneQuit, WhenDoneSuspend, WhenDonePowerOff, SuspendNotice, PowerOffNotice, PowerFailed, MenuWatchFolders, WatchFolderLabel, WatchPresetLabel, WatchOutFolderLabel, WatchSubfoldersLabel, WatchDoneFolderLabel, WatchAdd, WatchRemove, WatchNoFolder, WatchNoOutput, WatchOutputInside, WatchDoneInside, WatchDoneOtherDisk, WatchNotMedia, JobsAtOnceLabel, KeepFolderTreeLabel;

  TLanguageTexts();  // every text at its default
};

// One key of the file: its name, its default and where its text is held.
struct TLanguageKey {
  const char* Key;
  const char* Default;
  QString TLanguageTexts::*Text;
};
// The 52 keys of section "AllStrings" in reading order.
const std::vector<TLanguageKey>& LanguageKeys();
// The keys of section "Program".
const std::vector<TLanguageKey>& ProgramKeys();
// The keys of section "MyPresets".
const std::vector<TLanguageKey>& MyPresetsKeys();
// The keys of section "Batch".
const std::vector<TLanguageKey>& BatchKeys();

class TLanguage {
 public:
  // Reads every text of the file (defaults for missing keys, values trimmed). False, with
  // the texts unchanged, when the file does not exist or cannot be read. Sets ReadLanguageFile.
  bool ReadLanguage(const QString& path);

  TLanguageTexts Texts;
  bool ReadLanguageFile = false;  // whether the last ReadLanguage succeeded
};

// The folder of the language files: the program folder's "language/".
QString LanguageDir();
// The display name of a language file ("Info"/"Language"); empty when it has none, which
// keeps the file out of the settings dialog's list.
QString LanguageDisplayName(const QString& path);
// The language files (file names matching "*.ini") of a folder, in name order.
QStringList LanguageFiles(const QString& folder);

}  // namespace vx::app
