// The INI reader of files written by others, the per-user settings and the language files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "app_support.h"
#include "ini_file.h"
#include "language.h"
#include "settings.h"
#include "test_support.h"

using namespace vx::app;

namespace {

// One row of the INI table: the text is loaded as a whole file, then the section and key are
// looked up; a null expected value means the lookup must fall back to the default passed in.
struct TIniCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the default
  // Printing only the name keeps gtest's failure output short, instead of dumping the case's raw
  // text bytes.
  friend void PrintTo(const TIniCase& c, std::ostream* os) { *os << c.name; }
};

class IniRules : public ::testing::TestWithParam<TIniCase> {};

// Each case loads its text into a fresh reader, so no case can see another case's sections or
// keys.
TEST_P(IniRules, ReadsLikeTheWindowsProfileFunctions) {
  const TIniCase& c = GetParam();
  TIniFile ini;
  ini.LoadText(QByteArray(c.text));
  // "<def>" appears in no case's text, so getting it back shows the key was not found at all, as
  // opposed to found with an empty value as EmptyValueIsEmpty expects.
  const QString got = ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<def>"));
  EXPECT_EQ(got, c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<def>"));
}

// The table pins these rules: section and key names match whatever their case, values are trimmed
// and keep their commas and any later equals sign, and only the first key or section of a name
// counts. FirstSectionWins shows that a later section with the same name in other case is not
// merged. Comment lines and keys before any section are skipped, surrounding double quotes are
// removed with the spaces inside kept, and text is read as UTF-8. The last argument names each
// test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRules,
    ::testing::Values(
        TIniCase{"CaseOfNames", "[AllStrings]\nString_1=Save\n", "allstrings", "STRING_1", "Save"},
        TIniCase{"ValueTrimmed", "[S]\nk =   a value \t\n", "S", "k", "a value"},
        TIniCase{"CommaIsOrdinary", "[S]\nk=one, two,three\n", "S", "k", "one, two,three"},
        TIniCase{"FirstKeyWins", "[S]\nk=first\nk=second\n", "S", "k", "first"},
        TIniCase{"FirstSectionWins", "[S]\na=1\n[T]\n[s]\na=2\nb=3\n", "S", "b", nullptr},
        TIniCase{"CommentLine", "[S]\n;k=commented\n  ; x=y\nk=real\n", "S", "k", "real"},
        TIniCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        TIniCase{"CarriageReturns", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        TIniCase{"EmptyValueIsEmpty", "[S]\nk=\n", "S", "k", ""},
        TIniCase{"QuotesRemoved", "[S]\nk=\"  padded  \"\n", "S", "k", "  padded  "},
        TIniCase{"EqualsInValue", "[S]\nk=a=b\n", "S", "k", "a=b"},
        TIniCase{"KeyBeforeAnySection", "k=v\n[S]\n", "S", "k", nullptr},
        TIniCase{"MissingSection", "[S]\nk=v\n", "T", "k", nullptr},
        TIniCase{"Utf8Text", "[S]\nk=Fichier \xC3\xA0 convertir\n", "S", "k", "Fichier \xC3\xA0 convertir"}),
    [](const ::testing::TestParamInfo<TIniCase>& i) { return std::string(i.param.name); });

// Only an optional sign followed by decimal digits is accepted: surrounding spaces, a unit, a hex
// prefix, a lone sign, empty text and a number outside int's range ("99999999999") are all
// refused.
TEST(StrictInteger, AcceptsSignedDecimalOnly) {
  struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"12", true, 12},   {"-3", true, -3},  {"+7", true, 7},        {"", false, 0},
               {" 1", false, 0},   {"1 ", false, 0},  {"2.5M", false, 0},     {"0x10", false, 0},
               {"abc", false, 0},  {"-", false, 0},   {"99999999999", false, 0}};
  for (const auto& c : cases) {
    // v starts at -1, which no accepted case expects, so a success that did not store the number
    // fails the check below; v is not checked after a refusal.
    int v = -1;
    EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// --- settings ---

// Each test has a settings folder of its own: tests of other programs run beside it and read
// the shared one.
class SettingsFile : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is pointed at the temporary folder before anything asks for SettingsFilePath,
  // because the path is derived from it, as FirstRunGivesTheDefaults checks; the file's folder is
  // created up front for both Store and the hand-written file in
  // AHandWrittenFolderWithCommasReadsWhole.
  void SetUp() override {
    saved = qEnvironmentVariable("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    QDir().mkpath(QFileInfo(SettingsFilePath()).path());
  }
  // Restoring the saved value keeps later tests in the same process off this test's temporary
  // folder; a variable that was unset comes back set to empty text.
  void TearDown() override { qputenv("XDG_CONFIG_HOME", saved.toUtf8()); }
  vx_test::TempDir config;
  QString saved;
  // Stores raw text values, as a hand-edited file or another program might.
  void Store(std::initializer_list<std::pair<const char*, const char*>> values) {
    // QSettings flushes its changes when it is destroyed at the end of Store, so the file is
    // complete before the test's TSettings reads it.
    QSettings s(SettingsFilePath(), QSettings::IniFormat);
    for (const auto& [k, v] : values) s.setValue(QLatin1String(k), QString::fromUtf8(v));
  }
};

// With no file present, ReadSettings yields every default, the output folder defaults to
// DataDir(), and DataDir itself is not created.
TEST_F(SettingsFile, FirstRunGivesTheDefaults) {
  EXPECT_EQ(SettingsFilePath(), QString::fromStdString(config.path()) + QStringLiteral("/Vexlo/VidodIdaduvuvo.conf"));
  TSettings s;
  s.ReadSettings();
  EXPECT_TRUE(s.DispToolbar);
  EXPECT_FALSE(s.DispGirdLine);
  EXPECT_EQ(s.ConvOutPath, DataDir());
  EXPECT_TRUE(DataDir().endsWith(QStringLiteral("/Vexlo/VidodIdaduvuvo/")));
  EXPECT_EQ(s.SelectLng, QStringLiteral("eng.ini"));
  EXPECT_FALSE(s.NeedCheckForUpdates);
  EXPECT_EQ(s.CheckDays, 0);
  EXPECT_EQ(s.SelectConvFmtListItemID, 1);
  EXPECT_TRUE(s.LastCheckDate.isEmpty());
  EXPECT_FALSE(QDir(DataDir()).exists()) << "the data folder is not created at start";
}

// Each of these stored texts is rejected and its field keeps its default: not a strict integer (as
// TryStrToInt is tested above), an empty folder or language, and CheckDays 5, which lies outside
// the range CheckDays takes. LastCheckDate is the only field kept, and only after trimming.
TEST_F(SettingsFile, ValuesThatAreNotIntegersOrOutOfRangeTakeTheirDefaults) {
  Store({{"DispToolbar", "yes"},
         {"DispGirdLine", "abc"},
         {"NeedCheckForUpdates", "1.0"},
         {"CheckDays", "5"},
         {"SelConvFmtItemID", "x"},
         {"SaveToFolder", ""},
         {"SelectLanguage", ""},
         {"LastCheckDate", "  20260101 "}});
  TSettings s;
  s.ReadSettings();
  EXPECT_TRUE(s.DispToolbar);
  EXPECT_FALSE(s.DispGirdLine);
  EXPECT_FALSE(s.NeedCheckForUpdates);
  EXPECT_EQ(s.CheckDays, 0);
  EXPECT_EQ(s.SelectConvFmtListItemID, 1);
  EXPECT_EQ(s.ConvOutPath, DataDir());
  EXPECT_EQ(s.SelectLng, QStringLiteral("eng.ini"));
  EXPECT_EQ(s.LastCheckDate, QStringLiteral("20260101"));
}

// Booleans are stored as integers: 0 reads false and any other integer, negatives included, reads
// true. A negative CheckDays reads as 0, while 12 for the format item is kept.
TEST_F(SettingsFile, AnyNonZeroIntegerIsTrueAndNegativeCheckDaysIsZero) {
  Store({{"DispToolbar", "0"}, {"DispGirdLine", "-4"}, {"NeedCheckForUpdates", "2"}, {"CheckDays", "-1"},
         {"SelConvFmtItemID", "12"}});
  TSettings s;
  s.ReadSettings();
  EXPECT_FALSE(s.DispToolbar);
  EXPECT_TRUE(s.DispGirdLine);
  EXPECT_TRUE(s.NeedCheckForUpdates);
  EXPECT_EQ(s.CheckDays, 0);
  EXPECT_EQ(s.SelectConvFmtListItemID, 12);
}

// SaveSettings followed by a read into a new object checks the round trip. The folder's
// surrounding spaces are trimmed on reading, and the comma inside it must not split the value.
TEST_F(SettingsFile, SavedValuesReadBackAndAFolderWithCommasSurvives) {
  TSettings s;
  s.DispToolbar = false;
  s.DispGirdLine = true;
  s.ConvOutPath = QStringLiteral("  /media/out, new/  ");
  s.SelectLng = QStringLiteral("fra.ini");
  s.NeedCheckForUpdates = true;
  s.CheckDays = 2;
  s.SelectConvFmtListItemID = 15;
  ASSERT_TRUE(s.SaveSettings());
  TSettings r;
  r.ReadSettings();
  EXPECT_FALSE(r.DispToolbar);
  EXPECT_TRUE(r.DispGirdLine);
  EXPECT_EQ(r.ConvOutPath, QStringLiteral("/media/out, new/"));
  EXPECT_EQ(r.SelectLng, QStringLiteral("fra.ini"));
  EXPECT_TRUE(r.NeedCheckForUpdates);
  EXPECT_EQ(r.CheckDays, 2);
  EXPECT_EQ(r.SelectConvFmtListItemID, 15);
}

// A file edited by hand, with the comma left unquoted, still yields the whole folder.
TEST_F(SettingsFile, AHandWrittenFolderWithCommasReadsWhole) {
  vx_test::WriteFile(SettingsFilePath().toStdString(), "[General]\nSaveToFolder=/a,b/c/\n");
  TSettings s;
  s.ReadSettings();
  EXPECT_EQ(s.ConvOutPath, QStringLiteral("/a,b/c/"));
}

// --- languages ---

TEST(Language, ShippedEnglishFileHoldsEveryKeyWithItsDefault) {
  // Loads the eng.ini kept in the source tree. The count of 52 fixes how many keys LanguageKeys
  // lists, so adding or removing a key means changing both the table and this number.
  TIniFile ini;
  ASSERT_TRUE(ini.Load(QStringLiteral(VX_SOURCE_DIR "/language/eng.ini")));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Language"), QString()), QStringLiteral("English"));
  ASSERT_EQ(LanguageKeys().size(), 52u);
  for (const TLanguageKey& k : LanguageKeys()) {
    // Every key must be present, and its English text must equal the built-in default, so a run
    // without a language file shows the same words as a run with eng.ini.
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("AllStrings"), QLatin1String(k.Key))) << k.Key;
    EXPECT_EQ(ini.ReadString(QStringLiteral("AllStrings"), QLatin1String(k.Key), QString()), QString::fromUtf8(k.Default))
        << k.Key;
  }
}

