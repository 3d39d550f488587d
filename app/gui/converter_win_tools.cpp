// The main window's Tools and Help: the settings dialog, the about box and the update check.
#include <QDate>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include "converter_win.h"
#include "desktop.h"
#include "preset_editor.h"
#include "machines_win.h"
#include "settings_win.h"

namespace vx::gui {

TSettingsWin* TConverterWin::SettingsWin() {
  if (!FSettingsWin) {
    TSettingsWin::TParts parts{FSettings,
                               FLanguage,
                               *FDialogs,
                               *FDesktop,
                               IsOpticalFolder,
                               LanguageDir,
                               [this] { DisplayLanguage(); },
                               [this](const QString& folder) {
                                 FOutPath->setText(folder);
                                 FScheduler->ConvOutPath = folder;
                               }};
    FSettingsWin = new TSettingsWin(std::move(parts), this);
  }
  return FSettingsWin;
}

TAboutWin* TConverterWin::AboutWin() {
  if (!FAboutWin) FAboutWin = new TAboutWin(FLanguage, *FDesktop, this);
  return FAboutWin;
}

TPresetEditor* TConverterWin::PresetEditor() {
  if (!FPresetEditor)
    FPresetEditor = new TPresetEditor(FCatalogue, FLanguage.Texts, *FDialogs, vx::app::DataDir(), [this] { ReloadPresets(); },
                                      this);
  return FPresetEditor;
}

void TConverterWin::PresetsCommand() {
  TPresetEditor* editor = PresetEditor();
  editor->Load(FScheduler->SelectedConvFmtID);
  editor->exec();
}

bool TConverterWin::SaveAsPresetCommand(const vx::app::TUserPreset& start) {
  TPresetEditor* editor = PresetEditor();
  editor->Load();
  if (!editor->SaveAsPreset(start)) return false;
  return SelectPreset(editor->FieldsPreset().Name);
}

bool TConverterWin::SaveSettingsAsPreset(const vx::app::TFileSettings& settings, const vx::app::TSourceFacts& source) {
  using namespace vx::app;
  TUserPreset start = UserPresetFrom(FCatalogue.Preset(std::max(1, FScheduler->SelectedConvFmtID)), QString());
  if (settings.TargetSizeMB > 0) {
    start.Rate = TUserRate::TargetSize;
    start.TargetMB = settings.TargetSizeMB;
  }
  if (settings.Subtitles == TSubtitleMode::None) start.Subtitles = false;
  if (!settings.AudioTracks.empty()) {
    // The tracks chosen by place are kept by language where every one of them has a language.
    std::vector<const TStreamFact*> sound;
    for (const TStreamFact& f : source.Streams)
      if (f.Type == 'a') sound.push_back(&f);
    QStringList languages;
    for (int32_t place : settings.AudioTracks) {
      if (place < 0 || place >= static_cast<int32_t>(sound.size()) || sound[static_cast<size_t>(place)]->Language.isEmpty()) {
        languages.clear();
        break;
      }
      const QString language = sound[static_cast<size_t>(place)]->Language;
      if (!languages.contains(language)) languages << language;
    }
    if (!languages.isEmpty()) {
      start.Tracks = TUserTracks::Languages;
      start.TrackLanguages = languages;
    } else if (settings.AudioTracks == std::vector<int32_t>{0}) {
      start.Tracks = TUserTracks::First;
    }
  }
  return SaveAsPresetCommand(start);
}

void TConverterWin::ReloadPresets() {
  // The preset chosen is kept by its name (its number and row may move).
  const QString chosen = FCatalogue.Preset(std::max(1, FScheduler->SelectedConvFmtID)).t_IniFmtName;
  FCatalogue = vx::app::TPresetCatalogue();
  FCatalogue.Build(vx::app::DataDir(), FFormatRows, &FLanguage.Texts);
  ApplySettings();
  SelectPreset(chosen);
}

void TConverterWin::SettingsCommand() {
  TSettingsWin* win = SettingsWin();
  win->Load();
  win->exec();
}

void TConverterWin::AboutCommand() { AboutWin()->exec(); }

namespace {

// vidod-convert's name on the other machines: $VIDOD_REMOTE_PROGRAM, else the name alone
// (found on the PATH there).
QString RemoteProgram() {
  const QString program = qEnvironmentVariable("VIDOD_REMOTE_PROGRAM");
  return program.isEmpty() ? QStringLiteral("vidod-convert") : program;
}

}  // namespace

TMachinesWin* TConverterWin::MachinesWin() {
  if (!FMachinesWin) {
    TMachinesWin::TParts parts{FLanguage.Texts, vx::app::MachineListPath(), vx::app::TSshCommand::FromEnvironment(),
                               RemoteProgram(), [this](const QList<vx::app::TMachine>& m) { ApplyMachines(m); }};
    FMachinesWin = new TMachinesWin(std::move(parts), this);
  }
  return FMachinesWin;
}

void TConverterWin::MachinesCommand() {
  TMachinesWin* win = MachinesWin();
  win->Load();
  win->open();
}

void TConverterWin::ApplyMachines(const QList<vx::app::TMachine>& machines) {
  // Each machine is checked (off the window's way, through the event loop); when all have
  // answered, those that can convert get slots. A list saved meanwhile makes this one moot.
  const int generation = ++FMachineGeneration;
  FMachineChecks.clear();
  const vx::app::TSshCommand ssh = vx::app::TSshCommand::FromEnvironment();
  if (machines.isEmpty()) {
    FScheduler->SetMachines({}, {}, ssh, RemoteProgram());
    return;
  }
  struct TAnswers {
    QList<vx::app::TMachine> Machines;
    QList<vx::app::TRemoteCaps> Caps;
    qsizetype Waiting = 0;
  };
  auto answers = std::make_shared<TAnswers>();
  answers->Waiting = machines.size();
  for (const vx::app::TMachine& m : machines) {
    auto check = std::make_unique<vx::app::TMachineCheck>(m, ssh, RemoteProgram(), FLanguage.Texts);
    check->OnDone = [this, answers, generation, m, ssh](const vx::app::TMachineCheckResult& r) {
      if (generation != FMachineGeneration) return;
      if (r.Ok()) {
        answers->Machines << m;
        answers->Caps << r.Caps;
      }
      if (--answers->Waiting > 0) return;
      // A run on other machines keeps them until its rows are over: the list applies to the
      // next one.
      if (!FScheduler->SetMachines(answers->Machines, answers->Caps, ssh, RemoteProgram()))
        QTimer::singleShot(2000, this, [this, generation, machines = answers->Machines] {
          if (generation == FMachineGeneration) ApplyMachines(machines);
        });
    };
    vx::app::TMachineCheck* started = check.get();
    FMachineChecks.push_back(std::move(check));
    started->Start();
  }
}

void TConverterWin::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShown) return;
  FShown = true;
  // Values of the preset override file that were left out: the user who wrote them is told
  // which file and which lines.
  if (!FCatalogue.OverrideProblems.empty()) {
    QString text = FLanguage.Texts.OverrideLeftOut.arg(FCatalogue.OverrideFile);
    for (const vx::app::TOverrideProblem& p : FCatalogue.OverrideProblems) text += QLatin1Char('\n') + p.Text();
    FDialogs->Tell(text, TTellKind::Warning);
  }
  // The other machines of the list are checked and given slots.
  if (const QList<vx::app::TMachine> machines = vx::app::ReadMachineList(vx::app::MachineListPath()); !machines.isEmpty())
    ApplyMachines(machines);
  // The automatic check: once a day, at the first showing.
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  if (FSettings.NeedCheckForUpdates && FSettings.LastCheckDate != today) CheckForUpdates(false);
}

