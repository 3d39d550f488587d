// The language files delivered with the program: each names its language and has every text,
// with the same placeholders as the English one.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "ini_file.h"
#include "language.h"

using namespace vx::app;

namespace {

// Collects "%" followed by one digit and sorts the matches, so a language may reorder its
// placeholders but cannot drop, add or repeat one.
QStringList Placeholders(const QString& text) {
  QStringList found;
  auto it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
  while (it.hasNext()) found << it.next().captured();
  found.sort();
  return found;
}

// Each listed file, at least four of them, must name its language and give a non-empty value for
// every key of the four sections, with the same placeholders as eng.ini.
TEST(LanguageFiles, EveryFileHasEveryTextWithItsPlaceholders) {
  const QString folder = QStringLiteral(VX_SOURCE_DIR "/language");
  TIniFile english;
  ASSERT_TRUE(english.Load(folder + QStringLiteral("/eng.ini")));
  const QStringList files = LanguageFiles(folder);
  ASSERT_GE(files.size(), 4);
  for (const QString& file : files) {
    TIniFile ini;
    ASSERT_TRUE(ini.Load(folder + '/' + file)) << file.toStdString();
    EXPECT_FALSE(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Language"), QString()).isEmpty())
        << file.toStdString();
    for (const auto& [section, keys] : {std::pair{"AllStrings", &LanguageKeys()}, std::pair{"Program", &ProgramKeys()},
                                 std::pair{"MyPresets", &MyPresetsKeys()},
                                        std::pair{"Batch", &BatchKeys()}}) {
      for (const TLanguageKey& k : *keys) {
        const QString s = QLatin1String(section), key = QLatin1String(k.Key);
        // ASSERT ends the whole test at the first missing key, so the checks below never read a
        // default in its place.
        ASSERT_TRUE(ini.ValueExists(s, key)) << file.toStdString() << " " << k.Key;
        EXPECT_FALSE(ini.ReadString(s, key, QString()).isEmpty()) << file.toStdString() << " " << k.Key;
        EXPECT_EQ(Placeholders(ini.ReadString(s, key, QString())), Placeholders(english.ReadString(s, key, QString())))
            << file.toStdString() << " " << k.Key;
      }
    }
  }
}

}  // namespace