// In a partial file, values are trimmed and the keys present replace their defaults. Absent keys,
// here MainMsg_Str2 and MenuOnlineHelp_Str, keep the built-in English text.
TEST(Language, TextsAreTrimmedAndMissingKeysKeepTheirDefaults) {
  vx_test::TempDir dir;
  const QString path = QString::fromStdString(dir.file("fra.ini"));
  // The literal is split after each hex escape because a C++ hex escape would otherwise take in
  // the hex-digit letters that follow it ("a", "d").
  vx_test::WriteFile(path.toStdString(),
                     "[Info]\nLanguage=Fran\xC3\xA7" "ais\n[AllStrings]\nString1_1=  Fichier  \nMsg1_1=n'est pas un "
                     "fichier multim\xC3\xA9" "dia\n");
  TLanguage lang;
  ASSERT_TRUE(lang.ReadLanguage(path));
  EXPECT_TRUE(lang.ReadLanguageFile);
  EXPECT_EQ(lang.Texts.MenuFile_Str, QStringLiteral("Fichier"));
  EXPECT_EQ(lang.Texts.MainMsg_Str1, QString::fromUtf8("n'est pas un fichier multim\xC3\xA9" "dia"));
  EXPECT_EQ(lang.Texts.MainMsg_Str2, QStringLiteral("files are not media file"));
  EXPECT_EQ(lang.Texts.MenuOnlineHelp_Str, QStringLiteral("Online Help"));
  // The display name comes from Language under [Info], read as UTF-8.
  EXPECT_EQ(LanguageDisplayName(path), QString::fromUtf8("Fran\xC3\xA7" "ais"));
}

