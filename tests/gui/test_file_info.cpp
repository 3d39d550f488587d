// The file-information window of a row: the description by section (General, each stream,
// Chapters, Tags), the library's text one tab away, Copy, the texts of the language file, and
// a row whose file was not read yet (restored from the saved list) or cannot be read.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "gui_support.h"
#include "media_info_view.h"
#include "row_actions.h"
#include "task_store.h"
#include "thumbnailer.h"

using namespace vx_test;
using vx::gui::TFileInfoWin;

namespace {

const QString CTracksFile = QStringLiteral(VX_MEDIA "/desc_tracks.mkv");
const QString CRotatedFile = QStringLiteral(VX_MEDIA "/desc_rotated.mp4");
const QString CHlgFile = QStringLiteral(VX_MEDIA "/desc_hlg.mkv");

class FileInfo : public GuiTest {
 protected:
  void TearDown() override {
    delete info.data();
    GuiTest::TearDown();
  }
  // Opens the window of a row through its context menu.
  TFileInfoWin* OpenInfo(int row) {
    delete info.data();
    std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(row));
    QAction* action = menu->findChild<QAction*>(QStringLiteral("rowFileInfo"));
    EXPECT_NE(action, nullptr);
    if (!action) return nullptr;
    action->trigger();
    info = win->findChild<TFileInfoWin*>(QStringLiteral("FileInfoWin"));
    return info.data();
  }
  QStringList SectionTitles() const {
    QStringList titles;
    for (int i = 0; i < info->Tree()->topLevelItemCount(); ++i) titles << info->Tree()->topLevelItem(i)->text(0);
    return titles;
  }
  // The value of a named row of a section, as the tree shows it; null when there is none.
  QString Value(const QString& section, const QString& name) const {
    for (int i = 0; i < info->Tree()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* s = info->Tree()->topLevelItem(i);
      if (s->text(0) != section) continue;
      for (int j = 0; j < s->childCount(); ++j)
        if (s->child(j)->text(0) == name) return s->child(j)->text(1);
    }
    return QString();
  }
  QPointer<TFileInfoWin> info;
};