void TConverterWin::CheckForUpdates(bool asked) {
  vx::app::TCheckConfig config;
  config.SiteUrl = FSettings.UpdateSite;
  config.DataDir = vx::app::DataDir();
  config.ConnectTimeoutMs = FSettings.UpdateConnectTimeoutMs;
  config.TimeoutMs = FSettings.UpdateTimeoutMs;
  config.CaFile = FSettings.UpdateCaFile;
  config.OwnVersion = QStringLiteral(VX_VERSION);
  FUpdateCheck->Start(config, asked);  // a check already running: this one is ignored
}

void TConverterWin::UpdateCheckDone(const vx::app::TCheckResult& r) {
  const vx::app::TLanguageTexts& t = FLanguage.Texts;
  if (r.Outcome == vx::app::TCheckOutcome::Failed) {
    // Tried again at the next start; the user who asked is told.
    if (r.Asked) FDialogs->Tell(t.CouldNotCheck);
    return;
  }
  FSettings.LastCheckDate = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  FSettings.SaveLastCheckDate();
  switch (r.Outcome) {
    case vx::app::TCheckOutcome::Newer:
      if (FDialogs->AskYesNo(t.MainMsg_Str6 + QLatin1Char(' ') + r.Version + QLatin1Char('\n') + t.MainMsg_Str7))
        FDesktop->OpenUrl(QUrl(FSettings.UpdateSite + QStringLiteral("download.htm")));
      break;
    case vx::app::TCheckOutcome::Latest:
      if (r.Asked) FDialogs->Tell(t.MainMsg_Str3, TTellKind::Information);
      break;
    default: break;  // not a number: nothing is said
  }
}

}  // namespace vx::gui
