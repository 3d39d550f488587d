// The Tools and Help windows: the update check against an HTTPS server of the test's own,
// the settings dialog and the about box.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui_support.h"
#include "https_server.h"
#include "settings_win.h"
#include "stalling_server.h"

using namespace vx_test;

// Each test begins with the test's own HTTPS server publishing version 1.1, and with the window
// rebuilt to read that server's address and certificate from the settings file; desktop then
// points at the recording desktop that receives the window's requests to open pages.
class UpdateCheck : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(server.Running()) << "the test's HTTPS server did not start";
    Publish("[Vexlo_Video_Converter]\nver=1.1\n");
    UseSite(QString::fromStdString(server.Url()), QString::fromStdString(server.Certificate()));
  }
  // Replaces the ver.ini the server hands out, so a test can change the offered version between
  // checks without restarting the server.
  void Publish(const std::string& text) { WriteFile(server.Root() + "/ver.ini", text); }
  // The site and its transport through the settings file, as a user would set them; the
  // window is made again to read them.
  void UseSite(const QString& url, const QString& ca, int timeout_ms = 30000) {
    // No window is alive while the file changes; the new one opens only after ReadSettings has
    // loaded the new values.
    win.reset();
    {
      // Kept in its own scope because QSettings writes its changes when destroyed, which must
      // happen before ReadSettings reads the file.
      QSettings s(vx::app::SettingsFilePath(), QSettings::IniFormat);
      s.setValue(QStringLiteral("UpdateSite"), url);
      s.setValue(QStringLiteral("UpdateCaFile"), ca);
      // Both time-outs get the same value: the failure cases pass 1500 ms so that "never answers"
      // ends quickly, and the closing test passes 120000 ms.
      s.setValue(QStringLiteral("UpdateTimeout"), timeout_ms);
      s.setValue(QStringLiteral("UpdateConnectTimeout"), timeout_ms);
    }
    settings.ReadSettings();
    // After ReadSettings, the output folder is set to the fixture's out folder again.
    settings.ConvOutPath = out;
    Open();
    // Installed after Open because Open makes a new window; the window owns the desktop, so the
    // raw pointer is valid only until the next win.reset().
    auto d = std::make_unique<TRecordingDesktop>();
    desktop = d.get();
    win->SetDesktop(std::move(d));
  }
  // asked true means the user asked, so results are told even when nothing is newer or the check
  // fails; returns false when WaitUntil gives up while the check still runs.
  bool Check(bool asked) {
    win->CheckForUpdates(asked);
    return WaitUntil([&] { return !win->UpdateCheck().Checking(); });
  }
  // Hidden files are listed too, so an empty result shows that a check left no download or
  // temporary file in the data folder.
  QStringList DataFiles() const {
    return QDir(vx::app::DataDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // The same form as LastCheckDate, for example "20000101" in the once-a-day test.
  static QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

  THttpsServer server;
  TRecordingDesktop* desktop = nullptr;
};

// The site URL ends in a slash, so the download page is that URL plus "download.htm". A fresh
// TSettings reading today's date proves the date reached the settings file and not only memory.
TEST_F(UpdateCheck, ANewerVersionIsOfferedAndYesOpensTheDownloadPage) {
  ASSERT_TRUE(Check(false));
  EXPECT_EQ(answers->Asked,
            QStringList{QStringLiteral("Find the latest version: 1.1\nDo you want to download it?")});
  EXPECT_EQ(desktop->Calls,
            QStringList{QStringLiteral("open ") + QString::fromStdString(server.Url()) + QStringLiteral("download.htm")});
  EXPECT_EQ(settings.LastCheckDate, Today());
  vx::app::TSettings stored;
  stored.ReadSettings();
  EXPECT_EQ(stored.LastCheckDate, Today());
  EXPECT_TRUE(DataFiles().isEmpty()) << DataFiles().join(' ').toStdString();
}

// VX_VERSION joins the ini text by string-literal concatenation; with equal versions an automatic
// check stays silent and only an asked one tells.
TEST_F(UpdateCheck, TheBuildsOwnVersionIsToldOnlyWhenAsked) {
  Publish("[Vexlo_Video_Converter]\nver=" VX_VERSION "\n");
  ASSERT_TRUE(Check(false));
  EXPECT_TRUE(answers->Told.isEmpty());
  EXPECT_TRUE(answers->Asked.isEmpty());
  ASSERT_TRUE(Check(true));
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Your <Vexlo Vidod Idaduvuvo> is the latest version.")});
}

// The second call comes while the first still runs and starts nothing, so exactly one message is
// told.
TEST_F(UpdateCheck, ASecondCheckWhileOneRunsIsIgnored) {
  Publish("[Vexlo_Video_Converter]\nver=1.0\n");
  win->CheckForUpdates(true);
  EXPECT_TRUE(win->UpdateCheck().Checking());
  win->CheckForUpdates(true);
  ASSERT_TRUE(WaitUntil([&] { return !win->UpdateCheck().Checking(); }));
  EXPECT_EQ(answers->Told.size(), 1);
}

// Showing with today's date as the last check starts nothing; after reopening with an old date,
// the first showing starts a check, and its end records today.
TEST_F(UpdateCheck, TheAutomaticCheckRunsOnceADayAtTheFirstShowing) {
  settings.NeedCheckForUpdates = true;
  settings.LastCheckDate = Today();
  win->show();
  EXPECT_FALSE(win->UpdateCheck().Checking());
  win.reset();
  settings.LastCheckDate = QStringLiteral("20000101");
  Open();
  win->show();
  EXPECT_TRUE(win->UpdateCheck().Checking());
  ASSERT_TRUE(WaitUntil([&] { return !win->UpdateCheck().Checking(); }));
  EXPECT_EQ(settings.LastCheckDate, Today());
}

// "1e999" overflows to infinity when parsed. Answers are not cleared between rounds, so each
// expectation covers every round so far.
TEST_F(UpdateCheck, AVersionThatIsNotANumberSaysNothingAndLeavesNothing) {
  // Infinity and "not a number" read as numbers, but are no versions.
  for (const char* ver : {"one point three", "inf", "INF", "nan", "1e999"}) {
    Publish(std::string("[Vexlo_Video_Converter]\nver=") + ver + "\n");
    ASSERT_TRUE(Check(true)) << ver;
    EXPECT_TRUE(answers->Told.isEmpty()) << ver << ": " << answers->Told.join(' ').toStdString();
    EXPECT_TRUE(answers->Asked.isEmpty()) << ver << ": " << answers->Asked.join(' ').toStdString();
    EXPECT_TRUE(DataFiles().isEmpty()) << DataFiles().join(' ').toStdString();
  }
}

// Closing the program while a check waits on a site that never answers ends the transfer
// at once instead of waiting for the whole time-out (two minutes here).
TEST_F(UpdateCheck, ClosingEndsACheckStillRunning) {
  TStallingServer silent;
  ASSERT_TRUE(silent.Listening());
  UseSite(QString::fromStdString(silent.Url()).replace("tcp://", "https://") + "/",
          QString::fromStdString(server.Certificate()), 120000);
  win->CheckForUpdates(true);
  ASSERT_TRUE(win->UpdateCheck().Checking());
  std::mutex lock;
  std::condition_variable ended;
  bool closed = false;
  std::thread guard([&] {
    // A hang guard only: woken when the window is gone, far below the check's own time-out.
    std::unique_lock<std::mutex> g(lock);
    EXPECT_TRUE(ended.wait_for(g, std::chrono::seconds(60), [&] { return closed; }))
        << "closing waited for the update check's time-out";
  });
  // Destroying the window runs on the test thread; if it waited for the 120 s time-out, the
  // guard's 60 s wait would end first and its expectation would fail.
  win.reset();
  {
    std::lock_guard<std::mutex> g(lock);
    // Set under the lock so that the guard's predicate cannot miss the change between its check
    // and its wait.
    closed = true;
  }
  ended.notify_one();
  // The guard captured locals by reference, so it must be joined before they go out of scope.
  guard.join();
}

// Failures: a site that never answers (ended by the time-out), a certificate the client does
// not trust, an answer too large, a site that is not HTTPS. Nobody is told unless they asked;
// the day is not counted as checked.
TEST_F(UpdateCheck, AFailedCheckIsToldOnlyToWhoAsked) {
  TStallingServer silent;
  ASSERT_TRUE(silent.Listening());
  const std::string other_cert = server.Root() + "/../other.pem";
  // The server still presents its own certificate, while the client is given only this unrelated
  // one to trust.
  ASSERT_TRUE(MakeCertificate(other_cert, server.Root() + "/../other.key"));
  const QString https = QString::fromStdString(server.Url()), cert = QString::fromStdString(server.Certificate());
  const struct {
    const char* name;
    QString url, ca;
  } cases[] = {
      {"never answers", QString::fromStdString(silent.Url()).replace("tcp://", "https://") + "/", cert},
      {"untrusted", https, QString::fromStdString(other_cert)},
      {"too large", https + "big/", cert},
      {"not https", QString(https).replace("https://", "http://"), cert},
  };
  ::mkdir((server.Root() + "/big").c_str(), 0700);
  // A valid version 9 followed by 1,048,576 semicolons (1 << 20); the check must fail as too large
  // rather than offer 9.
  WriteFile(server.Root() + "/big/ver.ini", "[Vexlo_Video_Converter]\nver=9\n" + std::string(1 << 20, ';'));
  for (const auto& c : cases) {
    UseSite(c.url, c.ca, 1500);
    ASSERT_TRUE(Check(false)) << c.name;
    EXPECT_TRUE(answers->Told.isEmpty()) << c.name;
    ASSERT_TRUE(Check(true)) << c.name;
    EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Could not check for updates. Please try again later.")})
        << c.name;
    EXPECT_TRUE(answers->Asked.isEmpty()) << c.name;
    // The date stays empty: a failed check does not count the day as checked.
    EXPECT_TRUE(settings.LastCheckDate.isEmpty()) << c.name;
  }
}

// The language folder holds deu.ini, which names itself "Deutsch", and eng.ini, which has no
// [Info] name; LanguageDir is set before the dialog is fetched.
class SettingsDialog : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    languages = QString::fromStdString(dir.file("language"));
    QDir().mkpath(languages);
    WriteFile(dir.file("language/deu.ini"),
              "[Info]\nLanguage=Deutsch\n[AllStrings]\nString1_1=Datei\nString_1=Speichern\n");
    WriteFile(dir.file("language/eng.ini"), "[AllStrings]\nString1_1=File\n");
    win->LanguageDir = languages;
    dialog = win->SettingsWin();
  }
  // The i-th top-level menu's text; String1_1 of the language file becomes the first menu's title
  // ("Datei" or "File").
  QString MenuTitle(int i) const { return win->menuBar()->actions()[i]->text(); }
  QString languages;
  vx::gui::TSettingsWin* dialog = nullptr;
};

