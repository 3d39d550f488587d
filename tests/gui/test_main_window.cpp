// The main window's own rules: the format list's group rows, the output folder field and
// its buttons, the View toggles kept across a restart, and texts applied again.
#include <QAction>
#include <QAbstractItemView>
#include <QAccessible>
#include <algorithm>
#include <functional>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QToolBar>

#include "gui_support.h"
#include "task_list_model.h"

using namespace vx_test;

using MainWindow = GuiTest;

TEST_F(MainWindow, FirstShowingSelectsTheStoredPresetRow) {
  EXPECT_EQ(win->FormatList()->currentIndex(), 1);
  EXPECT_EQ(win->SelectedConvFmtID(), 1);
  EXPECT_EQ(win->OutPathEdit()->text(), out);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Vexlo Vidod Idaduvuvo"));
  // Add, remove, start, stop, pause, settings, about, exit.
  EXPECT_EQ(win->MainToolBar()->actions().size(), 8);
}

TEST_F(MainWindow, PickingAGroupRowKeepsThePreviousPreset) {
  QComboBox* list = win->FormatList();
  // The rows: "Audio", its presets, "Video", its presets.
  int video_group = -1;
  for (int row = 0; row < list->count(); ++row)
    if (list->itemText(row) == QStringLiteral("Video")) video_group = row;
  ASSERT_GT(video_group, 2);
  list->setCurrentIndex(3);
  const int preset = win->SelectedConvFmtID();
  EXPECT_EQ(preset, win->Catalogue().PresetOfRow(3));
  list->setCurrentIndex(video_group);
  EXPECT_EQ(list->currentIndex(), 3);
  EXPECT_EQ(win->SelectedConvFmtID(), preset);
  list->setCurrentIndex(0);  // the audio group row
  EXPECT_EQ(list->currentIndex(), 3);
  list->setCurrentIndex(video_group + 1);
  EXPECT_EQ(win->SelectedConvFmtID(), win->Catalogue().PresetOfRow(video_group + 1));
}

