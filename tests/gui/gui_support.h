// Shared set-up of the desktop program's tests: a main window over the default settings and
// the English texts, dialogs answered by the test, waiting on the Qt event loop (which also
// serves the library's main-thread queue).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

#include "converter_win.h"
#include "desktop.h"
#include "language.h"
#include "settings.h"
#include "test_support.h"
#include "user_dialogs.h"

namespace vx_test {

inline const QString CVideoFile = QStringLiteral(VX_MEDIA "/conv_a.mp4");
inline const QString CLongFile = QStringLiteral(VX_MEDIA "/conv_long.mp4");
inline const QString CWavFile = QStringLiteral(VX_MEDIA "/conv_d.wav");

// What the window asked and told, and the answers it gets.
class TAnswers : public vx::gui::TUserDialogs {
 public:
  bool AskYesNo(const QString& text) override {
    Asked << text;
    return Yes;
  }
  void Tell(const QString& text, vx::gui::TTellKind) override { Told << text; }
  void TellWithDetails(const QString& text, const QString& details, vx::gui::TTellKind) override {
    Told << text;
    Details << details;
  }
  QStringList ChooseFiles(const QString&) override { return Files; }
  QString AskText(const QString& text, const QString&) override {
    Asked << text;
    return Text;
  }
  QString ChooseOpenFile(const QString&) override { return OpenFile; }
  QString ChooseSaveFile(const QString&, const QString&) override { return SaveFile; }
  QString ChooseFolder(const QString& title, const QString&) override {
    FolderTitles << title;
    return Folder;
  }

  QStringList Asked, Told, FolderTitles, Details;
  bool Yes = true;
  QStringList Files;
  QString Folder;
  QString Text, OpenFile, SaveFile;  // the answers of AskText, ChooseOpenFile, ChooseSaveFile
};

// Records what the window asks of the desktop.
class TRecordingDesktop : public vx::gui::TDesktop {
 public:
  void OpenUrl(const QUrl& url) override { Calls << QStringLiteral("open ") + url.toString(); }
  void ShowInFolder(const QString& file) override { Calls << QStringLiteral("show ") + file; }
  void Notify(const QString& title, const QString& body, const QString&, std::function<void()>) override {
    Calls << QStringLiteral("notify ") + title + QStringLiteral(": ") + body;
  }
  QStringList Calls;
};

// Waits, serving the event loop, until the condition holds; false after the hang guard.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_s = 60) {
  return QTest::qWaitFor(done, timeout_s * 1000);
}

// The home (and the data folder in it), the settings file, the task list and the instance
// lock of a test are its own (ctest runs tests side by side).
inline void OwnConfigAndRuntime(const TempDir& dir) {
  for (const char* sub : {"/config", "/runtime", "/data", "/home"})
    QDir().mkpath(QString::fromStdString(dir.path() + sub));
  qputenv("HOME", QByteArray::fromStdString(dir.path() + "/home"));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path() + "/config"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path() + "/data"));
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path() + "/runtime"));
  QFile::setPermissions(QString::fromStdString(dir.path() + "/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OwnConfigAndRuntime(dir);
    out = QString::fromStdString(dir.path()) + QStringLiteral("/out/");
    settings.ConvOutPath = out;
    ASSERT_TRUE(language.ReadLanguage(QStringLiteral(VX_SOURCE_DIR "/language/eng.ini")));
    Open();
  }
  void TearDown() override { win.reset(); }

  // A main window as the program makes it, with the test's answers.
  void Open() {
    win = std::make_unique<vx::gui::TConverterWin>(settings, language);
    auto a = std::make_unique<TAnswers>();
    answers = a.get();
    win->SetDialogs(std::move(a));
  }

  // Adds the files and waits until their rows are there.
  bool Add(const QStringList& files) {
    bool done = false;
    auto c = QObject::connect(win.get(), &vx::gui::TConverterWin::filesAdded, [&] { done = true; });
    win->AddFilesToConvert(files, false);
    const bool ok = WaitUntil([&] { return done; });
    QObject::disconnect(c);
    return ok;
  }
  int Status(int record) const { return win->Scheduler().Record(record).t_Status; }
  int RowCount() const { return static_cast<int>(win->Scheduler().Rows().size()); }
  bool WaitIdle() {
    return WaitUntil([this] { return win->Scheduler().Idle(); }, 100);
  }

  TempDir dir;
  QString out;
  vx::app::TSettings settings;
  vx::app::TLanguage language;
  std::unique_ptr<vx::gui::TConverterWin> win;
  TAnswers* answers = nullptr;
};

}  // namespace vx_test
