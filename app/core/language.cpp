#include "language.h"

#include <QDir>
#include <QFileInfo>

#include "ini_file.h"
#include "settings.h"

namespace vx::app {

const std::vector<TLanguageKey>& LanguageKeys() {
  using T = TLanguageTexts;
  static const std::vector<TLanguageKey> keys = {
      {"String_1", "Save", &T::Save_Str},
      {"String_2", "Cancel", &T::Cancel_Str},
      {"String_3", "Close", &T::Close_Str},
      {"String1_1", "File", &T::MenuFile_Str},
      {"String1_2", "Edit", &T::MenuEdit_Str},
      {"String1_3", "View", &T::MenuView_Str},
      {"String1_4", "Actions", &T::MenuActions_Str},
      {"String1_5", "Tools", &T::MenuTools_Str},
      {"String1_6", "Help", &T::MenuHelp_Str},
      {"String1_7", "Add Files ...", &T::MenuAddFiles_Str},
      {"String1_8", "Remove Files", &T::MenuRemoveFiles_Str},
      {"String1_9", "Exit", &T::MenuExit_Str},
      {"String1_10", "Clear Task List", &T::MenuClearTaskList_Str},
      {"String1_11", "Check All", &T::MenuCheckAll_Str},
      {"String1_12", "Uncheck All", &T::MenuUnCheckAll_Str},
      {"String1_13", "Invert Check", &T::MenuInvertCheck_Str},
      {"String1_14", "Toolbar", &T::MenuShowToolbar_Str},
      {"String1_15", "Display Task List Gird Line", &T::MenuShowGird_Str},
      {"String1_16", "Convert checked items", &T::MenuConvertChecked_Str},
      {"String1_17", "Stop converting items", &T::MenuStopConvert_Str},
      {"String1_18", "Settings", &T::MenuSettings_Str},
      {"String1_19", "Online Help", &T::MenuOnlineHelp_Str},
      {"String1_20", "Check For Updates ...", &T::MenuCheckUpdate_Str},
      {"String1_21", "About", &T::MenuAbout_Str},
      {"String1_22", "File Name", &T::ListCol1_str},
      {"String1_23", "Time Length", &T::ListCol2_str},
      {"String1_24", "Size", &T::ListCol3_str},
      {"String1_25", "Output", &T::ListCol4_str},
      {"String1_26", "Progress", &T::ListCol5_str},
      {"String1_27", "Current Time", &T::ListCol6_str},
      {"String1_28", "File Size", &T::ListCol7_str},
      {"String1_29", "Convert to", &T::LabelConvertTo},
      {"String1_30", "Save to folder", &T::LabelSaveToFolder},
      {"String1_31", "Select ...", &T::ButtSelectFolder},
      {"String1_32", "Open", &T::ButtOpenSaveFolder},
      {"Msg1_1", "file is not media file", &T::MainMsg_Str1},
      {"Msg1_2", "files are not media file", &T::MainMsg_Str2},
      {"Msg1_3", "Your <Vexlo Vidod Idaduvuvo> is the latest version.", &T::MainMsg_Str3},
      {"Msg1_4", "Can not create the folder:", &T::MainMsg_Str4},
      {"Msg1_5", "Folder can not be empry", &T::MainMsg_Str5},
      {"Msg1_6", "Find the latest version:", &T::MainMsg_Str6},
      {"Msg1_7", "Do you want to download it?", &T::MainMsg_Str7},
      {"Msg1_8", "Converting, do you want to stop?", &T::MainMsg_Str8},
      {"Msg1_9", "Converting, failed to operate", &T::MainMsg_Str9},
      {"String2_1", "Output", &T::GBoxOutput},
      {"String2_2", "Language", &T::GBoxLanguage},
      {"String2_3", "Check for updates", &T::GBoxCheckupdate},
      {"String2_4", "Check For Updates Automatically:", &T::ChkBNeedCheck},
      {"String2_5", "Every Day", &T::CBoxCheckDayList1},
      {"String2_6", "Every Week", &T::CBoxCheckDayList2},
      {"String2_7", "Every Month", &T::CBoxCheckDayList3},
      {"String3_1", "Copyright (C) Vexlo. All rights reserved.", &T::CopyRightLabel},
  };
  return keys;
}

const std::vector<TLanguageKey>& ProgramKeys() {
  using T = TLanguageTexts;
  static const std::vector<TLanguageKey> keys = {
      {"Failed", "Failed", &T::StatusFailed},
      {"Stopped", "Stopped", &T::StatusStopped},
      {"StatusCounts", "%1 files, %2 converting, %3 queued", &T::StatusCounts},
      {"FailedReason", "Failed: %1", &T::StatusFailedReason},
      {"ProductPage1", "Vexlo Audio Recorder", &T::ProductPage1},
      {"ProductPage2", "Vexlo Disc Author", &T::ProductPage2},
      {"LibrariesMissing", "The media libraries could not be loaded:", &T::LibrariesMissing},
      {"TimeLeft", "Time Left", &T::ListColTimeLeft},
      {"Interrupted", "Interrupted", &T::StatusInterrupted},
      {"Missing", "Missing", &T::StatusMissing},
      {"AddFolder", "Add Folder ...", &T::MenuAddFolder},
      {"SelectAll", "Select All", &T::MenuSelectAll},
      {"ListProgress", "%1/%2 done, %3%, %4 left", &T::ListProgress},
      {"ListProgressNoTime", "%1/%2 done, %3%", &T::ListProgressNoTime},
      {"TitleProgress", "%1% - %2", &T::TitleProgress},
      {"ListDone", "Conversion finished", &T::ListDone},
      {"ListDoneBody", "%1 finished, %2 failed", &T::ListDoneBody},
      {"OpenNotifiedFolder", "Open Folder", &T::OpenNotifiedFolder},
      {"OpenOutputFolder", "Open Output Folder", &T::RowOpenFolder},
      {"PlayOutput", "Play Output", &T::RowPlayOutput},
      {"ShowReason", "Why Did It Fail?", &T::RowShowReason},
      {"RevealSource", "Show Source File", &T::RowRevealSource},
      {"FailureTitle", "Conversion Failed", &T::FailureTitle},
      {"Copy", "Copy", &T::CopyButton},
      {"CouldNotCheck", "Could not check for updates. Please try again later.", &T::CouldNotCheck},
      {"Preview", "Preview", &T::MenuPreview},
      {"FileInformation", "File Information", &T::RowFileInfo},
      {"ListSetAside", "The saved task list could not be read and was kept as %1", &T::ListSetAside},
      {"ListTooLong", "The saved task list holds %1 rows: the first %2 were restored, and the whole list was kept as %3",
       &T::ListTooLong},
      {"TaskList", "Task list", &T::TaskListName},
      {"CauseNotFound", "the file does not exist", &T::CauseNotFound},
      {"CauseNotReadable", "the file cannot be read (no permission)", &T::CauseNotReadable},
      {"CauseNotMedia", "this is not a media file", &T::CauseNotMedia},
      {"CauseNoSound", "the file has no sound to convert", &T::CauseNoSound},
      {"CauseNoDecoder", "the installed FFmpeg cannot read %1", &T::CauseNoDecoder},
      {"CauseNoEncoder", "the installed FFmpeg has no %1 encoder", &T::CauseNoEncoder},
      {"CausePackage", "(Debian package %1)", &T::CausePackage},
      {"CauseNotInDebian", "(no Debian package has it)", &T::CauseNotInDebian},
      {"CauseFolderMissing", "the output folder %1 does not exist", &T::CauseFolderMissing},
      {"CauseFolderReadOnly", "the output folder %1 cannot be written to", &T::CauseFolderReadOnly},
      {"CauseDiskFull", "the disk of the output folder %1 is full (%2 free)", &T::CauseDiskFull},
      {"CauseSourceGone", "the source file disappeared or was cut short during the conversion", &T::CauseSourceGone},
      {"OverrideLeftOut",
       "The preset override file %1 holds values that cannot be used (option text with quotes or more than one "
       "word). They were left out; their presets keep their own values:",
       &T::OverrideLeftOut},
      {"CauseBadName", "the file's name is not UTF-8 text, which this program cannot handle; rename the file to convert it", &T::CauseBadName},
      {"CauseDamaged", "the file is damaged at %1; what could be read of it was converted", &T::CauseDamaged},
      {"GroupModernVideo", "Video of today", &T::GroupModernVideo},
      {"GroupModernSound", "Sound of today", &T::GroupModernSound},
      {"GroupNoReencode", "Without re-encoding", &T::GroupNoReencode},
      {"QualityLabel", "Quality:", &T::QualityLabel},
      {"QualitySmaller", "Smaller file", &T::QualitySmaller},
      {"QualityBalanced", "Balanced", &T::QualityBalanced},
      {"QualityBetter", "Better quality", &T::QualityBetter},
      {"SizeCapLabel", "Size:", &T::SizeCapLabel},
      {"SizeCapSource", "As the source", &T::SizeCapSource},
      {"SizeCapAtMost", "At most %1p", &T::SizeCapAtMost},
      {"UseGraphicsCard", "Use the graphics card", &T::UseGraphicsCard},
      {"HardwareFellBack", "The graphics card could not encode it (%1); converted with the processor", &T::HardwareFellBack},
      {"NoteAnimationLength", "An animation holds the first 30 seconds.", &T::NoteAnimationLength},
      {"NoteFontsLeftOut", "%1 attachment(s) (fonts) left out: only MKV holds them.", &T::NoteFontsLeftOut},
      {"NoteSoundLeftOut", "%1 sound track(s) left out: the container cannot hold their codec.", &T::NoteSoundLeftOut},
      {"NotePictureSubsLeftOut", "%1 picture subtitle track(s) left out: only MKV holds them.", &T::NotePictureSubsLeftOut},
      {"NoteSubsLeftOut", "%1 subtitle track(s) left out: the container cannot hold them.", &T::NoteSubsLeftOut},
      {"NoteVideoLeftOut", "%1 video stream(s) left out: the container cannot hold their codec.", &T::NoteVideoLeftOut},
      {"NoteNoRotationInMkv", "MKV cannot hold the display rotation: the MP4 remux keeps it.", &T::NoteNoRotationInMkv},
      {"ErrNothingUsable", "The source has neither pictures nor sound this preset can use.", &T::ErrNothingUsable},
      {"ErrNothingToCopy", "None of the source's streams can go into this container without re-encoding.", &T::ErrNothingToCopy},
      {"ErrNoSound", "The source has no sound.", &T::ErrNoSound},
      {"ErrNoPictures", "The source has no pictures.", &T::ErrNoPictures},
      {"InfoDetails", "Details", &T::InfoDetails},
      {"InfoRawText", "Raw Text", &T::InfoRawText},
      {"InfoGeneral", "General", &T::InfoGeneral},
      {"InfoStream", "Stream #%1: %2", &T::InfoStream},
      {"InfoChapters", "Chapters", &T::InfoChapters},
      {"InfoTags", "Tags", &T::InfoTags},
      {"InfoVideo", "Video", &T::InfoVideo},
      {"InfoAudio", "Audio", &T::InfoAudio},
      {"InfoSubtitle", "Subtitle", &T::InfoSubtitle},
      {"InfoData", "Data", &T::InfoData},
      {"InfoAttachment", "Attachment", &T::InfoAttachment},
      {"InfoOtherKind", "Other", &T::InfoOtherKind},
      {"InfoFile", "File", &T::InfoFile},
      {"InfoFormat", "Format", &T::InfoFormat},
      {"InfoDuration", "Duration", &T::InfoDuration},
      {"InfoFileSize", "File size", &T::InfoFileSize},
      {"InfoBytes", "%1 bytes", &T::InfoBytes},
      {"InfoOverallBitRate", "Overall bit rate", &T::InfoOverallBitRate},
      {"InfoStartTime", "Start time", &T::InfoStartTime},
      {"InfoCodec", "Codec", &T::InfoCodec},
      {"InfoProfile", "Profile", &T::InfoProfile},
      {"InfoStreamId", "ID", &T::InfoStreamId},
      {"InfoBitRate", "Bit rate", &T::InfoBitRate},
      {"InfoResolution", "Resolution", &T::InfoResolution},
      {"InfoSampleAspect", "Sample aspect ratio", &T::InfoSampleAspect},
      {"InfoDisplayAspect", "Display aspect ratio", &T::InfoDisplayAspect},
      {"InfoFrameRate", "Frame rate", &T::InfoFrameRate},
      {"InfoPixelFormat", "Pixel format", &T::InfoPixelFormat},
      {"InfoBitDepth", "Bit depth", &T::InfoBitDepth},
      {"InfoBits", "%1 bits", &T::InfoBits},
      {"InfoColorRange", "Colour range", &T::InfoColorRange},
      {"InfoColorPrimaries", "Colour primaries", &T::InfoColorPrimaries},
      {"InfoColorTransfer", "Transfer characteristics", &T::InfoColorTransfer},
      {"InfoColorMatrix", "Matrix coefficients", &T::InfoColorMatrix},
      {"InfoFieldOrder", "Field order", &T::InfoFieldOrder},
      {"InfoProgressive", "progressive", &T::InfoProgressive},
      {"InfoTopFirst", "interlaced, top field first", &T::InfoTopFirst},
      {"InfoBottomFirst", "interlaced, bottom field first", &T::InfoBottomFirst},
      {"InfoTopCodedBottomFirst", "interlaced, top field coded first, bottom field shown first", &T::InfoTopCodedBottomFirst},
      {"InfoBottomCodedTopFirst", "interlaced, bottom field coded first, top field shown first", &T::InfoBottomCodedTopFirst},
      {"InfoRotation", "Rotation", &T::InfoRotation},
      {"InfoSampleRate", "Sample rate", &T::InfoSampleRate},
      {"InfoChannels", "Channels", &T::InfoChannels},
      {"InfoChannelLayout", "Channel layout", &T::InfoChannelLayout},
      {"InfoSampleFormat", "Sample format", &T::InfoSampleFormat},
      {"InfoLanguage", "Language", &T::InfoLanguage},
      {"InfoTitle", "Title", &T::InfoTitle},
      {"InfoDefault", "Default", &T::InfoDefault},
      {"InfoForced", "Forced", &T::InfoForced},
      {"InfoYes", "Yes", &T::InfoYes},
      {"InfoNo", "No", &T::InfoNo},
      {"InfoChapter", "Chapter %1", &T::InfoChapter},
      {"InfoReading", "Reading the file ...", &T::InfoReading},
      {"InfoUnreadable", "The file could not be read.", &T::InfoUnreadable},
      {"FsListColumn", "Settings", &T::FsListColumn},
      {"FsSumTrim", "trim", &T::FsSumTrim},
      {"FsSumTrimParts", "trim %1 parts", &T::FsSumTrimParts},
      {"FsSumCrop", "crop", &T::FsSumCrop},
      {"FsSumMirror", "mirror", &T::FsSumMirror},
      {"FsSumTracks", "%1 sound track(s)", &T::FsSumTracks},
      {"FsSumNoSubs", "no subtitles", &T::FsSumNoSubs},
      {"FsSumBurned", "subtitles burned in", &T::FsSumBurned},
      {"FsSumSubFile", "subtitle file", &T::FsSumSubFile},
      {"FsSumName", "own name", &T::FsSumName},
      {"FsSumSize", "%1 MB", &T::FsSumSize},
      {"FsNoteKeyFrameCut", "Cut at key frames: this preset copies the streams, so a part starts at the key frame at or before its start.", &T::FsNoteKeyFrameCut},
      {"FsErrCopyParts", "Several parts are joined only when re-encoding: this preset copies the streams. Keep one part or choose a preset that encodes.", &T::FsErrCopyParts},
      {"FsNoteNoGeometry", "Crop and mirror need re-encoding: this preset copies the streams and leaves the picture as it is.", &T::FsNoteNoGeometry},
      {"FsErrPictureSubs", "The subtitle track %1 is made of pictures (%2): it cannot be burned into the picture. Keep it as a track (MKV) or choose a text subtitle.", &T::FsErrPictureSubs},
      {"FsErrNoSubTrack", "The source has no subtitle track %1.", &T::FsErrNoSubTrack},
      {"FsErrNoAudioTrack", "The source has no sound track %1.", &T::FsErrNoAudioTrack},
      {"FsErrSubFile", "The subtitle file %1 cannot be read.", &T::FsErrSubFile},
      {"FsNoteSubFileLeftOut", "The subtitle file is not added: this container cannot hold subtitles.", &T::FsNoteSubFileLeftOut},
      {"FsErrCropOutside", "The crop %1 does not fit the picture (%2x%3).", &T::FsErrCropOutside},
      {"FsErrTrimPastEnd", "The part starting at %1 starts after the source's end.", &T::FsErrTrimPastEnd},
      {"FsNoteNoBars", "No black bars found: the picture is kept whole.", &T::FsNoteNoBars},
      {"FsNoteCropDetected", "Black bars detected: cropped to %1.", &T::FsNoteCropDetected},
      {"FsRowEdit", "Edit ...", &T::FsRowEdit},
      {"FsTitle", "Settings of %1", &T::FsTitle},
      {"FsTitleMany", "Settings of %1 files", &T::FsTitleMany},
      {"FsTrimGroup", "Parts to keep", &T::FsTrimGroup},
      {"FsSetStart", "Set start", &T::FsSetStart},
      {"FsSetEnd", "Set end", &T::FsSetEnd},
      {"FsAddPart", "Add part", &T::FsAddPart},
      {"FsRemovePart", "Remove part", &T::FsRemovePart},
      {"FsPartStart", "Start", &T::FsPartStart},
      {"FsPartEnd", "End", &T::FsPartEnd},
      {"FsToEnd", "(end)", &T::FsToEnd},
      {"FsCropGroup", "Crop", &T::FsCropGroup},
      {"FsCropNone", "None", &T::FsCropNone},
      {"FsCropAuto", "Black bars, detected at the start", &T::FsCropAuto},
      {"FsCropManual", "Margins", &T::FsCropManual},
      {"FsDetect", "Detect", &T::FsDetect},
      {"FsMarginTop", "Top", &T::FsMarginTop},
      {"FsMarginBottom", "Bottom", &T::FsMarginBottom},
      {"FsMarginLeft", "Left", &T::FsMarginLeft},
      {"FsMarginRight", "Right", &T::FsMarginRight},
      {"FsTurnGroup", "Turn and mirror", &T::FsTurnGroup},
      {"FsTurnLeft", "Turn left", &T::FsTurnLeft},
      {"FsTurnRight", "Turn right", &T::FsTurnRight},
      {"FsFlipH", "Mirror", &T::FsFlipH},
      {"FsFlipV", "Upside down", &T::FsFlipV},
      {"FsTracksGroup", "Sound tracks", &T::FsTracksGroup},
      {"FsDefaultTrack", "Default: %1", &T::FsDefaultTrack},
      {"FsTrack", "Track %1", &T::FsTrack},
      {"FsSubsGroup", "Subtitles", &T::FsSubsGroup},
      {"FsSubsKeep", "Keep as the preset does", &T::FsSubsKeep},
      {"FsSubsNone", "None", &T::FsSubsNone},
      {"FsSubsBurn", "Burn in: %1", &T::FsSubsBurn},
      {"FsSubsFile", "File: %1", &T::FsSubsFile},
      {"FsSubsAddFile", "Add file ...", &T::FsSubsAddFile},
      {"FsBurnFile", "Burn the file into the picture", &T::FsBurnFile},
      {"FsNameGroup", "Output name", &T::FsNameGroup},
      {"FsNameHelp", "Empty: the source's name. Fields: {name} {preset} {date} {height}", &T::FsNameHelp},
      {"FsTargetSize", "Target size (MB, 0: none)", &T::FsTargetSize},
      {"FsSaveAsPreset", "Save as preset ...", &T::FsSaveAsPreset},
      {"FsReset", "Reset", &T::FsReset},
      {"FsBadName", "The name pattern is not usable: %1", &T::FsBadName},
      {"FsErrBurnCopy", "Burning subtitles in needs re-encoding: this preset copies the streams.", &T::FsErrBurnCopy},
      {"FsNoteSubsNotCut", "Subtitle tracks left out: they cannot follow several joined parts.", &T::FsNoteSubsNotCut},
  };
  return keys;
}

const std::vector<TLanguageKey>& BatchKeys() {
  using T = TLanguageTexts;
  static const std::vector<TLanguageKey> keys = {
      {"Paused", "Paused", &T::StatusPaused},
      {"Pause", "Pause", &T::MenuPause},
      {"Resume", "Resume", &T::MenuResume},
      {"PauseAfterCurrent", "Pause After the Current Files", &T::MenuPauseAfterCurrent},
      {"RunPaused", "Paused: %1/%2 done, %3%", &T::RunPausedText},
      {"PausingAfterCurrent", "The current files are finished, then the run pauses", &T::PausingAfterCurrentText},
      {"WhenDone", "When Done", &T::MenuWhenDone},
      {"WhenDoneNothing", "Do Nothing", &T::WhenDoneNothing},
      {"WhenDoneQuit", "Quit the Program", &T::WhenDoneQuit},
      {"WhenDoneSuspend", "Suspend", &T::WhenDoneSuspend},
      {"WhenDonePowerOff", "Power Off", &T::WhenDonePowerOff},
      {"SuspendNotice", "The conversions are done. The computer is suspended in %1 s.", &T::SuspendNotice},
      {"PowerOffNotice", "The conversions are done. The computer is powered off in %1 s.", &T::PowerOffNotice},
      {"PowerFailed", "The computer could not be suspended or powered off: %1", &T::PowerFailed},
      {"WatchFolders", "Watch Folders ...", &T::MenuWatchFolders},
      {"WatchFolder", "Watched folder", &T::WatchFolderLabel},
      {"WatchPreset", "Preset", &T::WatchPresetLabel},
      {"WatchOutFolder", "Output folder", &T::WatchOutFolderLabel},
      {"WatchSubfolders", "Include subfolders", &T::WatchSubfoldersLabel},
      {"WatchDoneFolder", "Move converted sources to", &T::WatchDoneFolderLabel},
      {"WatchAdd", "Add ...", &T::WatchAdd},
      {"WatchRemove", "Remove", &T::WatchRemove},
      {"WatchNoFolder", "The folder %1 does not exist", &T::WatchNoFolder},
      {"WatchNoOutput", "No output folder is set", &T::WatchNoOutput},
      {"WatchOutputInside", "The output folder %1 lies inside the watched folder %2: its outputs would be taken as new files", &T::WatchOutputInside},
      {"WatchDoneInside", "The folder %1 for converted sources lies inside the watched folder, whose subfolders count", &T::WatchDoneInside},
      {"WatchDoneOtherDisk", "The folder %1 for converted sources is on another file system: sources are only moved on the same one", &T::WatchDoneOtherDisk},
      {"WatchNotMedia", "Left in the watched folder (not a media file): %1", &T::WatchNotMedia},
      {"JobsAtOnce", "Conversions at once:", &T::JobsAtOnceLabel},
      {"KeepFolderTree", "Keep the folders below an added folder in the output folder", &T::KeepFolderTreeLabel},
  };
  return keys;
}

const std::vector<TLanguageKey>& MyPresetsKeys() {
  using T = TLanguageTexts;
  static const std::vector<TLanguageKey> keys = {
      {"GroupUserPresets", "My presets", &T::GroupUserPresets},
      {"MenuPresets", "Presets ...", &T::MenuPresets},
      {"Title", "Presets", &T::EdTitle},
      {"BuiltInNote", "A built-in preset cannot be changed: Duplicate it to make one of your own.", &T::EdBuiltInNote},
      {"Presets", "Presets:", &T::EdPresets},
      {"Name", "Name:", &T::EdName},
      {"Base", "Made from:", &T::EdBase},
      {"Container", "Container:", &T::EdContainer},
      {"Video", "Video:", &T::EdVideo},
      {"Rate", "Video rate:", &T::EdRate},
      {"RateQuality", "Quality level", &T::EdRateQuality},
      {"RateBitrate", "Bit rate (kbit/s)", &T::EdRateBitrate},
      {"RateTarget", "Target size (MB)", &T::EdRateTarget},
      {"TargetChoices", "Ready sizes:", &T::EdTargetChoices},
      {"MaxHeight", "Resolution cap:", &T::EdMaxHeight},
      {"FrameRate", "Frame rate:", &T::EdFrameRate},
      {"Audio", "Sound:", &T::EdAudio},
      {"AudioBitrate", "Sound bit rate (kbit/s, 0 automatic):", &T::EdAudioBitrate},
      {"Channels", "Channels:", &T::EdChannels},
      {"SampleRate", "Sample rate:", &T::EdSampleRate},
      {"Loudness", "Normalise loudness (EBU R128, LUFS):", &T::EdLoudness},
      {"Tracks", "Sound tracks:", &T::EdTracks},
      {"TracksAll", "All", &T::EdTracksAll},
      {"TracksFirst", "The first", &T::EdTracksFirst},
      {"TracksLanguages", "In the languages (eng,fra):", &T::EdTracksLanguages},
      {"Subtitles", "Keep the subtitles", &T::EdSubtitles},
      {"AsSource", "As the source", &T::EdAsSource},
      {"Auto", "Automatic", &T::EdAuto},
      {"Copy", "Copy (no re-encoding)", &T::EdCopy},
      {"None", "None", &T::EdNone},
      {"Duplicate", "Duplicate", &T::EdDuplicate},
      {"Rename", "Rename ...", &T::EdRename},
      {"Delete", "Delete", &T::EdDelete},
      {"Import", "Import ...", &T::EdImport},
      {"Export", "Export ...", &T::EdExport},
      {"Save", "Save", &T::EdSave},
      {"CopyOf", "%1 (copy)", &T::EdCopyOf},
      {"RenamePrompt", "New name of the preset:", &T::EdRenamePrompt},
      {"DeleteAsk", "Delete the preset \"%1\"?", &T::EdDeleteAsk},
      {"Invalid", "The preset cannot be saved: %1", &T::EdInvalid},
      {"ImportFailed", "The file cannot be imported: %1", &T::EdImportFailed},
      {"ExportFailed", "The preset cannot be exported: %1", &T::EdExportFailed},
      {"SaveAsTitle", "Save as Preset", &T::EdSaveAsTitle},
      {"FileFilter", "Presets (*.vxpreset *.ini);;All files (*)", &T::EdFileFilter},
      {"Saved", "Saved.", &T::EdSaved},
      {"ErrTargetTooSmall", "The target size of %1 MB is too small for this file: the smallest size that keeps the pictures recognisable is %2 MB.", &T::ErrTargetTooSmall},
      {"ErrTargetNoLength", "The length of the source is not known, which a target size needs.", &T::ErrTargetNoLength},
      {"ErrLoudnessMeasure", "The loudness of the sound could not be measured (%1).", &T::ErrLoudnessMeasure},
      {"NoteNoTrackInLanguages", "No sound track in %1: the first track was kept.", &T::NoteNoTrackInLanguages},
      {"NoteLoudnessFirstTrack", "Only the first sound track was normalised.", &T::NoteLoudnessFirstTrack},
      {"NoteMeasuring", "Measuring the loudness", &T::NoteMeasuring},
      {"NoteFirstPass", "First pass", &T::NoteFirstPass},
      {"ErrSettingsWithUserPreset", "A row's own trim, crop, turn, tracks, subtitles and name do not apply with a preset of your own or a target size yet; only the row's target size does.", &T::ErrSettingsWithUserPreset},
      {"ErrTargetPreset", "A target size needs a preset that encodes video (H.264, H.265, VP9, AV1 or one of your own).", &T::ErrTargetPreset},
  };
  return keys;
}

TLanguageTexts::TLanguageTexts() {
  for (const TLanguageKey& k : LanguageKeys()) this->*k.Text = QString::fromUtf8(k.Default);
  for (const TLanguageKey& k : ProgramKeys()) this->*k.Text = QString::fromUtf8(k.Default);
  for (const TLanguageKey& k : MyPresetsKeys()) this->*k.Text = QString::fromUtf8(k.Default);
  for (const TLanguageKey& k : BatchKeys()) this->*k.Text = QString::fromUtf8(k.Default);
}

bool TLanguage::ReadLanguage(const QString& path) {
  TIniFile ini;
  if (!QFileInfo(path).isFile() || !ini.Load(path)) {
    ReadLanguageFile = false;
    return false;
  }
  for (const TLanguageKey& k : LanguageKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("AllStrings"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  for (const TLanguageKey& k : ProgramKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("Program"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  for (const TLanguageKey& k : MyPresetsKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("MyPresets"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  for (const TLanguageKey& k : BatchKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("Batch"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  Texts.PresetNames.clear();
  for (const QString& key : ini.Keys(QStringLiteral("Presets")))
    Texts.PresetNames[key] = ini.ReadString(QStringLiteral("Presets"), key, QString()).trimmed();
  ReadLanguageFile = true;
  return true;
}

QString LanguageDir() { return ProgramDir() + QStringLiteral("language/"); }

QString LanguageDisplayName(const QString& path) {
  TIniFile ini;
  if (!ini.Load(path)) return QString();
  return ini.ReadString(QStringLiteral("Info"), QStringLiteral("Language"), QString());
}

QStringList LanguageFiles(const QString& folder) {
  QStringList names = QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
  return names;
}

}  // namespace vx::app
