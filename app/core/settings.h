// The converter's folders and the settings it keeps per user between runs.
//
// The settings live in "$XDG_CONFIG_HOME/Vexlo/VidodIdaduvuvo.conf" (default "~/.config"),
// under the value names the program has always used; the program writes that file itself.
#pragma once

#include <QString>

namespace vx::app {

// The fixed number and date format for numbers that must not depend on the user's locale.
struct TFormatSettings {
  QChar ThousandSeparator;
  QChar DecimalSeparator;
  QChar DateSeparator;
  QString ShortDateFormat;
  QChar TimeSeparator;
  QString ShortTimeFormat;
};
extern const TFormatSettings g_FormatSettings;

// The folder of the program's files, with a final "/": it holds "language/", "LibAV/" and
// "watermark.png". Beside the program in the build folder, <prefix>/share/vexlo/ when
// installed (vx::ProgramDataFolder decides).
QString ProgramDir();
// The user's documents folder, then "Vexlo/VidodIdaduvuvo/" (always with a final "/"). It
// holds "Data/hd.ini" and "Data/settings.ini" and is the default output folder; it is not
// created here.
QString DataDir();
// The settings file.
QString SettingsFilePath();
// The most conversions at once the settings take: the processor count (at least 1).
int MaxJobsAtOnce();
// The text with a final "/" (an empty text stays empty).
QString WithFinalSlash(const QString& folder);

// The vendor's site: the update file "ver.ini" and the download page "download.htm" are at
// its root; the about box links to it.
inline constexpr const char* CVendorSite = "https://www.vexlo.com/vidod-idaduvuvo/";

enum TCheckDays { cdEveryDay = 0, cdEveryWeek = 1, cdEveryMonth = 2 };

// The values, with their defaults for a first run.
struct TSettings {
  bool DispToolbar = true;           // "DispToolbar"
  bool DispGirdLine = false;         // "DispGirdLine"
  QString ConvOutPath;               // "SaveToFolder"; the data folder when missing or empty
  QString SelectLng = "eng.ini";     // "SelectLanguage"
  bool NeedCheckForUpdates = false;  // "NeedCheckForUpdates"
  int CheckDays = cdEveryDay;        // "CheckDays", 0..2
  int SelectConvFmtListItemID = 1;   // "SelConvFmtItemID": selected row of the format list
  QString LastCheckDate;             // "LastCheckDate": "YYYYMMDD" or empty
  // The choices beside a preset of today's formats.
  int Quality = 1;                   // "Quality": 0 smaller file, 1 balanced, 2 better quality
  int MaxHeight = 0;                 // "MaxHeight": 0 as the source, else 2160, 1080, 720, 480
  bool UseGraphicsCard = false;      // "UseGraphicsCard"
  // Conversions at once ("JobsAtOnce", 1 to the processor count; the command line's --jobs
  // default) and whether a folder added keeps its tree in the output folder ("KeepFolderTree").
  int JobsAtOnce = 2;
  bool KeepFolderTree = true;
  // The update check's site and its transport, read only (set by hand or by tests):
  // "UpdateSite" (an https address ending in "/"), "UpdateConnectTimeout" and
  // "UpdateTimeout" (milliseconds), "UpdateCaFile" (certificates to trust instead of the
  // system's).
  QString UpdateSite;
  int UpdateConnectTimeoutMs = 10000;
  int UpdateTimeoutMs = 30000;
  QString UpdateCaFile;

  // Fills every value from the settings file by the read rules (missing, empty or not an
  // integer gives the default; "CheckDays" outside 0..2 gives 0).
  void ReadSettings();
  // Writes the values the main window saves when it closes, in that order ("LastCheckDate"
  // is written by the update check alone). False when the file could not be written.
  bool SaveSettings() const;
  bool SaveLastCheckDate() const;
};

}  // namespace vx::app