// "ENG.INI" names an unlisted file, so nothing is preselected, while "DEU.ini" still matches
// deu.ini.
TEST_F(SettingsDialog, OnlyNamedLanguagesAreListedAndNoneIsPreselectedForAnUnnamedOne) {
  settings.SelectLng = QStringLiteral("ENG.INI");
  dialog->Load();
  ASSERT_EQ(dialog->LanguageList()->count(), 1);
  EXPECT_EQ(dialog->LanguageList()->itemText(0), QStringLiteral("Deutsch"));
  EXPECT_EQ(dialog->LanguageList()->currentIndex(), -1);
  settings.SelectLng = QStringLiteral("DEU.ini");  // letter case does not count
  dialog->Load();
  EXPECT_EQ(dialog->LanguageList()->currentIndex(), 0);
}

// Saving stores the lower-case file name and relabels the menu at once. fra.ini is listed by Load
// and then deleted: Save still stores "fra.ini", but no language file is read and every text stays
// German.
TEST_F(SettingsDialog, ALanguageSwitchAppliesAtOnceAndAnUnreadableOneChangesNothing) {
  dialog->Load();
  dialog->LanguageList()->setCurrentIndex(0);
  ASSERT_TRUE(dialog->Save());
  EXPECT_EQ(settings.SelectLng, QStringLiteral("deu.ini"));
  EXPECT_EQ(MenuTitle(0), QStringLiteral("Datei"));
  dialog->Load();
  EXPECT_EQ(dialog->SaveButton()->text(), QStringLiteral("Speichern"));
  // The file goes between the showing and the saving: the texts stay as they are.
  WriteFile(dir.file("language/fra.ini"), "[Info]\nLanguage=Francais\n[AllStrings]\nString1_1=Fichier\n");
  dialog->Load();
  ASSERT_TRUE(QFile::remove(languages + "/fra.ini"));
  dialog->LanguageList()->setCurrentIndex(1);
  ASSERT_TRUE(dialog->Save());
  EXPECT_EQ(settings.SelectLng, QStringLiteral("fra.ini"));
  EXPECT_FALSE(language.ReadLanguageFile);
  EXPECT_EQ(MenuTitle(0), QStringLiteral("Datei"));
  dialog->Load();
  EXPECT_EQ(dialog->SaveButton()->text(), QStringLiteral("Speichern"));
}

