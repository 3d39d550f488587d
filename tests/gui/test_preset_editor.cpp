// The preset editor offscreen: built-in presets read-only and duplicated to change, values
// refused with their reason, a target size with its ready choices, rename, export, import
// (a bad file named with its line), delete, and "Save as preset" from the per-file settings;
// the "Convert to" list follows each change.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "gui_support.h"
#include "preset_editor.h"
#include "user_presets.h"

namespace {

using vx::app::TUserPreset;

// Fixture: each test starts with the main window's editor loaded on built-in preset 17, so
// Duplicate copies that preset and a fresh test never starts with a user preset selected.
class PresetEditor : public vx_test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    editor = win->PresetEditor();
    editor->Load(17);
  }
  // The rows of "Convert to", as shown.
  QStringList FormatRows() const {
    QStringList rows;
    // Each row's text is trimmed so that the checks below can compare rows with bare preset names
    // and the "My presets" heading, whatever padding the list puts around them.
    for (int i = 0; i < win->FormatList()->count(); ++i) rows << win->FormatList()->itemText(i).trimmed();
    return rows;
  }
  // Selects by item data, not by shown text; when no item holds the data, the failure is recorded
  // with the value printed, and the ASSERT returns only from this helper.
  static void Choose(QComboBox* box, const QVariant& data) {
    const int at = box->findData(data);
    ASSERT_GE(at, 0) << data.toString().toStdString();
    box->setCurrentIndex(at);
  }
  // User presets live here as .vxpreset files; the first test counts them to see that Duplicate
  // wrote exactly one.
  QString PresetFolder() const { return vx::app::DataDir() + QStringLiteral("Presets/"); }
  vx::gui::TPresetEditor* editor = nullptr;
};

TEST_F(PresetEditor, ABuiltInPresetIsReadOnlyAndADuplicateIsOneOfYourOwnInConvertTo) {
  EXPECT_FALSE(editor->SelectedIsUser());
  EXPECT_FALSE(editor->NameEdit()->isEnabled());
  EXPECT_FALSE(editor->SaveButton()->isEnabled());
  // A built-in selection has a disabled name field and Save button, and the heading appears only
  // once a user preset exists.
  EXPECT_FALSE(FormatRows().contains(QStringLiteral("My presets")));  // none yet
  ASSERT_TRUE(editor->Duplicate());
  EXPECT_TRUE(editor->SelectedIsUser());
  EXPECT_TRUE(editor->NameEdit()->isEnabled());
  const QString name = editor->NameEdit()->text();
  EXPECT_EQ(name, QStringLiteral("H.264 MP4 (any device) (copy)"));
  const QStringList rows = FormatRows();
  ASSERT_TRUE(rows.contains(QStringLiteral("My presets")));
  // The copy sits directly below the "My presets" heading in "Convert to".
  EXPECT_EQ(rows.indexOf(name), rows.indexOf(QStringLiteral("My presets")) + 1);
  EXPECT_TRUE(win->SelectPreset(name));
  // The first user preset gets number 33; user numbers are checked elsewhere as greater than 32.
  EXPECT_EQ(win->SelectedConvFmtID(), 33);
  EXPECT_EQ(QDir(PresetFolder()).entryList({QStringLiteral("*.vxpreset")}, QDir::Files).size(), 1);
  // A second duplicate gets a name of its own.
  ASSERT_TRUE(editor->Duplicate());
  // On a clash, another " (copy)" is appended to the whole name rather than a counter.
  EXPECT_EQ(editor->NameEdit()->text(), QStringLiteral("H.264 MP4 (any device) (copy) (copy)"));
  // Each user preset adds one catalogue entry: two duplicates give 34, one saved preset gives 33
  // in the last test.
  EXPECT_EQ(win->Catalogue().ConvertFmtInfo.size(), 34u);
}

