// The settings of a row in their dialog, offscreen: opened from the row menu and by a double
// click, parts marked on the timeline with the picture under the cursor, the crop drawn over
// the picture, the turn, the tracks, the name; saved into the row, its column and its list.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include "file_settings_win.h"
#include "gui_support.h"
#include "row_actions.h"
#include "task_list_model.h"
#include "task_store.h"

using namespace vx_test;
using vx::app::TCropMode;
using vx::app::TFileSettings;
using vx::gui::TFileSettingsWin;
using vx::gui::TTaskListModel;

namespace {

const QString CTracksFile = QStringLiteral(VX_MEDIA "/desc_tracks.mkv");

class FileSettingsDialog : public GuiTest {
 protected:
  template <class W>
  W* Child(TFileSettingsWin* dlg, const char* name) {
    W* w = dlg->findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(TFileSettingsWin* dlg, const char* name) {
    if (auto* b = Child<QPushButton>(dlg, name)) QTest::mouseClick(b, Qt::LeftButton);
  }
  TFileSettingsWin* OpenFromMenu(int row) {
    std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(row));
    QAction* edit = menu->findChild<QAction*>(QStringLiteral("rowEditSettings"));
    EXPECT_NE(edit, nullptr);
    if (!edit) return nullptr;
    EXPECT_TRUE(edit->isEnabled());
    edit->trigger();
    return win->FileSettingsWin();
  }
};

TEST_F(FileSettingsDialog, PartsTurnTracksAndNameReachTheRow) {
  ASSERT_TRUE(Add({CTracksFile, CVideoFile}));
  win->View()->selectRow(0);
  TFileSettingsWin* dlg = OpenFromMenu(0);
  ASSERT_NE(dlg, nullptr);
  // The picture under the cursor comes from the dialog's worker.
  ASSERT_TRUE(WaitUntil([dlg] { return dlg->PicturesShown() == 1; }));
  ASSERT_FALSE(dlg->Picture().isNull());
  const QImage at_start = dlg->Picture();
  EXPECT_EQ(at_start.size(), QSize(640, 360));

  // Mark 0.5 s - 1.2 s and add it; then a part from 1.5 s to the end.
  dlg->SeekTo(500000);
  ASSERT_TRUE(WaitUntil([dlg] { return dlg->PicturesShown() == 2; }));
  EXPECT_NE(dlg->Picture(), at_start) << "the picture follows the cursor";
  Click(dlg, "fsSetStart");
  dlg->SeekTo(1200000);
  Click(dlg, "fsSetEnd");
  Click(dlg, "fsAddPart");
  dlg->SeekTo(1500000);
  Click(dlg, "fsSetStart");
  Click(dlg, "fsAddPart");
  EXPECT_EQ(Child<QListWidget>(dlg, "fsParts")->count(), 2);

  // Margins draw the crop over the picture; a right turn shows it turned.
  Child<QSpinBox>(dlg, "fsTop")->setValue(40);
  Child<QSpinBox>(dlg, "fsBottom")->setValue(40);
  EXPECT_TRUE(Child<QRadioButton>(dlg, "fsCropManual")->isChecked());
  EXPECT_NE(dlg->Picture().pixel(320, 10), dlg->Picture().pixel(320, 100)) << "the outside darkened";
  Click(dlg, "fsTurnRight");
  EXPECT_EQ(dlg->Picture().size(), QSize(360, 640));
  QTest::mouseClick(Child<QCheckBox>(dlg, "fsFlipV"), Qt::LeftButton);

  // The second sound track only, the default; a bad name pattern keeps Save off.
  QListWidget* tracks = Child<QListWidget>(dlg, "fsTracks");
  ASSERT_EQ(tracks->count(), 2);
  tracks->item(0)->setCheckState(Qt::Unchecked);
  Child<QComboBox>(dlg, "fsDefaultTrack")->setCurrentIndex(1);
  QLineEdit* name = Child<QLineEdit>(dlg, "fsName");
  QTest::keyClicks(name, QStringLiteral("{name}/x"));
  QPushButton* ok = Child<QPushButton>(dlg, "fsOk");
  EXPECT_FALSE(ok->isEnabled());
  name->clear();
  QTest::keyClicks(name, QStringLiteral("{name}-{height}p"));
  EXPECT_TRUE(ok->isEnabled());

  // Saved as a preset of one's own: the preset chosen, with the tracks kept by language.
  QSignalSpy preset(win.get(), &vx::gui::TConverterWin::saveAsPresetRequested);
  answers->Text = QStringLiteral("Commentary kept");
  Click(dlg, "fsSaveAsPreset");
  EXPECT_EQ(preset.count(), 1);
  const int number = win->Catalogue().UserPresetNumber(QStringLiteral("Commentary kept"));
  ASSERT_GT(number, 32);
  EXPECT_EQ(win->Catalogue().Preset(number).t_User.Tracks, vx::app::TUserTracks::Languages);
  EXPECT_EQ(win->Catalogue().Preset(number).t_User.TrackLanguages, QStringList{QStringLiteral("fra")});

  QTest::mouseClick(ok, Qt::LeftButton);
  const TFileSettings& s = win->Scheduler().RecordOfRow(0).t_Settings;
  EXPECT_EQ(s.Trim, (std::vector<vx::app::TTrimPart>{{500000, 1200000}, {1500000, -1}}));
  EXPECT_EQ(s.CropMode, TCropMode::Manual);
  EXPECT_TRUE(s.Crop == (vx::app::TCropRect{640, 280, 0, 40}));
  EXPECT_EQ(s.Rotate, 90);
  EXPECT_TRUE(s.FlipV);
  EXPECT_EQ(s.AudioTracks, std::vector<int32_t>{1});
  EXPECT_EQ(s.DefaultAudio, 1);
  EXPECT_EQ(s.NamePattern, QStringLiteral("{name}-{height}p"));
  EXPECT_TRUE(win->Scheduler().RecordOfRow(1).t_Settings.IsDefault()) << "only the selected row";

  // The column says it in the language's words, and the saved list keeps it.
  const QString summary = win->Model()->index(0, TTaskListModel::ColSettings).data().toString();
  EXPECT_TRUE(summary.contains(language.Texts.FsSumTrimParts.arg(2), Qt::CaseInsensitive)) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("90°"))) << summary.toStdString();
  const QString list = QString::fromStdString(dir.file("list.json"));
  ASSERT_TRUE(vx::app::SaveTasks(win->Scheduler(), list));
  vx::app::TConvertScheduler restored(win->Catalogue(), language.Texts);
  ASSERT_EQ(vx::app::LoadTasks(restored, list), vx::app::TLoadTasks::Loaded);
  EXPECT_TRUE(restored.RecordOfRow(0).t_Settings == s);
}

TEST_F(FileSettingsDialog, DoubleClickOpensItAndCancelChangesNothing) {
  ASSERT_TRUE(Add({CVideoFile}));
  emit win->View()->doubleClicked(win->Model()->index(0, TTaskListModel::ColFileName));
  TFileSettingsWin* dlg = win->FileSettingsWin();
  ASSERT_NE(dlg, nullptr);
  Click(dlg, "fsTurnLeft");
  Click(dlg, "fsCancel");
  EXPECT_TRUE(win->Scheduler().RecordOfRow(0).t_Settings.IsDefault());
  // "Detect" on a picture without bars keeps it whole.
  emit win->View()->doubleClicked(win->Model()->index(0, TTaskListModel::ColFileName));
  dlg = win->FileSettingsWin();
  ASSERT_NE(dlg, nullptr);
  Click(dlg, "fsDetect");
  ASSERT_TRUE(WaitUntil([dlg] { return dlg->Detections() == 1; }));
  EXPECT_EQ(dlg->Settings().CropMode, TCropMode::None);
  Click(dlg, "fsOk");
  EXPECT_TRUE(win->Scheduler().RecordOfRow(0).t_Settings.IsDefault());
}

}  // namespace
