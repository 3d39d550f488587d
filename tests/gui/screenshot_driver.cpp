// Puts the desktop program's main window through the states worth a picture and saves a
// screenshot of the whole screen at each: the idle list, two conversions running, the run
// paused, a failed row selected, the add-files window, the file-information window, the
// watched folders' dialog. Run under Xvfb by
// scripts/screenshots.sh.
//
//   vidod_screens <folder> <prefix> <media>... <not-media file>
#include <QAbstractItemModel>
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "converter_win.h"
#include "file_settings_win.h"
#include "language.h"
#include "read_file_info_win.h"
#include "preview_form.h"
#include "row_actions.h"
#include "preset_editor.h"
#include "machines_win.h"
#include "settings_win.h"
#include "task_list_model.h"
#include "watch_folders_win.h"
#include "settings.h"
#include "sync_bridge.h"
#include "user_dialogs.h"

namespace {

// Nobody is there to answer: every question is answered yes and what is told is printed.
class TNoUser : public vx::gui::TUserDialogs {
 public:
  bool AskYesNo(const QString&) override { return true; }
  void Tell(const QString& text, vx::gui::TTellKind) override { std::printf("told: %s\n", qPrintable(text)); }
  QStringList ChooseFiles(const QString&) override { return {}; }
  QString ChooseFolder(const QString&, const QString&) override { return {}; }
};

bool WaitFor(const std::function<bool()>& done, int seconds = 60) { return QTest::qWaitFor(done, seconds * 1000); }

// Opens the file-information window of the row whose source ends so, in the middle of the
// main window.
vx::gui::TFileInfoWin* ShowFileInfo(vx::gui::TConverterWin* win, const QString& ending) {
  const vx::app::TConvertScheduler& s = win->Scheduler();
  for (int row = 0; row < static_cast<int>(s.Rows().size()); ++row) {
    if (!s.RecordOfRow(row).t_FileName.endsWith(ending)) continue;
    win->FileInfoRow(row);
    auto* info = win->findChild<vx::gui::TFileInfoWin*>(QStringLiteral("FileInfoWin"));
    if (!info) return nullptr;
    info->resize(640, 560);
    info->move(win->geometry().center() - info->rect().center());
    return info;
  }
  return nullptr;
}

// Opens the settings of the row whose source ends so, with two parts, margins and a subtitle
// burned in, the cursor five seconds in, in the middle of the main window.
vx::gui::TFileSettingsWin* ShowFileSettings(vx::gui::TConverterWin* win, const QString& ending) {
  vx::app::TConvertScheduler& s = win->Scheduler();
  for (int row = 0; row < static_cast<int>(s.Rows().size()); ++row) {
    if (!s.RecordOfRow(row).t_FileName.endsWith(ending)) continue;
    vx::app::TFileSettings fs;
    fs.Trim = {{2000000, 9000000}, {14000000, 21500000}};
    fs.CropMode = vx::app::TCropMode::Manual;
    fs.Crop = {600, 300, 20, 30};
    fs.Subtitles = vx::app::TSubtitleMode::Burn;
    fs.NamePattern = QStringLiteral("{name}-{height}p");
    s.SetRowSettings(row, fs);
    win->View()->clearSelection();
    win->EditRowSettings(row);
    vx::gui::TFileSettingsWin* dlg = win->FileSettingsWin();
    if (!dlg) return nullptr;

    dlg->move(win->geometry().center() - dlg->rect().center());
    const int shown = dlg->PicturesShown();
    dlg->SeekTo(5000000);
    WaitFor([&] { return dlg->PicturesShown() > shown; });
    return dlg;
  }
  return nullptr;
}

void Shot(const QString& folder, const QString& prefix, const char* name) {
  // Every window shown is on the screen and painted before the picture is taken.
  // (Waiting serves events, which may delete a closed window: the list holds guarded pointers.)
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
  for (const QPointer<QWidget>& w : windows) {
    if (!w || !w->isVisible()) continue;
    if (!QTest::qWaitForWindowExposed(w, 10000) && w) std::printf("not exposed: %s\n", qPrintable(w->objectName()));
    if (w) w->repaint();
  }
  QApplication::sync();
  const QString file = folder + QLatin1Char('/') + prefix + QLatin1Char('-') + QLatin1String(name) +
                       QStringLiteral(".png");
  const bool ok = QGuiApplication::primaryScreen()->grabWindow(0).save(file);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 5) {
    std::fprintf(stderr, "usage: vidod_screens <folder> <prefix> <media>... <not-media file>\n");
    return 2;
  }
  const QString folder = args[1], prefix = args[2];
  const QStringList files = args.mid(3);
  vx::gui::InstallSyncBridge();
  vx::gui::InstallPreviewWindows();