// With no selection, saving empties SelectLng and the texts go back to English; a fresh read then
// gives "eng.ini".
TEST_F(SettingsDialog, SavingWithoutALanguageEmptiesTheSettingAndTheNextStartReadsEnglish) {
  dialog->Load();
  ASSERT_EQ(dialog->LanguageList()->currentIndex(), -1);  // "eng.ini" has no name
  ASSERT_TRUE(dialog->Save());
  EXPECT_EQ(settings.SelectLng, QString());
  EXPECT_EQ(MenuTitle(0), QStringLiteral("File"));
  win->close();
  vx::app::TSettings next;
  next.ReadSettings();
  EXPECT_EQ(next.SelectLng, QStringLiteral("eng.ini"));
}

// A folder of spaces only is refused with the message and the old folder kept; otherwise it is
// trimmed and given a trailing slash (" /srv/converted " becomes "/srv/converted/"), and the main
// window's field shows the same. Frequency index 2 stores CheckDays 2.
TEST_F(SettingsDialog, TheFolderAndTheUpdateChoicesAreSaved) {
  dialog->Load();
  dialog->OutPathEdit()->setText(QStringLiteral("   "));
  EXPECT_FALSE(dialog->Save());
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Folder can not be empry")});
  EXPECT_EQ(settings.ConvOutPath, out);
  dialog->OutPathEdit()->setText(QStringLiteral(" /srv/converted "));
  dialog->AutoCheckBox()->setChecked(true);
  dialog->FrequencyList()->setCurrentIndex(2);
  ASSERT_TRUE(dialog->Save());
  EXPECT_EQ(settings.ConvOutPath, QStringLiteral("/srv/converted/"));
  EXPECT_EQ(win->OutPathEdit()->text(), QStringLiteral("/srv/converted/"));
  EXPECT_TRUE(settings.NeedCheckForUpdates);
  EXPECT_EQ(settings.CheckDays, 2);
  // Cancel changes nothing.
  dialog->Load();
  dialog->OutPathEdit()->setText(QStringLiteral("/elsewhere"));
  dialog->CancelButton()->click();
  EXPECT_EQ(settings.ConvOutPath, QStringLiteral("/srv/converted/"));
}

using AboutBox = GuiTest;

// The product text carries VX_VERSION, and OpenSite goes through the recording desktop with the
// vendor site's address.
TEST_F(AboutBox, ShowsTheBuildsVersionAndLinksToTheSite) {
  auto d = std::make_unique<TRecordingDesktop>();
  TRecordingDesktop* desktop = d.get();
  win->SetDesktop(std::move(d));
  vx::gui::TAboutWin* about = win->AboutWin();
  EXPECT_EQ(about->ProductText(), QStringLiteral("Vexlo Vidod Idaduvuvo " VX_VERSION));
  EXPECT_EQ(about->windowTitle(), QStringLiteral("About"));
  about->OpenSite();
  EXPECT_EQ(desktop->Calls, QStringList{QStringLiteral("open ") + QString::fromLatin1(vx::app::CVendorSite)});
}