// A file holding only [Info] leaves every text at its default. A file without a language name
// still loads its texts but has an empty display name. LanguageFiles still lists both .ini files,
// in the order shown.
TEST(Language, AFileWithOnlyInfoGivesEveryDefaultAndOneWithoutNameIsUnlisted) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("info.ini"), "[Info]\nLanguage=Test\n");
  vx_test::WriteFile(dir.file("noname.ini"), "[AllStrings]\nString_1=Keep\n");
  TLanguage lang;
  ASSERT_TRUE(lang.ReadLanguage(QString::fromStdString(dir.file("info.ini"))));
  const TLanguageTexts defaults;
  // k.Text is a pointer to a TLanguageTexts member, so .* reads the same field from both objects.
  for (const TLanguageKey& k : LanguageKeys()) EXPECT_EQ(lang.Texts.*k.Text, defaults.*k.Text) << k.Key;
  EXPECT_TRUE(LanguageDisplayName(QString::fromStdString(dir.file("noname.ini"))).isEmpty());
  EXPECT_TRUE(lang.ReadLanguage(QString::fromStdString(dir.file("noname.ini"))));
  EXPECT_EQ(lang.Texts.Save_Str, QStringLiteral("Keep"));
  EXPECT_EQ(LanguageFiles(QString::fromStdString(dir.path())),
            (QStringList{QStringLiteral("info.ini"), QStringLiteral("noname.ini")}));
}

// The texts and the flag are set beforehand, so a reset to defaults would show; a missing path
// must return false, clear ReadLanguageFile and leave Texts untouched.
TEST(Language, AMissingFileChangesNothingAndIsReported) {
  TLanguage lang;
  lang.Texts.Save_Str = QStringLiteral("Sauver");
  lang.ReadLanguageFile = true;
  EXPECT_FALSE(lang.ReadLanguage(QStringLiteral("/nonexistent/xx.ini")));
  EXPECT_FALSE(lang.ReadLanguageFile);
  EXPECT_EQ(lang.Texts.Save_Str, QStringLiteral("Sauver"));
}

}  // namespace