  vx::app::TSettings settings;
  settings.ConvOutPath = QDir::tempPath() + QStringLiteral("/vidod-screens-out/");
  QDir(settings.ConvOutPath).removeRecursively();
  vx::app::TLanguage language;
  if (!language.ReadLanguage(vx::app::LanguageDir() + settings.SelectLng)) return 1;
  auto* win = new vx::gui::TConverterWin(settings, language);
  win->SetDialogs(std::make_unique<TNoUser>());
  win->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
  win->show();

  bool added = false;
  QObject::connect(win, &vx::gui::TConverterWin::filesAdded, [&] { added = true; });
  win->AddFilesToConvert(files, true);
  WaitFor([&] { return added; });
  Shot(folder, prefix, "idle");

  // A preset of today's formats: its quality and size choices beside "Convert to", and the
  // open list with the groups of today's presets.
  const int idle_row = win->FormatList()->currentIndex();
  win->SelectPreset(QStringLiteral("H265-MP4"));
  Shot(folder, prefix, "modern-preset");
  win->FormatList()->showPopup();
  QCoreApplication::processEvents();
  Shot(folder, prefix, "modern-list");
  win->FormatList()->hidePopup();
  win->FormatList()->setCurrentIndex(idle_row);

  // Two conversions, each held once it has written a little.
  vx::app::TConvertScheduler& s = win->Scheduler();
  for (int row = 0; row < win->FormatList()->count(); ++row)
    if (win->Catalogue().PresetOfRow(row) == 10) win->FormatList()->setCurrentIndex(row);
  for (int slot : {1, 2}) s.Encoder(slot).SetProgressInterval(200);
  bool hold = true;
  QObject::connect(win->Model(), &QAbstractItemModel::dataChanged, [&] {
    if (!hold) return;
    for (const vx::app::TConvFileInfo& r : s.Records()) {
      if (r.t_Status != vx::app::csConverting || r.t_UsedFFEncoderID < 1) continue;
      vx::TFFEncoder& enc = s.Encoder(r.t_UsedFFEncoderID);
      const int record = static_cast<int>(&r - s.Records().data()) + 1;
      if (r.t_TotalTime > 0 && r.t_ReachedTime * 100 / r.t_TotalTime >= 30 + 20 * (r.t_UsedFFEncoderID - 1) &&
          !win->ListProgress().TimeLeftOf(record).isEmpty() && !enc.Paused())
        enc.Pause();
    }
  });
  QObject::connect(win, &vx::gui::TConverterWin::taskStarted, [&](int record) {
    if (record == 1) win->PreviewRow(0);
  });
  win->StartCommand();
  WaitFor([&] { return s.Encoder(1).Paused() && s.Encoder(2).Paused(); });
  Shot(folder, prefix, "converting");
  // The preview window over the list, then closed (which ends the preview).
  for (vx::gui::TPreviewerForm* form : vx::gui::OpenPreviewForms()) {
    form->move(win->geometry().right() - form->width() - 40, win->geometry().top() + 160);
    Shot(folder, prefix, "preview");
    form->close();
  }
  hold = false;
  s.Encoder(1).Resume();
  s.Encoder(2).Resume();
  // The run paused from its toolbar button: the rows' own state, the time left standing still.
  win->PauseCommand();
  WaitFor([&] { return s.Encoder(1).Holding() && s.Encoder(2).Holding(); });
  win->View()->clearSelection();
  Shot(folder, prefix, "paused");
  win->PauseCommand();
  WaitFor([&] { return s.Idle(); }, 300);

