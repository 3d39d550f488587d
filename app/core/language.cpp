/*
 * Holds the program's visible texts in TLanguageTexts and fills them from a language INI file. Two
 * static tables map an INI key and an English default to a pointer-to-member of TLanguageTexts:
 * LanguageKeys for the [AllStrings] section and ProgramKeys for [Program]. The constructor writes
 * every default through those pointers. ReadLanguage then overwrites each text from a file,
 * falling back to the default for keys the file lacks, and copies the [Presets] section whole.
 * Small helpers list the language folder's files and read a file's display name.
 */
#include "language.h"

#include <QDir>
#include <QFileInfo>

#include "ini_file.h"
#include "settings.h"

namespace vx::app {

// Gives the keys read from [AllStrings]. Each entry pairs the key as it appears in the file with
// its English default and the member it fills. The table is built on the first call and returned
// by reference after that.
const std::vector<TLanguageKey>& LanguageKeys() {
  using T = TLanguageTexts;
  // A function-local static is initialised once, thread-safely, and a pointer-to-member needs no
  // object, so one table serves every TLanguageTexts. Adding a text means adding a member to
  // TLanguageTexts and one line here; the constructor and ReadLanguage then pick it up with no
  // other change.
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
  // TIniFile compares key names without regard to case, so "string1_7" in a file still fills
  // MenuAddFiles_Str.
  return keys;
}

// Gives the keys read from the [Program] section, with the same layout as LanguageKeys. Because
// each table is read from its own section, one key name could appear in both without the two
// lookups meeting.
const std::vector<TLanguageKey>& ProgramKeys() {
  using T = TLanguageTexts;
  // Several defaults carry the markers %1 to %4, which QString::arg fills in, so a translation
  // must keep the same markers. For example, "%1/%2 done, %3%, %4 left" filled with 3, 10, 30 and
  // 2:15 shows "3/10 done, 30%, 2:15 left"; the "%" before the comma is no marker.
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
      {"MenuMachines", "Other Machines ...", &T::MenuMachines},
      {"MachinesTitle", "Other Machines", &T::MachinesTitle},
      {"MachinesLogin", "Login (user@host[:port])", &T::MachinesLogin},
      {"MachinesSlots", "Slots", &T::MachinesSlots},
      {"MachinesHere", "Shared folder here", &T::MachinesHere},
      {"MachinesThere", "The same folder there", &T::MachinesThere},
      {"MachinesAdd", "Add", &T::MachinesAdd},
      {"MachinesRemove", "Remove", &T::MachinesRemove},
      {"MachinesCheck", "Check", &T::MachinesCheck},
      {"MachinesChecking", "Checking %1 ...", &T::MachinesChecking},
      {"MachinesCheckOk", "%1: vidod-convert %2, %3 presets; encoders: %4", &T::MachinesCheckOk},
      {"MachinesNoEncoders", "none", &T::MachinesNoEncoders},
      {"MachinesBadLogin", "\"%1\" is no login of the form user@host[:port]: %2", &T::MachinesBadLogin},
      {"MachineUnknownHost", "%1 is not a known host (its host key is not in your known hosts). Log in once and compare the fingerprint shown: %2", &T::MachineUnknownHost},
      {"MachineChangedKey", "The host key of %1 has CHANGED: another machine may pose as it, so it is refused. Only if you know the machine was reinstalled, remove the old key with %2 and log in once with %3.", &T::MachineChangedKey},
      {"MachineLoginRefused", "%1 refused the login without a password. Add your key there with %2 (this program never asks for or keeps a password).", &T::MachineLoginRefused},
      {"MachineUnreachable", "%1 cannot be reached: %2", &T::MachineUnreachable},
      {"MachineNoProgram", "vidod-convert does not run on %1: %2", &T::MachineNoProgram},
      {"MachineBadAnswer", "%1 did not answer as vidod-convert --version --json does: %2", &T::MachineBadAnswer},
      {"MachineLost", "the machine %1 went away during the conversion (%2)", &T::MachineLost},
      {"MachineLostTwice", "the conversion was lost twice on other machines: %1", &T::MachineLostTwice},
      {"StatusOnMachine", "on %1", &T::StatusOnMachine},
  };
  // Returned by reference to the static, like the other table.
  return keys;
}

// Gives every text its English default, so an object is complete even when no language file is
// ever read.
TLanguageTexts::TLanguageTexts() {
  // this->*k.Text selects, in this object, the member the table entry points at.
  for (const TLanguageKey& k : LanguageKeys()) this->*k.Text = QString::fromUtf8(k.Default);
  // The program table is applied second, so if both tables named one member, its [Program] default
  // would be the one kept.
  for (const TLanguageKey& k : ProgramKeys()) this->*k.Text = QString::fromUtf8(k.Default);
}

// Reads a language file over the current texts. On a missing or unreadable file it returns false,
// sets ReadLanguageFile false and leaves Texts as they were. On success every table key is set
// either from the file or to its English default, so texts from an earlier file do not linger.
bool TLanguage::ReadLanguage(const QString& path) {
  TIniFile ini;
  // QFileInfo::isFile follows links and is true only for a regular file, so a folder or a missing
  // path stops here before any parsing.
  if (!QFileInfo(path).isFile() || !ini.Load(path)) {
    ReadLanguageFile = false;
    return false;
  }
  // A key that is present but empty gives the empty text, not the default, because ReadString
  // falls back only for a missing key: "String_1=" leaves Save_Str empty. Values are trimmed again
  // after reading.
  for (const TLanguageKey& k : LanguageKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("AllStrings"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  // A file without a [Program] section keeps the English default for every program text.
  for (const TLanguageKey& k : ProgramKeys())
    Texts.*k.Text =
        ini.ReadString(QStringLiteral("Program"), QLatin1String(k.Key), QString::fromUtf8(k.Default)).trimmed();
  // Preset names are replaced, not merged: a file without [Presets] leaves the map empty, unlike
  // the table texts, which fall back to their defaults.
  Texts.PresetNames.clear();
  // Keys returns the names as the file spells them, each only once, so PresetNames is keyed by
  // that spelling rather than by the case-folded form.
  for (const QString& key : ini.Keys(QStringLiteral("Presets")))
    Texts.PresetNames[key] = ini.ReadString(QStringLiteral("Presets"), key, QString()).trimmed();
  // This flag is set only after every text is in place.
  ReadLanguageFile = true;
  return true;
}

// No separator is added here, so ProgramDir's result must end with one for this to name a
// subfolder.
QString LanguageDir() { return ProgramDir() + QStringLiteral("language/"); }

// The name shown for a language file is the Language value of its [Info] section. An unreadable
// file and a missing key both give the empty text, so a caller cannot tell them apart.
QString LanguageDisplayName(const QString& path) {
  TIniFile ini;
  if (!ini.Load(path)) return QString();
  return ini.ReadString(QStringLiteral("Info"), QStringLiteral("Language"), QString());
}

// Returns the names only, without the folder, so each must be joined with the folder before it is
// loaded. The list holds regular files matching *.ini in name order, and a missing folder gives an
// empty list.
QStringList LanguageFiles(const QString& folder) {
  QStringList names = QDir(folder).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
  return names;
}

}  // namespace vx::app