TEST_F(PresetEditor, InvalidValuesAreRefusedWithTheReasonAndATargetSizeHasItsReadyChoices) {
  ASSERT_TRUE(editor->Duplicate());
  Choose(editor->ContainerList(), QStringLiteral("webm"));
  // The copied codecs cannot go into webm, so the reason shows in the problem label, Save is
  // disabled, and calling Save anyway tells the same reason through answers->Told.
  EXPECT_TRUE(editor->ProblemLabel()->text().contains(QStringLiteral("cannot go into webm")))
      << editor->ProblemLabel()->text().toStdString();
  EXPECT_FALSE(editor->SaveButton()->isEnabled());
  EXPECT_FALSE(editor->Save());
  ASSERT_FALSE(answers->Told.isEmpty());
  EXPECT_TRUE(answers->Told.last().contains(QStringLiteral("cannot go into webm")));
  Choose(editor->VideoList(), static_cast<int>(vx::app::TUserVideo::VP9));
  Choose(editor->AudioList(), static_cast<int>(vx::app::TUserAudio::Opus));
  // Switching to VP9 and Opus makes the webm container valid again, which clears the label.
  EXPECT_TRUE(editor->ProblemLabel()->text().isEmpty()) << editor->ProblemLabel()->text().toStdString();
  // A target-size rate reveals the target list with its ready sizes; they are read as megabytes,
  // since choice "25" is saved as TargetMB 25.
  Choose(editor->RateList(), static_cast<int>(vx::app::TUserRate::TargetSize));
  EXPECT_FALSE(editor->TargetList()->isHidden());
  QStringList ready;
  for (int i = 0; i < editor->TargetList()->count(); ++i) ready << editor->TargetList()->itemText(i);
  EXPECT_EQ(ready, (QStringList{"8", "25", "50", "100", "700", "4700"}));
  editor->TargetList()->setEditText(QStringLiteral("lots"));
  // Unparsable text is reported as key=value, here "TargetSize=lots", and Save stays refused.
  EXPECT_TRUE(editor->ProblemLabel()->text().contains(QStringLiteral("TargetSize=lots")));
  EXPECT_FALSE(editor->Save());
  editor->TargetList()->setCurrentIndex(1);  // 25
  editor->LoudnessBox()->setChecked(true);
  editor->LoudnessEdit()->setValue(-16);
  editor->NameEdit()->setText(QStringLiteral("Mail"));
  ASSERT_TRUE(editor->Save()) << answers->Told.join('\n').toStdString();
  const int number = win->Catalogue().UserPresetNumber(QStringLiteral("Mail"));
  ASSERT_GT(number, 32);
  const TUserPreset& saved = win->Catalogue().Preset(number).t_User;
  EXPECT_EQ(saved.Container, QStringLiteral("webm"));
  EXPECT_EQ(saved.Rate, vx::app::TUserRate::TargetSize);
  EXPECT_DOUBLE_EQ(saved.TargetMB, 25);
  EXPECT_TRUE(saved.Loudness);
  EXPECT_DOUBLE_EQ(saved.LoudnessTarget, -16);
  // A name of a built-in preset is taken.
  editor->NameEdit()->setText(QStringLiteral("vp9-webm"));
  EXPECT_TRUE(editor->ProblemLabel()->text().contains(QStringLiteral("taken")));
}