  // A source gone before its conversion: the row fails with its reason.
  const QString gone = QDir::tempPath() + QStringLiteral("/vidod-screens-holiday.mp4");
  QFile::remove(gone);
  QFile::copy(files.first(), gone);
  added = false;
  win->AddFilesToConvert({gone}, false);
  WaitFor([&] { return added; });
  QFile::remove(gone);
  const int row = static_cast<int>(s.Rows().size()) - 1;
  for (int r = 0; r < row; ++r) s.SetChecked(r, false);
  win->StartCommand();
  WaitFor([&] { return s.Idle(); });
  win->View()->selectRow(row);
  Shot(folder, prefix, "failed");
  win->RowActions()->ShowReason(row);
  vx::gui::TFailureWin* why = win->RowActions()->LastFailureWin();
  why->adjustSize();
  why->move(win->geometry().center() - why->rect().center());
  Shot(folder, prefix, "failure-reason");
  why->close();

  // The add-files window as it reads a file.
  vx::gui::TReadFileInfoWin* read = win->ReadFileInfoWin();
  read->FileLabel()->setText(QStringLiteral("Family holiday 2025 - beach (1080p).mp4"));
  read->Gauge()->setValue(40);
  read->adjustSize();
  read->show();
  read->move(win->geometry().center() - read->rect().center());
  Shot(folder, prefix, "add-files");
  read->hide();

  // The file-information window of the file with two languages, subtitles and chapters: its
  // sections, then its raw text.
  if (vx::gui::TFileInfoWin* info = ShowFileInfo(win, QStringLiteral(".mkv"))) {
    Shot(folder, prefix, "file-info");
    info->Tabs()->setCurrentIndex(1);
    Shot(folder, prefix, "file-info-raw");
    delete info;
  }

  // A row's own settings.
  if (vx::gui::TFileSettingsWin* fs = ShowFileSettings(win, QStringLiteral(".mkv"))) {
    Shot(folder, prefix, "file-settings");
    fs->close();
  }

