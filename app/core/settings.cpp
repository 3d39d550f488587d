/*
 * Locates the program's folders and the per-user settings file, and moves settings between that
 * INI file and TSettings. The path helpers all end folders with "/" through WithFinalSlash.
 * ReadSettings reads each value as text and falls back to its default when the value is missing,
 * not an integer or out of range. SaveSettings writes the main window's values; SaveLastCheckDate
 * writes only the update check's date. The update transport values are read but never written
 * here.
 */
#include "settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <algorithm>

#include "ini_file.h"
#include "vexlo/platform.h"

namespace vx::app {

const TFormatSettings g_FormatSettings{QLatin1Char(','), QLatin1Char('.'), QLatin1Char('-'),
                                       QStringLiteral("yyyy-mm-dd"), QLatin1Char(':'),
                                       QStringLiteral("hh:mm:ss")};

QString WithFinalSlash(const QString& folder) {
  // An empty folder stays empty rather than becoming "/", which would point at the file system
  // root.
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

// std::max keeps the result at least 1 even if Qt reports a count below 1.
int MaxJobsAtOnce() { return std::max(1, QThread::idealThreadCount()); }

QString ProgramDir() { return QString::fromStdString(vx::ProgramDataFolder()); }

QString DataDir() {
  QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Without a documents location the data folder goes under the home folder.
  if (docs.isEmpty()) docs = QDir::homePath();
  return WithFinalSlash(docs) + QStringLiteral("Vexlo/VidodIdaduvuvo/");
}

QString SettingsFilePath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // The XDG default applies when XDG_CONFIG_HOME is unset or empty.
  if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
  return WithFinalSlash(config) + QStringLiteral("Vexlo/VidodIdaduvuvo.conf");
}

namespace {

// A value read as text; a hand-written value with commas that QSettings took apart is put
// back together.
QString ReadText(const QSettings& s, const char* name) {
  const QVariant v = s.value(QLatin1String(name));
  // QSettings' INI reader splits an unquoted value at commas into a list, so a folder "a,b" comes
  // back as ["a","b"] and is joined again as "a,b".
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
  return v.toString();
}

bool ReadInteger(const QSettings& s, const char* name, int& value) {
  // False when the key is absent or TryStrToInt rejects the text, so the caller's default applies.
  return s.contains(QLatin1String(name)) && TryStrToInt(ReadText(s, name), value);
}

}  // namespace

void TSettings::ReadSettings() {
  const QSettings s(SettingsFilePath(), QSettings::IniFormat);
  int v = 0;
  // v is reused for every key; it is only read when ReadInteger returned true.
  DispToolbar = ReadInteger(s, "DispToolbar", v) ? v != 0 : true;
  DispGirdLine = ReadInteger(s, "DispGirdLine", v) ? v != 0 : false;
  ConvOutPath = ReadText(s, "SaveToFolder");
  if (ConvOutPath.isEmpty()) ConvOutPath = DataDir();
  SelectLng = ReadText(s, "SelectLanguage");
  if (SelectLng.isEmpty()) SelectLng = QStringLiteral("eng.ini");
  NeedCheckForUpdates = ReadInteger(s, "NeedCheckForUpdates", v) ? v != 0 : false;
  // An out-of-range value such as 5 gives 0, every day.
  CheckDays = ReadInteger(s, "CheckDays", v) && v >= 0 && v <= 2 ? v : 0;
  SelectConvFmtListItemID = ReadInteger(s, "SelConvFmtItemID", v) ? v : 1;
  LastCheckDate = ReadText(s, "LastCheckDate").trimmed();
  Quality = ReadInteger(s, "Quality", v) && v >= 0 && v <= 2 ? v : 1;
  MaxHeight = ReadInteger(s, "MaxHeight", v) && v >= 0 && v <= 16384 ? v : 0;
  UseGraphicsCard = ReadInteger(s, "UseGraphicsCard", v) ? v != 0 : false;
  // With 8 processors, 64 is clamped to 8; a missing value gives 2, or 1 on a single-processor
  // machine.
  JobsAtOnce = ReadInteger(s, "JobsAtOnce", v) ? std::clamp(v, 1, MaxJobsAtOnce()) : std::min(2, MaxJobsAtOnce());
  KeepFolderTree = ReadInteger(s, "KeepFolderTree", v) ? v != 0 : true;
  UpdateSite = ReadText(s, "UpdateSite").trimmed();
  if (UpdateSite.isEmpty()) UpdateSite = QString::fromLatin1(CVendorSite);
  if (!UpdateSite.endsWith(QLatin1Char('/'))) UpdateSite += QLatin1Char('/');
  // Zero or negative timeouts fall back to the defaults.
  UpdateConnectTimeoutMs = ReadInteger(s, "UpdateConnectTimeout", v) && v > 0 ? v : 10000;
  UpdateTimeoutMs = ReadInteger(s, "UpdateTimeout", v) && v > 0 ? v : 30000;
  UpdateCaFile = ReadText(s, "UpdateCaFile").trimmed();
}

bool TSettings::SaveSettings() const {
  QSettings s(SettingsFilePath(), QSettings::IniFormat);
  s.setValue(QStringLiteral("SaveToFolder"), ConvOutPath.trimmed());
  s.setValue(QStringLiteral("DispToolbar"), DispToolbar ? 1 : 0);
  s.setValue(QStringLiteral("DispGirdLine"), DispGirdLine ? 1 : 0);
  s.setValue(QStringLiteral("NeedCheckForUpdates"), NeedCheckForUpdates ? 1 : 0);
  s.setValue(QStringLiteral("CheckDays"), CheckDays);
  s.setValue(QStringLiteral("SelConvFmtItemID"), SelectConvFmtListItemID);
  s.setValue(QStringLiteral("SelectLanguage"), SelectLng);
  s.setValue(QStringLiteral("Quality"), Quality);
  s.setValue(QStringLiteral("MaxHeight"), MaxHeight);
  s.setValue(QStringLiteral("UseGraphicsCard"), UseGraphicsCard ? 1 : 0);
  s.setValue(QStringLiteral("JobsAtOnce"), JobsAtOnce);
  s.setValue(QStringLiteral("KeepFolderTree"), KeepFolderTree ? 1 : 0);
  // sync comes before status() so that a failed write shows up in the result.
  s.sync();
  return s.status() == QSettings::NoError;
}

bool TSettings::SaveLastCheckDate() const {
  QSettings s(SettingsFilePath(), QSettings::IniFormat);
  s.setValue(QStringLiteral("LastCheckDate"), LastCheckDate);
  s.sync();
  return s.status() == QSettings::NoError;
}

}  // namespace vx::app