TEST_F(FileInfo, TheWindowShowsEachStreamChaptersAndTagsAndCopiesWhatItShows) {
  ASSERT_TRUE(Add({CTracksFile}));
  ASSERT_NE(OpenInfo(0), nullptr);
  EXPECT_TRUE(info->isVisible());
  EXPECT_FALSE(info->Note()->isVisible());
  EXPECT_EQ(SectionTitles(), (QStringList{"General", "Stream #0: Video", "Stream #1: Audio", "Stream #2: Audio",
                                          "Stream #3: Subtitle", "Chapters", "Tags"}));
  // Every section is open: nothing is hidden behind a click.
  for (int i = 0; i < info->Tree()->topLevelItemCount(); ++i) EXPECT_TRUE(info->Tree()->topLevelItem(i)->isExpanded());
  EXPECT_EQ(Value("General", "File"), CTracksFile);
  EXPECT_EQ(Value("General", "Format"), QStringLiteral("matroska,webm (Matroska / WebM)"));
  EXPECT_TRUE(Value("General", "Duration").startsWith(QStringLiteral("00:00:02."))) << Value("General", "Duration").toStdString();
  EXPECT_EQ(Value("Stream #0: Video", "Resolution"), QStringLiteral("640 \u00d7 360"));
  EXPECT_EQ(Value("Stream #0: Video", "Display aspect ratio"), QStringLiteral("16:9"));
  EXPECT_EQ(Value("Stream #0: Video", "Frame rate"), QStringLiteral("25 fps"));
  EXPECT_EQ(Value("Stream #1: Audio", "Language"), QStringLiteral("eng"));
  EXPECT_EQ(Value("Stream #1: Audio", "Channel layout"), QStringLiteral("stereo"));
  EXPECT_EQ(Value("Stream #1: Audio", "Default"), QStringLiteral("Yes"));
  EXPECT_EQ(Value("Stream #2: Audio", "Language"), QStringLiteral("fra"));
  EXPECT_EQ(Value("Stream #2: Audio", "Title"), QStringLiteral("Commentary"));
  EXPECT_EQ(Value("Stream #2: Audio", "Default"), QStringLiteral("No"));
  EXPECT_EQ(Value("Stream #3: Subtitle", "Forced"), QStringLiteral("Yes"));
  EXPECT_EQ(Value("Chapters", "Arrival"), QStringLiteral("00:00:00.000 \u2013 00:00:01.000"));
  EXPECT_EQ(Value("Chapters", "Beach"), QStringLiteral("00:00:01.000 \u2013 00:00:02.000"));
  EXPECT_EQ(Value("Tags", "title"), QStringLiteral("Holiday at the sea"));

  // Copy takes what the tab in front shows: the sections as text ...
  ASSERT_EQ(info->Tabs()->currentWidget(), info->Tree());
  QApplication::clipboard()->clear();
  info->CopyButton()->click();
  const QString details = QApplication::clipboard()->text();
  EXPECT_EQ(details, info->Text());
  for (const char* line : {"General\n", "Stream #2: Audio\n", "  Language: fra\n", "  Title: Commentary\n",
                           "Chapters\n", "  Arrival: 00:00:00.000", "  title: Holiday at the sea\n"})
    EXPECT_TRUE(details.contains(QLatin1String(line))) << line << "\n" << details.toStdString();
  // ... or the library's description text, one click away.
  EXPECT_EQ(info->Tabs()->tabText(1), QStringLiteral("Raw Text"));
  info->Tabs()->setCurrentIndex(1);
  const QString raw = info->RawView()->toPlainText();
  EXPECT_TRUE(raw.startsWith(QStringLiteral("File Name: ") + CTracksFile + QStringLiteral("\nFormat Name: matroska,webm\n")))
      << raw.toStdString();
  EXPECT_TRUE(raw.contains(QStringLiteral("Stream #1(eng)"))) << raw.toStdString();
  EXPECT_TRUE(raw.contains(QStringLiteral("Stream #2(fra)"))) << raw.toStdString();
  info->CopyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), raw);
}

// Values of the other fixtures that only some files have, by the names the window gives them.
TEST_F(FileInfo, RotationDepthAndColoursAreShownByName) {
  ASSERT_TRUE(Add({CRotatedFile, CHlgFile}));
  struct {
    int row;
    const char* section;
    const char* name;
    QString value;
  } cases[] = {
      {0, "Stream #0: Video", "Rotation", QStringLiteral("90\u00b0")},
      {0, "Stream #0: Video", "Resolution", QStringLiteral("320 \u00d7 240")},
      {1, "Stream #0: Video", "Codec", QStringLiteral("hevc (H.265 / HEVC (High Efficiency Video Coding))")},
      {1, "Stream #0: Video", "Profile", QStringLiteral("Main 10")},
      {1, "Stream #0: Video", "Bit depth", QStringLiteral("10 bits")},
      {1, "Stream #0: Video", "Colour primaries", QStringLiteral("bt2020")},
      {1, "Stream #0: Video", "Transfer characteristics", QStringLiteral("arib-std-b67")},
      {1, "Stream #0: Video", "Matrix coefficients", QStringLiteral("bt2020nc")},
      {1, "Stream #0: Video", "Field order", QStringLiteral("progressive")},
  };
  for (const auto& c : cases) {
    ASSERT_NE(OpenInfo(c.row), nullptr);
    EXPECT_EQ(Value(QLatin1String(c.section), QLatin1String(c.name)), c.value) << c.row << " " << c.name;
  }
  // A clip without a display matrix has no rotation to show.
  ASSERT_NE(OpenInfo(1), nullptr);
  EXPECT_TRUE(Value(QStringLiteral("Stream #0: Video"), QStringLiteral("Rotation")).isNull());
}