  // The settings dialog and the about box, then the window and the dialog in each language.
  vx::gui::TSettingsWin* settings_win = win->SettingsWin();
  settings_win->Load();
  settings_win->show();
  settings_win->move(win->geometry().center() - settings_win->rect().center());
  Shot(folder, prefix, "settings");
  settings_win->hide();
  // Tools > Other Machines with two machines, the first just checked: names that do not
  // resolve show the reason a check gives.
  vx::app::SaveMachineList(vx::app::MachineListPath(),
                           vx::app::ParseMachineList(QStringLiteral("2/alice@box1.invalid\n"
                                                                    "4/alice@box2.invalid:2222 /media/films => /mnt/films\n")));
  vx::gui::TMachinesWin* machines_win = win->MachinesWin();
  machines_win->Load();
  machines_win->show();
  machines_win->move(win->geometry().center() - machines_win->rect().center());
  machines_win->CheckMachine();
  // The time is a hang guard; a check still running shows as such in the picture.
  if (!QTest::qWaitFor([&] { return !machines_win->Checking(); }, 15000))
    std::fprintf(stderr, "the machine check did not end\n");
  Shot(folder, prefix, "machines");
  machines_win->hide();
  vx::gui::TAboutWin* about = win->AboutWin();
  about->show();
  about->move(win->geometry().center() - about->rect().center());
  Shot(folder, prefix, "about");
  about->hide();
  // The preset editor: a preset of one's own with a target size and loudness normalisation,
  // then a built-in one (read-only).
  {
    vx::app::TUserPresetStore store(vx::app::DataDir());
    vx::app::TUserPreset mail = vx::app::UserPresetFrom(win->Catalogue().Preset(17), QStringLiteral("Mail 25 MB"));
    mail.Rate = vx::app::TUserRate::TargetSize;
    mail.TargetMB = 25;
    mail.MaxHeight = 720;
    mail.Loudness = true;
    mail.LoudnessTarget = -16;
    if (store.Find(mail.Name) < 0) store.Save(mail, QString(), nullptr);
    win->ReloadPresets();
  }
  // "My presets" at the end of the open list, its preset chosen.
  const int before_mine = win->FormatList()->currentIndex();
  win->SelectPreset(QStringLiteral("Mail 25 MB"));
  win->FormatList()->showPopup();
  QCoreApplication::processEvents();
  Shot(folder, prefix, "my-presets-list");
  win->FormatList()->hidePopup();
  win->FormatList()->setCurrentIndex(before_mine);
  vx::gui::TPresetEditor* editor = win->PresetEditor();
  auto show_editor = [&](int preset, const char* name) {
    editor->Load(preset);
    editor->show();
    editor->resize(editor->sizeHint().expandedTo(QSize(720, 520)).boundedTo(win->size()));
    editor->move(win->geometry().center() - editor->rect().center());
    Shot(folder, prefix, name);
    editor->hide();
  };
  show_editor(win->Catalogue().UserPresetNumber(QStringLiteral("Mail 25 MB")), "preset-editor");
  show_editor(17, "preset-editor-builtin");

  // The watched folders' dialog with two folders.
  vx::gui::TWatchFoldersWin* watch = win->WatchFoldersWin();
  const QString home = QDir::homePath();
  watch->Load({{home + QStringLiteral("/Incoming/"), QStringLiteral("17"), home + QStringLiteral("/Videos/H.264/"), true,
                home + QStringLiteral("/Incoming-done/")},
               {home + QStringLiteral("/Voice memos/"), QStringLiteral("27"), home + QStringLiteral("/Music/Memos/"), false,
                QString()}},
              10, settings.ConvOutPath);
  watch->resize(std::min(860, win->width() - 40), 420);
  watch->show();
  watch->move(win->geometry().center() - watch->rect().center());
  Shot(folder, prefix, "watch-folders");
  watch->hide();
  for (const QString& file : vx::app::LanguageFiles(vx::app::LanguageDir())) {
    if (!language.ReadLanguage(vx::app::LanguageDir() + file)) continue;
    win->DisplayLanguage();
    const QByteArray name = ("lang-" + QFileInfo(file).baseName()).toUtf8();
    Shot(folder, prefix, name.constData());
    settings_win->Load();
    settings_win->show();
    settings_win->move(win->geometry().center() - settings_win->rect().center());
    Shot(folder, prefix, ("settings-" + QFileInfo(file).baseName()).toUtf8().constData());
    settings_win->hide();
    show_editor(win->Catalogue().UserPresetNumber(QStringLiteral("Mail 25 MB")),
                ("preset-editor-" + QFileInfo(file).baseName()).toUtf8().constData());
    if (vx::gui::TFileInfoWin* info = ShowFileInfo(win, QStringLiteral(".mkv"))) {
      Shot(folder, prefix, ("file-info-" + QFileInfo(file).baseName()).toUtf8().constData());
      delete info;
    }
    if (vx::gui::TFileSettingsWin* fs = ShowFileSettings(win, QStringLiteral(".mkv"))) {
      Shot(folder, prefix, ("file-settings-" + QFileInfo(file).baseName()).toUtf8().constData());
      fs->close();
    }
  }

  delete win;
  vx::gui::RemoveSyncBridge();
  return 0;
}