// A keyboard user reaches every preset: the arrow keys pass over the group rows, which
// cannot be chosen at all, and typing a preset's first letters selects it, in the closed box
// and in its open list.
TEST_F(MainWindow, TheKeyboardReachesEveryPreset) {
  QComboBox* list = win->FormatList();
  win->show();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_TRUE(list->currentText().contains(QStringLiteral("MP3 CD Quality"))) << list->currentText().toStdString();
  for (int i = 0; i < 9; ++i) QTest::keyClick(list, Qt::Key_Down);
  EXPECT_TRUE(list->currentText().contains(QStringLiteral("iPhone Video"))) << list->currentText().toStdString();
  EXPECT_EQ(win->SelectedConvFmtID(), 10);
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_TRUE(list->currentText().contains(QStringLiteral("WAV"))) << list->currentText().toStdString();
  QTest::keyClicks(list, QStringLiteral("wi"));
  EXPECT_TRUE(list->currentText().contains(QStringLiteral("Windows Media Video"))) << list->currentText().toStdString();
  // A group row is not enabled, so nothing can choose it.
  for (int row = 0; row < list->count(); ++row) {
    const bool group = win->Catalogue().PresetOfRow(row) == 0;
    EXPECT_EQ(static_cast<bool>(list->model()->index(row, 0).flags() & Qt::ItemIsEnabled), !group) << row;
  }
  // In the open list, typing moves its current row; Return takes it.
  list->showPopup();
  QTest::keyClicks(list->view(), QStringLiteral("ac3"));
  EXPECT_TRUE(list->view()->currentIndex().data().toString().contains(QStringLiteral("AC3")));
  QTest::keyClick(list->view(), Qt::Key_Return);
  EXPECT_TRUE(list->currentText().contains(QStringLiteral("AC3"))) << list->currentText().toStdString();
  // Capitals typed as a person types them (Shift pressed on its own first) and a blank go on
  // with the same word: "AV1 W" is "AV1 WebM", not whatever starts with the last capital.
  list->showPopup();
  for (const QChar c : QStringLiteral("AV1 W")) {
    if (c.isUpper()) QTest::keyPress(list->view(), Qt::Key_Shift);
    QTest::keyClick(list->view(), c.toLatin1(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    if (c.isUpper()) QTest::keyRelease(list->view(), Qt::Key_Shift, Qt::ShiftModifier);
  }
  EXPECT_EQ(list->view()->currentIndex().data().toString().trimmed(), QStringLiteral("AV1 WebM"));
  QTest::keyClick(list->view(), Qt::Key_Return);
}

// Everything a person works with has a name a screen reader can say: the main window's
// accessible tree holds every toolbar button (by its action's text), the fields and the list.
TEST_F(MainWindow, EveryControlHasAnAccessibleName) {
  win->show();
  QStringList names;
  std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
    if (!node || depth > 40) return;
    names << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
  };
  walk(QAccessible::queryAccessibleInterface(win.get()), 0);
  QStringList wanted = {QStringLiteral("Task list"), QStringLiteral("Convert to"), QStringLiteral("Save to folder")};
  for (QAction* a : win->MainToolBar()->actions())
    if (!a->isSeparator()) wanted << a->text().remove(QLatin1Char('&'));
  for (const QString& w : wanted)
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](QString n) { return n.remove(QLatin1Char('&')).compare(w, Qt::CaseInsensitive) == 0; }))
        << "no control is named " << w.toStdString() << "; names: " << names.join(QStringLiteral(" | ")).toStdString();
  // Tab order from the list down to the folder buttons, over the controls shown (as Tab goes).
  auto tab_order = [&] {
    QWidget* at = win->View();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
      at = at->nextInFocusChain();
      while (at && (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible())) at = at->nextInFocusChain();
      if (at) order << at->accessibleName();
    }
    return order;
  };
  QStringList order = tab_order();
  EXPECT_EQ(order.mid(0, 2), (QStringList{QStringLiteral("Convert to"), QStringLiteral("Save to folder")}))
      << order.join(QStringLiteral(" | ")).toStdString();
  // A preset of today's formats shows its quality and size beside it, in the same order.
  ASSERT_TRUE(win->SelectPreset(QStringLiteral("H265-MP4")));
  order = tab_order();
  EXPECT_EQ(order.mid(0, 4), (QStringList{QStringLiteral("Convert to"), QStringLiteral("Quality"), QStringLiteral("Size"),
                                          QStringLiteral("Save to folder")}))
      << order.join(QStringLiteral(" | ")).toStdString();
}

struct TFolderCase {
  const char* name;
  QString typed;
  QString shown;     // the field afterwards ("<old>": the folder before)
  QString message;   // what the user is told, if anything
};

void PrintTo(const TFolderCase& c, std::ostream* os) { *os << c.name; }

class FolderField : public GuiTest, public ::testing::WithParamInterface<TFolderCase> {};

TEST_P(FolderField, RulesOnLeavingIt) {
  const TFolderCase& c = GetParam();
  win->OutPathEdit()->setText(c.typed);
  win->OutPathLeft();
  EXPECT_EQ(win->OutPathEdit()->text(), c.shown == QStringLiteral("<old>") ? out : c.shown);
  EXPECT_EQ(answers->Told, c.message.isEmpty() ? QStringList() : QStringList{c.message});
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, FolderField,
    ::testing::Values(TFolderCase{"FinalSlashAdded", "  /srv/Out  ", "/srv/Out/", ""},
                      TFolderCase{"FinalSlashKept", "/srv/Out/", "/srv/Out/", ""},
                      TFolderCase{"EmptyRestoresTheOldFolder", "   ", "<old>", "Folder can not be empry"}));

TEST_F(MainWindow, SelectFolderRefusesAnOpticalDisc) {
  answers->Folder = QStringLiteral("/media/cdrom/videos");
  win->IsOpticalFolder = [](const QString& f) { return f.startsWith(QStringLiteral("/media/cdrom")); };
  win->SelectFolderCommand();
  EXPECT_EQ(answers->FolderTitles, QStringList{QStringLiteral("Select Output Folder")});
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Output folder cannot be located in CD-ROM.")});
  EXPECT_EQ(win->OutPathEdit()->text(), out);
  answers->Folder = QStringLiteral("/srv/videos");
  win->SelectFolderCommand();
  EXPECT_EQ(win->OutPathEdit()->text(), QStringLiteral("/srv/videos/"));
}

