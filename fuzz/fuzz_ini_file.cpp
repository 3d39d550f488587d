// Fuzz entry point: INI text as the converter reads it from files written by others. The
// same bytes are read as the update site's answer (its version compared with ours), as a
// language file, and as "Data/settings.ini" of the data folder, whose preset overrides then
// go through the option builder into each preset's option text.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ini_file.h"
#include "language.h"
#include "option_builder.h"
#include "preset_catalogue.h"
#include "update_check.h"
#include "vexlo/option_text.h"

namespace {

// A folder of this process for the files the converter reads by name: the language file,
// and the data folder with "Data/hd.ini" (which turns the overrides on) and "Data/settings.ini".
const QString& WorkFolder() {
  // Made once, removed when the process ends; never destroyed, so the removal can read it.
  static const QString* folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vx-fuzz-ini-XXXXXX";
    if (!mkdtemp(tmpl.data())) vx_fuzz::Broken("no temporary folder");
    const auto* f = new QString(QString::fromStdString(tmpl) + QLatin1Char('/'));
    QDir().mkpath(*f + QStringLiteral("Data"));
    QFile hd(*f + QStringLiteral("Data/hd.ini"));
    if (!hd.open(QIODevice::WriteOnly)) vx_fuzz::Broken("cannot write Data/hd.ini");
    std::atexit([] { QDir(WorkFolder()).removeRecursively(); });
    return f;
  }();
  return *folder;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    vx_fuzz::Broken("cannot write a file of the work folder");
}

void ReadAsIni(const QByteArray& bytes) {
  vx::app::TIniFile ini;
  ini.LoadText(bytes);
  for (const char* section : {"AllStrings", "Program", "Info", "VidodIdaduvuvo", "AudioConverter", ""}) {
    const QString s = QString::fromLatin1(section);
    (void)ini.SectionExists(s);
    (void)ini.ValueExists(s, QStringLiteral("Language"));
    int n = 0;
    (void)vx::app::TryStrToInt(ini.ReadString(s, QStringLiteral("iPhone-Bitrate-Video"), QString()), n);
  }
}

void ReadAsUpdateAnswer(const QByteArray& bytes) {
  const QString version = vx::app::VersionOfAnswer(bytes);
  bool number = false;
  (void)vx::app::IsNewer(version, QStringLiteral("1.02"), &number);
}

void ReadAsLanguage(const QByteArray& bytes) {
  const QString path = WorkFolder() + QStringLiteral("lang.ini");
  WriteFile(path, bytes);
  vx::app::TLanguage language;
  if (!language.ReadLanguage(path)) vx_fuzz::Broken("a language file that exists is not read");
  (void)vx::app::LanguageDisplayName(path);
}

// Each preset, as the overrides leave it, through the option builder for a source with
// pictures and sound; the option text must split into words.
void ReadAsSettings(const QByteArray& bytes) {
  WriteFile(WorkFolder() + QStringLiteral("Data/settings.ini"), bytes);
  vx::app::TPresetCatalogue catalogue;
  std::vector<vx::app::TFormatListRow> rows;
  catalogue.Build(WorkFolder(), rows);
  vx::app::TSourceFacts source;
  source.FileName = QStringLiteral("/videos/clip.mp4");
  source.VideoStreamIndex = 0;
  source.AudioStreamIndex = 1;
  source.Width = 640;
  source.Height = 360;
  source.Duration = 2000000;
  for (size_t id = 1; id <= catalogue.ConvertFmtInfo.size(); ++id) {
    vx::app::TOptionBuilder b;
    b.EncoderExists = [](const char*) { return false; };
    b.CPUCount = 2;
    b.ProgramFolder = QStringLiteral("/program/");
    b.SetSource(source);
    b.LoadPreset(catalogue.Preset(static_cast<int>(id)), QStringLiteral("/out/"));
    QString ext;
    const QString text = b.OutputOptionText(&ext);
    (void)vx::parse_cmdline(text.toStdString());
    (void)b.GetInputOptions();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ReadAsIni(bytes);
  ReadAsUpdateAnswer(bytes);
  ReadAsLanguage(bytes);
  ReadAsSettings(bytes);
  return 0;
}
