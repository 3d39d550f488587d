/*
 * Builds the settings dialog and the about box. The settings dialog works through the references
 * in TParts. Load copies the current settings into the widgets and rebuilds the language list each
 * time the dialog is shown. Save writes the widgets back into the same settings object, and it
 * reads a language file only when the choice differs from the one Load saw. The dialog's texts
 * come from the language object: they are set in the constructor and set again by Load only after
 * a language file was read. The about box shows the program name with its version and opens the
 * site through the desktop helper.
 */
#include "settings_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop.h"
#include "icons.h"
#include "user_dialogs.h"

namespace vx::gui {

// Every widget is created with empty text, and DisplayLanguage fills them in at the end, so it
// must run after each widget it touches exists.
TSettingsWin::TSettingsWin(TParts parts, QWidget* parent) : QDialog(parent), FParts(std::move(parts)) {
  setObjectName(QStringLiteral("SettingsWin"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);

  FOutputGroup = new QGroupBox(this);
  auto* out = new QGridLayout(FOutputGroup);
  FOutPathLabel = new QLabel(FOutputGroup);
  FOutPath = new QLineEdit(FOutputGroup);
  FOutPath->setMinimumWidth(320);
  FSelect = new QPushButton(FOutputGroup);
  FSelect->setIcon(Icon(QStringLiteral("folder-open")));
  FOpen = new QPushButton(FOutputGroup);
  out->addWidget(FOutPathLabel, 0, 0, 1, 3);
  out->addWidget(FOutPath, 1, 0);
  out->addWidget(FSelect, 1, 1);
  out->addWidget(FOpen, 1, 2);
  FJobsLabel = new QLabel(FOutputGroup);
  FJobs = new QSpinBox(FOutputGroup);
  // The spin box keeps its value within 1..MaxJobsAtOnce(), so a stored JobsAtOnce outside that
  // range is clamped when Load sets it.
  FJobs->setRange(1, vx::app::MaxJobsAtOnce());
  // With the buddy set, a mnemonic in the label text, if the text has one, moves focus to the spin
  // box.
  FJobsLabel->setBuddy(FJobs);
  FFolderTree = new QCheckBox(FOutputGroup);
  auto* jobs = new QHBoxLayout();
  jobs->addWidget(FJobsLabel);
  jobs->addWidget(FJobs);
  jobs->addStretch(1);
  out->addLayout(jobs, 2, 0, 1, 3);
  out->addWidget(FFolderTree, 3, 0, 1, 3);
  out->setColumnStretch(0, 1);

  FLanguageGroup = new QGroupBox(this);
  auto* lng = new QHBoxLayout(FLanguageGroup);
  FLanguages = new QComboBox(FLanguageGroup);
  lng->addWidget(FLanguages, 1);

  FUpdateGroup = new QGroupBox(this);
  auto* upd = new QHBoxLayout(FUpdateGroup);
  FAutoCheck = new QCheckBox(FUpdateGroup);
  FFrequency = new QComboBox(FUpdateGroup);
  // Three empty entries reserve indices 0..2, which DisplayLanguage names and which map one to one
  // onto TSettings::CheckDays.
  FFrequency->addItems({QString(), QString(), QString()});
  upd->addWidget(FAutoCheck);
  upd->addWidget(FFrequency, 1);

  auto* buttons = new QDialogButtonBox(this);
  // The box's own accepted and rejected signals are left unconnected; the two buttons are wired by
  // hand below.
  FSave = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  FCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  FSave->setDefault(true);

  layout->addWidget(FOutputGroup);
  layout->addWidget(FLanguageGroup);
  layout->addWidget(FUpdateGroup);
  layout->addStretch(1);
  layout->addWidget(buttons);

  connect(FSelect, &QPushButton::clicked, this, &TSettingsWin::SelectFolder);
  connect(FOpen, &QPushButton::clicked, this, &TSettingsWin::OpenFolder);
  // Save can refuse, so the dialog closes only when Save returns true; by then the settings have
  // already changed in memory.
  connect(FSave, &QPushButton::clicked, this, [this] {
    if (Save()) accept();
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  setSizeGripEnabled(false);
  // The texts in force now; later showings apply them again only from a file that was read.
  DisplayLanguage();
}

void TSettingsWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base handler, so rect() has the size the dialog is shown with; e.g. parent
  // centre (500,400) and a 300x200 dialog (rect centre 149,99) move it to (351,301).
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
}

// The three frequency entries are named by index, so their order must match the CheckDays values.
void TSettingsWin::DisplayLanguage() {
  const vx::app::TLanguageTexts& t = FParts.Language.Texts;
  setWindowTitle(t.MenuSettings_Str);
  FOutputGroup->setTitle(t.GBoxOutput);
  FOutPathLabel->setText(t.LabelSaveToFolder);
  FSelect->setText(t.ButtSelectFolder);
  FOpen->setText(t.ButtOpenSaveFolder);
  FJobsLabel->setText(t.JobsAtOnceLabel);
  FFolderTree->setText(t.KeepFolderTreeLabel);
  FLanguageGroup->setTitle(t.GBoxLanguage);
  FUpdateGroup->setTitle(t.GBoxCheckupdate);
  FAutoCheck->setText(t.ChkBNeedCheck);
  FFrequency->setItemText(0, t.CBoxCheckDayList1);
  FFrequency->setItemText(1, t.CBoxCheckDayList2);
  FFrequency->setItemText(2, t.CBoxCheckDayList3);
  FSave->setText(t.Save_Str);
  FCancel->setText(t.Cancel_Str);
}

void TSettingsWin::Load() {
  // The constructor's texts stay in place unless a language file has been read since then.
  if (FParts.Language.ReadLanguageFile) DisplayLanguage();
  const vx::app::TSettings& s = FParts.Settings;
  FOutPath->setText(s.ConvOutPath);
  FJobs->setValue(s.JobsAtOnce);
  FFolderTree->setChecked(s.KeepFolderTree);
  FAutoCheck->setChecked(s.NeedCheckForUpdates);
  // A stored value outside 0..2 falls back to the first entry; e.g. CheckDays 5 shows index 0.
  FFrequency->setCurrentIndex(s.CheckDays >= 0 && s.CheckDays <= 2 ? s.CheckDays : 0);
  // Save compares the new choice against this value to decide whether to read a language file.
  FOldLanguage = s.SelectLng;
  // Both lists are cleared together so that item i of the combo box always names
  // FLanguageFiles[i].
  FLanguages->clear();
  FLanguageFiles.clear();
  for (const QString& file : vx::app::LanguageFiles(FParts.LanguageDir)) {
    const QString name = vx::app::LanguageDisplayName(QDir(FParts.LanguageDir).filePath(file)).trimmed();
    // A file with no display name is left out of both lists, which keeps them aligned.
    if (name.isEmpty()) continue;
    FLanguages->addItem(name);
    FLanguageFiles << file;
  }
  // When the saved file is not in the list, nothing stays selected.
  FLanguages->setCurrentIndex(-1);
  // The match ignores letter case; the loop does not stop, so when several names match, the last
  // one is selected.
  for (qsizetype i = 0; i < FLanguageFiles.size(); ++i)
    if (FLanguageFiles[i].compare(s.SelectLng, Qt::CaseInsensitive) == 0) FLanguages->setCurrentIndex(static_cast<int>(i));
  // Resizes to the size hint after the list is filled, so the longest language name is taken into
  // account.
  adjustSize();
}

bool TSettingsWin::Save() {
  vx::app::TSettings& s = FParts.Settings;
  // Surrounding spaces are dropped before the empty check and before the value is stored.
  const QString folder = FOutPath->text().trimmed();
  // Nothing is written on an empty folder: the user is told, focus returns to the field and the
  // dialog stays open.
  if (folder.isEmpty()) {
    FParts.Dialogs.Tell(FParts.Language.Texts.MainMsg_Str5);
    FOutPath->setFocus();
    return false;
  }
  // OnOutputFolder receives the form with the final slash, and it is called before the remaining
  // fields are stored.
  s.ConvOutPath = vx::app::WithFinalSlash(folder);
  if (FParts.OnOutputFolder) FParts.OnOutputFolder(s.ConvOutPath);
  s.JobsAtOnce = FJobs->value();
  s.KeepFolderTree = FFolderTree->isChecked();
  s.NeedCheckForUpdates = FAutoCheck->isChecked();
  // currentIndex is -1 when no entry is current, and that case is stored as 0.
  s.CheckDays = FFrequency->currentIndex() >= 0 ? FFrequency->currentIndex() : 0;
  const int selected = FLanguages->currentIndex();
  // An index of -1 or one beyond the file list stores an empty file name.
  s.SelectLng = selected >= 0 && selected < FLanguageFiles.size() ? FLanguageFiles[selected] : QString();
  if (s.SelectLng != FOldLanguage) {
    // A file that cannot be read leaves every text as it is.
    if (FParts.Language.ReadLanguage(QDir(FParts.LanguageDir).filePath(s.SelectLng)) && FParts.OnLanguageRead)
      FParts.OnLanguageRead();
  }
  // Returns true even when the new language file could not be read.
  return true;
}

void TSettingsWin::SelectFolder() {
  // The chooser starts at the folder currently typed in the field.
  const QString folder =
      FParts.Dialogs.ChooseFolder(QStringLiteral("Select Output Folder"), FOutPath->text().trimmed());
  // An empty result means the chooser was cancelled, and the field keeps its text.
  if (folder.isEmpty()) return;
  // IsOpticalFolder is optional; when it is unset, any chosen folder is accepted.
  if (FParts.IsOpticalFolder && FParts.IsOpticalFolder(folder)) {
    FParts.Dialogs.Tell(QStringLiteral("Output folder cannot be located in CD-ROM."), TTellKind::Information);
    return;
  }
  FOutPath->setText(vx::app::WithFinalSlash(folder));
}

void TSettingsWin::OpenFolder() {
  const QString folder = FOutPath->text().trimmed();
  // Nothing is opened while the field is empty; otherwise the trimmed text is passed on as a
  // local-file URL.
  if (!folder.isEmpty()) FParts.Desktop.OpenUrl(QUrl::fromLocalFile(folder));
}

TAboutWin::TAboutWin(const vx::app::TLanguage& language, TDesktop& desktop, QWidget* parent)
    : QDialog(parent), FDesktop(desktop) {
  setObjectName(QStringLiteral("AboutWin"));
  const vx::app::TLanguageTexts& t = language.Texts;
  // Until a language file has been read, the title is the literal English word and not the
  // language text.
  setWindowTitle(language.ReadLanguageFile ? t.MenuAbout_Str : QStringLiteral("About"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(18);
  auto* picture = new QLabel(this);
  // The 64x64 pixmap is rendered at the window's device pixel ratio, so it stays sharp on high-DPI
  // screens.
  picture->setPixmap(Icon(QStringLiteral("app")).pixmap(QSize(64, 64), devicePixelRatioF()));
  picture->setAlignment(Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  FProduct = new QLabel(ProductText(), this);
  QFont big = FProduct->font();
  // The product line is 1.3 times the label's size and bold; e.g. 9 pt becomes 11.7 pt.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  FProduct->setFont(big);
  auto* notice = new QLabel(t.CopyRightLabel, this);
  notice->setObjectName(QStringLiteral("CopyRightLabel"));
  notice->setWordWrap(true);
  // The href value is never inspected: any activated link calls OpenSite.
  auto* link = new QLabel(QStringLiteral("<a href=\"site\">Vexlo</a>"), this);
  link->setObjectName(QStringLiteral("WebLabel"));
  link->setCursor(Qt::PointingHandCursor);
  connect(link, &QLabel::linkActivated, this, [this] { OpenSite(); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // Clears any icon the style gives the OK button.
  buttons->button(QDialogButtonBox::Ok)->setIcon(QIcon());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  texts->addWidget(FProduct);
  texts->addWidget(notice);
  texts->addWidget(link);
  texts->addStretch(1);
  texts->addWidget(buttons);
  layout->addWidget(picture);
  layout->addLayout(texts, 1);
  setMinimumWidth(380);
}

// The application title and the build version, joined by one space.
QString TAboutWin::ProductText() const { return AppTitle() + QLatin1Char(' ') + QStringLiteral(VX_VERSION); }

void TAboutWin::OpenSite() { FDesktop.OpenUrl(QUrl(QString::fromLatin1(vx::app::CVendorSite))); }

}  // namespace vx::gui