TEST_F(PresetEditor, RenameExportImportAndDelete) {
  ASSERT_TRUE(editor->Duplicate());
  answers->Text = QStringLiteral("Phone clips");
  // Rename takes its new name from answers->Text; the old copy name then leaves "Convert to".
  ASSERT_TRUE(editor->Rename());
  EXPECT_EQ(editor->NameEdit()->text(), QStringLiteral("Phone clips"));
  EXPECT_TRUE(FormatRows().contains(QStringLiteral("Phone clips")));
  EXPECT_FALSE(FormatRows().contains(QStringLiteral("H.264 MP4 (any device) (copy)")));

  const QString exported = QString::fromStdString(dir.path()) + QStringLiteral("/phone.vxpreset");
  // answers->SaveFile supplies the path the export dialog would return.
  answers->SaveFile = exported;
  ASSERT_TRUE(editor->Export());
  TUserPreset back;
  std::vector<vx::app::TUserPresetProblem> problems;
  ASSERT_TRUE(vx::app::ReadUserPresetFile(exported, back, problems));
  // The exported file reads back equal to the editor's current fields.
  EXPECT_TRUE(back == editor->FieldsPreset());

  // Imported again: the same preset under a free name.
  answers->OpenFile = exported;
  ASSERT_TRUE(editor->Import());
  // Importing a clashing name adds " (2)", unlike Duplicate's " (copy)".
  EXPECT_EQ(editor->NameEdit()->text(), QStringLiteral("Phone clips (2)"));
  TUserPreset imported = editor->FieldsPreset();
  // Only the name differs after import, so it is copied over before the whole preset is compared.
  imported.Name = back.Name;
  EXPECT_TRUE(imported == back);

  // A bad file: told with its line, nothing added.
  const QString bad = QString::fromStdString(dir.path()) + QStringLiteral("/bad.vxpreset");
  vx_test::WriteFile(bad.toStdString(), "[UserPreset]\nName=Bad\nContainer=mp4\nVideoBitrate=3\n");
  answers->OpenFile = bad;
  const qsizetype told = answers->Told.size();
  EXPECT_FALSE(editor->Import());
  ASSERT_EQ(answers->Told.size(), told + 1);
  // VideoBitrate=3 is on the file's fourth line, so the one new message reads "<path>:4:
  // VideoBitrate=3", and Import returns false.
  EXPECT_TRUE(answers->Told.last().contains(bad + QStringLiteral(":4: VideoBitrate=3"))) << answers->Told.last().toStdString();
  // An override file of the older format is imported as the preset it makes.
  const QString old = QString::fromStdString(dir.path()) + QStringLiteral("/small-iphone.ini");
  vx_test::WriteFile(old.toStdString(), "[VidodIdaduvuvo]\niPhone-Bitrate-Video=900\n");
  answers->OpenFile = old;
  ASSERT_TRUE(editor->Import());
  // The preset takes its name from the file's base name, and iPhone-Bitrate-Video=900 becomes
  // VideoKbps 900.
  EXPECT_EQ(editor->FieldsPreset().VideoKbps, 900);
  EXPECT_EQ(editor->NameEdit()->text(), QStringLiteral("small-iphone"));

  // Deleting asks first; "No" keeps it.
  answers->Yes = false;
  // answers->Yes answers the confirmation; "No" makes Delete return false and keeps the preset.
  EXPECT_FALSE(editor->Delete());
  EXPECT_TRUE(FormatRows().contains(QStringLiteral("small-iphone")));
  answers->Yes = true;
  ASSERT_TRUE(editor->Delete());
  EXPECT_FALSE(FormatRows().contains(QStringLiteral("small-iphone")));
  // Only the selected preset goes; "Phone clips" stays.
  EXPECT_TRUE(FormatRows().contains(QStringLiteral("Phone clips")));
}

TEST_F(PresetEditor, SaveAsPresetFromThePerFileSettingsChoosesIt) {
  // The start is built from built-in preset 17 and then changed, as the per-file settings would
  // hand it over.
  TUserPreset start = vx::app::UserPresetFrom(win->Catalogue().Preset(17), QStringLiteral("H264-MP4"));
  start.MaxHeight = 480;
  start.Tracks = vx::app::TUserTracks::Languages;
  start.TrackLanguages = {QStringLiteral("fra")};
  answers->Text = QStringLiteral("French 480p");
  ASSERT_TRUE(win->SaveAsPresetCommand(start));
  const int number = win->Catalogue().UserPresetNumber(QStringLiteral("French 480p"));
  ASSERT_GT(number, 32);
  // The new preset becomes the "Convert to" choice at once.
  EXPECT_EQ(win->SelectedConvFmtID(), number);
  EXPECT_EQ(win->Catalogue().Preset(number).t_User.MaxHeight, 480);
  EXPECT_EQ(win->Catalogue().Preset(number).t_User.TrackLanguages, QStringList{QStringLiteral("fra")});
  // Cancelled: nothing saved.
  answers->Text.clear();
  EXPECT_FALSE(win->SaveAsPresetCommand(start));
  EXPECT_EQ(win->Catalogue().ConvertFmtInfo.size(), 33u);
}

TEST_F(PresetEditor, TheEditorFollowsTheLanguage) {
  ASSERT_TRUE(language.ReadLanguage(QStringLiteral(VX_SOURCE_DIR "/language/deu.ini")));
  win->DisplayLanguage();
  // After switching to German, the preset is loaded again before the editor's texts and the menu
  // action are checked.
  editor->Load(17);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Vorlagen"));
  EXPECT_EQ(editor->DuplicateButton()->text(), QStringLiteral("Duplizieren"));
  EXPECT_EQ(win->Action(QStringLiteral("actPresets"))->text(), QStringLiteral("Vorlagen ..."));
}

}  // namespace