// The window's words come from the language file, in every language.
TEST_F(FileInfo, TheWindowSpeaksTheLanguageOfTheProgram) {
  ASSERT_TRUE(Add({CTracksFile}));
  for (const QString& file : vx::app::LanguageFiles(QStringLiteral(VX_SOURCE_DIR "/language"))) {
    ASSERT_TRUE(language.ReadLanguage(QStringLiteral(VX_SOURCE_DIR "/language/") + file));
    const vx::app::TLanguageTexts& t = language.Texts;
    ASSERT_NE(OpenInfo(0), nullptr);
    EXPECT_TRUE(info->windowTitle().startsWith(t.RowFileInfo)) << file.toStdString();
    EXPECT_EQ(info->Tabs()->tabText(0), t.InfoDetails) << file.toStdString();
    EXPECT_EQ(info->Tabs()->tabText(1), t.InfoRawText) << file.toStdString();
    EXPECT_EQ(info->CopyButton()->text(), t.CopyButton) << file.toStdString();
    EXPECT_EQ(SectionTitles(),
              (QStringList{t.InfoGeneral, t.InfoStream.arg(0).arg(t.InfoVideo), t.InfoStream.arg(1).arg(t.InfoAudio),
                           t.InfoStream.arg(2).arg(t.InfoAudio), t.InfoStream.arg(3).arg(t.InfoSubtitle),
                           t.InfoChapters, t.InfoTags}))
        << file.toStdString();
    EXPECT_EQ(Value(t.InfoStream.arg(2).arg(t.InfoAudio), t.InfoLanguage), QStringLiteral("fra")) << file.toStdString();
    EXPECT_EQ(Value(t.InfoStream.arg(1).arg(t.InfoAudio), t.InfoDefault), t.InfoYes) << file.toStdString();
  }
}

// A row restored from the saved list has not been read: its window says so and fills in when
// the file has been read. A row whose file is gone says it cannot be read.
TEST_F(FileInfo, ARowNotReadYetFillsInAndAGoneFileSaysSo) {
  win.reset();
  QJsonArray rows{QJsonObject{{"source", CTracksFile}, {"state", "normal"}},
                  QJsonObject{{"source", QString::fromStdString(dir.file("gone.mkv"))}, {"state", "normal"}}};
  QDir().mkpath(QFileInfo(vx::app::TasksFilePath()).absolutePath());
  WriteFile(vx::app::TasksFilePath().toStdString(),
            QJsonDocument(QJsonObject{{"kind", "vexlo-vidod-tasks"}, {"version", 1}, {"rows", rows}}).toJson().toStdString());
  Open();
  ASSERT_EQ(RowCount(), 2);
  ASSERT_EQ(win->Thumbnails().Look(1), nullptr);
  ASSERT_NE(OpenInfo(0), nullptr);
  EXPECT_EQ(info->Note()->text(), QStringLiteral("Reading the file ..."));
  EXPECT_EQ(SectionTitles(), QStringList{"General"});
  EXPECT_EQ(Value("General", "File"), CTracksFile);
  ASSERT_TRUE(WaitUntil([&] { return info && info->Tree()->topLevelItemCount() > 1; }));
  EXPECT_FALSE(info->Note()->isVisible());
  EXPECT_EQ(Value("Stream #1: Audio", "Language"), QStringLiteral("eng"));
  EXPECT_TRUE(info->RawView()->toPlainText().startsWith(QStringLiteral("File Name: ")));

  ASSERT_NE(OpenInfo(1), nullptr);
  EXPECT_EQ(info->Note()->text(), QStringLiteral("The file could not be read."));
  EXPECT_EQ(SectionTitles(), QStringList{"General"});
  EXPECT_EQ(info->RawView()->toPlainText(), QString::fromStdString(dir.file("gone.mkv")));
}

}  // namespace