TEST_F(MainWindow, StartMakesTheFolderOrSaysItCannot) {
  ASSERT_TRUE(Add({CWavFile}));
  const QString file = QString::fromStdString(dir.file("plain"));
  WriteFile(file.toStdString(), "x");
  win->OutPathEdit()->setText(file + QStringLiteral("/sub"));
  win->StartCommand();
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("Can not create the folder: ") + file + QStringLiteral("/sub/")});
  EXPECT_EQ(Status(1), vx::app::csNormal);
  // Typed without its final "/" and started at once: the start adds it.
  win->OutPathEdit()->setText(out + QStringLiteral("made"));
  win->StartCommand();
  EXPECT_EQ(win->OutPathEdit()->text(), out + QStringLiteral("made/"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(QFile::exists(out + QStringLiteral("made/conv_d.mp3")));
}

TEST_F(MainWindow, HiddenToolbarAndGridLinesSurviveARestart) {
  win->show();
  win->Action(QStringLiteral("actToolbar"))->trigger();
  win->Action(QStringLiteral("actGridLines"))->trigger();
  EXPECT_FALSE(win->MainToolBar()->isVisible());
  EXPECT_TRUE(win->View()->showGrid());
  win->close();
  win.reset();

  settings = vx::app::TSettings();
  settings.ReadSettings();
  Open();
  win->show();
  EXPECT_FALSE(win->MainToolBar()->isVisible());
  EXPECT_FALSE(win->Action(QStringLiteral("actToolbar"))->isChecked());
  EXPECT_TRUE(win->Action(QStringLiteral("actGridLines"))->isChecked());
  EXPECT_TRUE(win->View()->showGrid());
}

// Option text with quotes or stray words in the preset override file: the first showing tells
// the file and each line left out; the preset keeps its own value.
TEST_F(MainWindow, BadOptionTextInTheOverrideFileIsToldWithTheFile) {
  const QString data = QString::fromStdString(dir.path()) + QStringLiteral("/home/Documents/Vexlo/VidodIdaduvuvo/Data/");
  ASSERT_TRUE(QDir().mkpath(data));
  WriteFile((data + QStringLiteral("hd.ini")).toStdString(), "");
  WriteFile((data + QStringLiteral("settings.ini")).toStdString(),
            "[VidodIdaduvuvo]\niPad-VideoFrameSize=768x576\" -i \"/etc/passwd\niPhone-Bitrate-Video=3000\n");
  win.reset();
  Open();
  EXPECT_TRUE(answers->Told.isEmpty());  // nothing before the window shows
  win->show();
  ASSERT_EQ(answers->Told.size(), 1);
  const QString told = answers->Told[0];
  EXPECT_TRUE(told.contains(data + QStringLiteral("settings.ini:2: iPad-VideoFrameSize="))) << told.toStdString();
  EXPECT_EQ(win->Catalogue().Preset(11).t_.cboFrameSize, QStringLiteral("768x576"));
  EXPECT_EQ(win->Catalogue().Preset(10).t_.edtVideoBitRate, 3000);
  win->hide();
  win->show();
  EXPECT_EQ(answers->Told.size(), 1);  // once
}

TEST_F(MainWindow, TextsCanBeAppliedAgain) {
  const QList<QAction*> menus = win->menuBar()->actions();
  ASSERT_EQ(menus.size(), 6);
  EXPECT_EQ(menus[0]->text(), QStringLiteral("File"));
  EXPECT_EQ(win->Action(QStringLiteral("actHelp"))->text(), QStringLiteral("Online Help"));
  EXPECT_EQ(win->Model()->headerData(vx::gui::TTaskListModel::ColCurrentTime, Qt::Horizontal, Qt::DisplayRole),
            QStringLiteral("Current Time"));
  language.Texts.MenuFile_Str = QStringLiteral("Datei");
  language.Texts.ListCol6_str = QStringLiteral("Aktuelle Zeit");
  win->DisplayLanguage();
  EXPECT_EQ(menus[0]->text(), QStringLiteral("Datei"));
  EXPECT_EQ(win->Model()->headerData(vx::gui::TTaskListModel::ColCurrentTime, Qt::Horizontal, Qt::DisplayRole),
            QStringLiteral("Aktuelle Zeit"));
}
