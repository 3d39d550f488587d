/*
 * Edits presets in a dialog. Its list shows the catalogue's built-in presets in italics and
 * read-only, followed by the user's own presets from FStore in bold. FRowKinds maps each list row
 * to what it shows: a built-in preset's positive ID, or -1 - i for the store's preset i. Selecting
 * a row fills the form through ShowPreset, and each field change runs FieldsChanged, which
 * rebuilds a preset from the fields and shows the first problem with it. Duplicate, Rename,
 * Delete, Save and Import write through FStore and then call Changed, which notifies the owner,
 * reloads and reselects by name; FFilling mutes these reactions while the code fills widgets.
 */
#include "preset_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "user_dialogs.h"

namespace vx::gui {

using vx::app::TUserAudio;
using vx::app::TUserPreset;
using vx::app::TUserRate;
using vx::app::TUserTracks;
using vx::app::TUserVideo;

namespace {

// Sample rates offered, in Hz; 0 shows the as-source text.
constexpr int32_t CSampleRates[] = {0, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};

// Picks the item whose data is the value (added when the list lacks it).
void SelectData(QComboBox* box, const QVariant& value, const QString& text = QString()) {
  // A value the list lacks, such as a maximum height of 1000, gets an item of its own, so the
  // preset shows and saves unchanged; that item stays until ApplyTexts clears the box.
  int at = box->findData(value);
  if (at < 0) {
    box->addItem(text.isEmpty() ? value.toString() : text, value);
    at = box->count() - 1;
  }
  box->setCurrentIndex(at);
}

// Up to ten significant digits with no trailing zeros: 25.0 gives "25" and 0.7 gives "0.7".
QString SizeText(double mb) { return QString::number(mb, 'g', 10); }

}  // namespace

// The list stays empty until Load is called.
TPresetEditor::TPresetEditor(const vx::app::TPresetCatalogue& catalogue, const vx::app::TLanguageTexts& texts,
                             TUserDialogs& dialogs, const QString& data_dir, std::function<void()> on_changed,
                             QWidget* parent)
    : QDialog(parent), FCatalogue(catalogue), FTexts(texts), FDialogs(dialogs), FStore(data_dir),
      FOnChanged(std::move(on_changed)) {
  setObjectName(QStringLiteral("PresetEditor"));
  Build();
  ApplyTexts();
}

// The order in which FLabels are added here fixes their texts: ApplyTexts pairs them by position,
// with the list's label first and the rate's value row at index 6.
void TPresetEditor::Build() {
  auto* root = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* list_label = new QLabel(this);
  FLabels.push_back(list_label);
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("PresetList"));
  FList->setMinimumWidth(240);
  list_label->setBuddy(FList);
  left->addWidget(list_label);
  left->addWidget(FList, 1);
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  // The buttons beside the list never take Enter, which goes to the default Save button.
  auto button = [this](QPushButton*& b, const char* name, QHBoxLayout* row) {
    b = new QPushButton(this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    row->addWidget(b);
  };
  button(FDuplicate, "Duplicate", row1);
  button(FRename, "Rename", row1);
  button(FDelete, "Delete", row1);
  button(FImport, "Import", row2);
  button(FExport, "Export", row2);
  left->addLayout(row1);
  left->addLayout(row2);
  root->addLayout(left, 2);

  auto* right = new QVBoxLayout;
  FNote = new QLabel(this);
  FNote->setWordWrap(true);
  right->addWidget(FNote);
  FFields = new QWidget(this);
  auto* form = new QFormLayout(FFields);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto add = [&](QWidget* field) {
    auto* label = new QLabel(FFields);
    label->setBuddy(field);
    FLabels.push_back(label);
    form->addRow(label, field);
  };
  FName = new QLineEdit(FFields);
  add(FName);
  FBase = new QLabel(FFields);
  add(FBase);
  FContainer = new QComboBox(FFields);
  // Items show the container in capitals, while the data keeps the string as UserContainers gives
  // it, and that data is what FieldsPreset reads.
  for (const QString& c : vx::app::UserContainers()) FContainer->addItem(c.toUpper(), c);
  add(FContainer);
  FVideo = new QComboBox(FFields);
  add(FVideo);
  FRate = new QComboBox(FFields);
  add(FRate);
  FQuality = new QComboBox(FFields);
  FVideoKbps = new QSpinBox(FFields);
  FVideoKbps->setRange(50, 200000);
  FVideoKbps->setSingleStep(100);
  FTarget = new QComboBox(FFields);
  FTarget->setObjectName(QStringLiteral("TargetSize"));
  // The box is editable, so a size not in the list can be typed; FieldsPreset parses the text, not
  // the item data.
  FTarget->setEditable(true);
  for (const int32_t mb : vx::app::TargetSizeChoices()) FTarget->addItem(QString::number(mb), static_cast<double>(mb));
  // Quality, bitrate and target size share one form row; FieldsChanged shows only the widget of
  // the chosen rate kind.
  auto* rate_value = new QWidget(FFields);
  auto* rate_row = new QHBoxLayout(rate_value);
  rate_row->setContentsMargins(0, 0, 0, 0);
  rate_row->addWidget(FQuality);
  rate_row->addWidget(FVideoKbps);
  rate_row->addWidget(FTarget);
  add(rate_value);
  FMaxHeight = new QComboBox(FFields);
  add(FMaxHeight);
  FFrameRate = new QDoubleSpinBox(FFields);
  // A frame rate of 0 shows the special as-source text set in ApplyTexts; an audio bitrate of 0
  // and 0 channels likewise show their special texts.
  FFrameRate->setRange(0, 240);
  FFrameRate->setDecimals(3);
  add(FFrameRate);
  FAudio = new QComboBox(FFields);
  add(FAudio);
  FAudioKbps = new QSpinBox(FFields);
  FAudioKbps->setRange(0, 1536);
  FAudioKbps->setSingleStep(16);
  add(FAudioKbps);
  FChannels = new QSpinBox(FFields);
  FChannels->setRange(0, 8);
  add(FChannels);
  FSampleRate = new QComboBox(FFields);
  add(FSampleRate);
  auto* loud = new QWidget(FFields);
  auto* loud_row = new QHBoxLayout(loud);
  loud_row->setContentsMargins(0, 0, 0, 0);
  FLoudness = new QCheckBox(loud);
  FLoudnessTarget = new QDoubleSpinBox(loud);
  FLoudnessTarget->setRange(-70, -5);
  FLoudnessTarget->setDecimals(1);
  // The target starts at -23 and is enabled only while the loudness box is checked.
  FLoudnessTarget->setValue(-23);
  loud_row->addWidget(FLoudness);
  loud_row->addWidget(FLoudnessTarget, 1);
  add(loud);
  auto* tracks = new QWidget(FFields);
  auto* tracks_row = new QHBoxLayout(tracks);
  tracks_row->setContentsMargins(0, 0, 0, 0);
  FTracks = new QComboBox(tracks);
  FLanguages = new QLineEdit(tracks);
  FLanguages->setPlaceholderText(QStringLiteral("eng,fra"));
  tracks_row->addWidget(FTracks);
  tracks_row->addWidget(FLanguages, 1);
  add(tracks);
  FSubtitles = new QCheckBox(FFields);
  // The subtitles row has no label, so it is not in FLabels.
  form->addRow(QString(), FSubtitles);
  right->addWidget(FFields);
  FProblem = new QLabel(this);
  FProblem->setObjectName(QStringLiteral("Problem"));
  FProblem->setWordWrap(true);
  FProblem->setStyleSheet(QStringLiteral("color: #b00020"));
  right->addWidget(FProblem);
  right->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  FSave = new QPushButton(this);
  FClose = new QPushButton(this);
  FSave->setDefault(true);
  bottom->addWidget(FSave);
  bottom->addWidget(FClose);
  right->addLayout(bottom);
  root->addLayout(right, 3);

  // Every field below reports its changes to FieldsChanged, including typing in the target size
  // box.
  connect(FList, &QListWidget::currentRowChanged, this, [this] { Selected(); });
  connect(FDuplicate, &QPushButton::clicked, this, [this] { Duplicate(); });
  connect(FRename, &QPushButton::clicked, this, [this] { Rename(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { Delete(); });
  connect(FImport, &QPushButton::clicked, this, [this] { Import(); });
  connect(FExport, &QPushButton::clicked, this, [this] { Export(); });
  connect(FSave, &QPushButton::clicked, this, [this] { Save(); });
  // Close accepts the dialog without saving the form.
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
  for (QComboBox* b : {FContainer, FVideo, FRate, FQuality, FTarget, FMaxHeight, FAudio, FSampleRate, FTracks})
    connect(b, &QComboBox::currentIndexChanged, this, [this] { FieldsChanged(); });
  connect(FTarget, &QComboBox::editTextChanged, this, [this] { FieldsChanged(); });
  for (QSpinBox* b : {FVideoKbps, FAudioKbps, FChannels}) connect(b, &QSpinBox::valueChanged, this, [this] { FieldsChanged(); });
  for (QDoubleSpinBox* b : {FFrameRate, FLoudnessTarget})
    connect(b, &QDoubleSpinBox::valueChanged, this, [this] { FieldsChanged(); });
  for (QCheckBox* b : {FLoudness, FSubtitles}) connect(b, &QCheckBox::toggled, this, [this] { FieldsChanged(); });
  for (QLineEdit* e : {FName, FLanguages}) connect(e, &QLineEdit::textChanged, this, [this] { FieldsChanged(); });
}

void TPresetEditor::ApplyTexts() {
  const vx::app::TLanguageTexts& t = FTexts;
  setWindowTitle(t.EdTitle);
  // These texts are paired with FLabels by position; EdRate appears twice because index 6 is the
  // rate's value row, whose text is replaced just below.
  const QString* labels[] = {&t.EdPresets,    &t.EdName,     &t.EdBase,      &t.EdContainer,    &t.EdVideo,
                             &t.EdRate,       &t.EdRate,     &t.EdMaxHeight, &t.EdFrameRate,    &t.EdAudio,
                             &t.EdAudioBitrate, &t.EdChannels, &t.EdSampleRate, &t.EdLoudness, &t.EdTracks};
  for (size_t i = 0; i < FLabels.size() && i < std::size(labels); ++i) FLabels[i]->setText(*labels[i]);
  FLabels[6]->setText(QString());  // the rate's value row follows the rate's kind
  FDuplicate->setText(t.EdDuplicate);
  FRename->setText(t.EdRename);
  FDelete->setText(t.EdDelete);
  FImport->setText(t.EdImport);
  FExport->setText(t.EdExport);
  FSave->setText(t.EdSave);
  FClose->setText(t.Close_Str);
  FSubtitles->setText(t.EdSubtitles);
  FLoudness->setText(QString());
  // Each box is rebuilt with its signals blocked, so a cleared or half-filled box never reaches
  // FieldsChanged; the selections come back when Load shows the preset again.
  const QSignalBlocker b1(FVideo), b2(FRate), b3(FQuality), b4(FMaxHeight), b5(FAudio), b6(FSampleRate), b7(FTracks);
  FVideo->clear();
  const std::pair<TUserVideo, QString> videos[] = {
      {TUserVideo::H264, QStringLiteral("H.264")}, {TUserVideo::H265, QStringLiteral("H.265 (HEVC)")},
      {TUserVideo::VP9, QStringLiteral("VP9")},    {TUserVideo::AV1, QStringLiteral("AV1 (SVT-AV1)")},
      {TUserVideo::MPEG4, QStringLiteral("MPEG-4 Part 2")}, {TUserVideo::Copy, t.EdCopy},
      {TUserVideo::None, t.EdNone}};
  for (const auto& [v, text] : videos) FVideo->addItem(text, static_cast<int>(v));
  FRate->clear();
  FRate->addItem(t.EdRateQuality, static_cast<int>(TUserRate::Quality));
  FRate->addItem(t.EdRateBitrate, static_cast<int>(TUserRate::Bitrate));
  FRate->addItem(t.EdRateTarget, static_cast<int>(TUserRate::TargetSize));
  FQuality->clear();
  // Quality items are addressed by index: ShowPreset and FieldsPreset map indices 0 to 2 directly
  // to the quality level.
  FQuality->addItems({t.QualitySmaller, t.QualityBalanced, t.QualityBetter});
  FMaxHeight->clear();
  for (const int32_t cap : vx::app::ResolutionCaps())
    FMaxHeight->addItem(cap == 0 ? t.SizeCapSource : t.SizeCapAtMost.arg(cap), cap);
  FAudio->clear();
  const std::pair<TUserAudio, QString> audios[] = {
      {TUserAudio::AAC, QStringLiteral("AAC")},       {TUserAudio::Opus, QStringLiteral("Opus")},
      {TUserAudio::MP3, QStringLiteral("MP3")},       {TUserAudio::FLAC, QStringLiteral("FLAC")},
      {TUserAudio::Vorbis, QStringLiteral("Vorbis")}, {TUserAudio::AC3, QStringLiteral("AC-3")},
      {TUserAudio::PCM, QStringLiteral("PCM")},       {TUserAudio::Copy, t.EdCopy},
      {TUserAudio::None, t.EdNone}};
  for (const auto& [a, text] : audios) FAudio->addItem(text, static_cast<int>(a));
  FSampleRate->clear();
  for (const int32_t r : CSampleRates) FSampleRate->addItem(r == 0 ? t.EdAsSource : QString::number(r), r);
  FTracks->clear();
  FTracks->addItem(t.EdTracksAll, static_cast<int>(TUserTracks::All));
  FTracks->addItem(t.EdTracksFirst, static_cast<int>(TUserTracks::First));
  FTracks->addItem(t.EdTracksLanguages, static_cast<int>(TUserTracks::Languages));
  FFrameRate->setSpecialValueText(t.EdAsSource);
  FAudioKbps->setSpecialValueText(t.EdAuto);
  FChannels->setSpecialValueText(t.EdAsSource);
  FNote->setText(t.EdBuiltInNote);
}

void TPresetEditor::Load(int select_preset) {
  // FFilling keeps Selected from reacting while the list is rebuilt; Selected then runs once,
  // explicitly, at the end.
  FFilling = true;
  ApplyTexts();  // the language may have changed since the last showing
  FStore.Load();
  FList->clear();
  FRowKinds.clear();
  int select_row = -1;
  // Built-in presets come first and the store's follow, so FRowKinds reads e.g. [1, 2, 3, -1, -2],
  // where row 4 is the store's preset 1.
  for (const vx::app::TConvertFmtInfo& p : FCatalogue.ConvertFmtInfo) {
    if (p.t_IsUser) continue;  // the folder's own list follows
    if (p.t_FmtInfoID == select_preset) select_row = FList->count();
    FList->addItem(QStringLiteral("%1  %2").arg(p.t_FmtInfoID).arg(p.t_FmtName));
    QListWidgetItem* item = FList->item(FList->count() - 1);
    QFont italic = FList->font();  // read-only
    italic.setItalic(true);
    item->setFont(italic);
    FRowKinds.push_back(p.t_FmtInfoID);
  }
  for (size_t i = 0; i < FStore.Presets().size(); ++i) {
    const TUserPreset& u = FStore.Presets()[i];
    // select_preset matches a user preset only through a positive number the catalogue gives its
    // name, so unnumbered presets are never preselected.
    if (FCatalogue.UserPresetNumber(u.Name) == select_preset && select_preset > 0) select_row = FList->count();
    const int number = FCatalogue.UserPresetNumber(u.Name);
    // A numbered preset reads "7  Name"; an unnumbered one shows just its name.
    FList->addItem(number > 0 ? QStringLiteral("%1  %2").arg(number).arg(u.Name) : u.Name);
    QFont bold = FList->font();
    bold.setBold(true);
    FList->item(FList->count() - 1)->setFont(bold);
    FList->item(FList->count() - 1)->setToolTip(FTexts.GroupUserPresets);
    FRowKinds.push_back(-1 - static_cast<int>(i));
  }
  FFilling = false;
  // With no match, the first row is selected.
  FList->setCurrentRow(select_row >= 0 ? select_row : 0);
  Selected();
}

bool TPresetEditor::SelectedIsUser() const {
  const int row = FList->currentRow();
  // Negative kinds mark the user's own presets; no selection, or a row past FRowKinds, counts as
  // not the user's.
  return row >= 0 && static_cast<size_t>(row) < FRowKinds.size() && FRowKinds[static_cast<size_t>(row)] < 0;
}

void TPresetEditor::Selected() {
  if (FFilling) return;
  const int row = FList->currentRow();
  if (row < 0 || static_cast<size_t>(row) >= FRowKinds.size()) return;
  const int kind = FRowKinds[static_cast<size_t>(row)];
  // A user preset is shown editable; a built-in one is converted by UserPresetFrom and shown
  // read-only.
  if (kind < 0) {
    ShowPreset(FStore.Presets()[static_cast<size_t>(-1 - kind)], true);
  } else {
    const vx::app::TConvertFmtInfo& p = FCatalogue.Preset(kind);
    TUserPreset shown = vx::app::UserPresetFrom(p, p.t_FmtName);
    ShowPreset(shown, false);
  }
}

void TPresetEditor::ShowPreset(const TUserPreset& p, bool editable) {
  // FFilling mutes each setter's change signal, so FieldsChanged runs only once, after all fields
  // are set.
  FFilling = true;
  FName->setText(p.Name);
  FBase->setText(p.Base);
  SelectData(FContainer, p.Container, p.Container.toUpper());
  SelectData(FVideo, static_cast<int>(p.Video));
  SelectData(FRate, static_cast<int>(p.Rate));
  FQuality->setCurrentIndex(static_cast<int>(p.Quality));
  // A preset without a bitrate or a target shows 2000 kbps and 25 MB, so switching the rate kind
  // starts from a usable value.
  FVideoKbps->setValue(p.VideoKbps > 0 ? p.VideoKbps : 2000);
  FTarget->setEditText(p.TargetMB > 0 ? SizeText(p.TargetMB) : QStringLiteral("25"));
  SelectData(FMaxHeight, p.MaxHeight, QString::number(p.MaxHeight));
  FFrameRate->setValue(p.FrameRate);
  SelectData(FAudio, static_cast<int>(p.Audio));
  FAudioKbps->setValue(p.AudioKbps);
  FChannels->setValue(p.Channels);
  SelectData(FSampleRate, p.SampleRate);
  FLoudness->setChecked(p.Loudness);
  FLoudnessTarget->setValue(p.LoudnessTarget);
  SelectData(FTracks, static_cast<int>(p.Tracks));
  FLanguages->setText(p.TrackLanguages.join(QLatin1Char(',')));
  FSubtitles->setChecked(p.Subtitles);
  FFilling = false;
  // For a built-in preset this disables the fields and the Rename, Delete and Save buttons, and
  // shows the built-in note.
  FFields->setEnabled(editable);
  FNote->setVisible(!editable);
  FRename->setEnabled(editable);
  FDelete->setEnabled(editable);
  FSave->setEnabled(editable);
  FieldsChanged();
}

TUserPreset TPresetEditor::FieldsPreset() const {
  TUserPreset p;
  p.Name = FName->text().trimmed();
  p.Base = FBase->text();
  p.Container = FContainer->currentData().toString();
  p.Video = static_cast<TUserVideo>(FVideo->currentData().toInt());
  p.Rate = static_cast<TUserRate>(FRate->currentData().toInt());
  // The clamp keeps the level within 0 to 2; no selection (-1) becomes 0.
  p.Quality = static_cast<vx::app::TQualityLevel>(std::clamp(FQuality->currentIndex(), 0, 2));
  // The bitrate is kept only in bitrate mode and is 0 otherwise.
  p.VideoKbps = p.Rate == TUserRate::Bitrate ? FVideoKbps->value() : 0;
  // -1 marks target text that ParseSizeText rejects, which FieldsProblem then reports.
  if (p.Rate == TUserRate::TargetSize && !vx::app::ParseSizeText(FTarget->currentText(), p.TargetMB)) p.TargetMB = -1;
  p.MaxHeight = FMaxHeight->currentData().toInt();
  p.FrameRate = FFrameRate->value();
  p.Audio = static_cast<TUserAudio>(FAudio->currentData().toInt());
  p.AudioKbps = FAudioKbps->value();
  p.Channels = FChannels->value();
  p.SampleRate = FSampleRate->currentData().toInt();
  p.Loudness = FLoudness->isChecked();
  p.LoudnessTarget = FLoudnessTarget->value();
  p.Tracks = static_cast<TUserTracks>(FTracks->currentData().toInt());
  // Languages are kept only in languages mode: " ENG, ,fra" gives ["eng", "fra"] after empty parts
  // are dropped and the rest trimmed and lower-cased.
  if (p.Tracks == TUserTracks::Languages)
    for (const QString& l : FLanguages->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) p.TrackLanguages << l.trimmed().toLower();
  p.Subtitles = FSubtitles->isChecked();
  return p;
}

QString TPresetEditor::FieldsProblem() const {
  const TUserPreset p = FieldsPreset();
  // The checks run in order and the first problem found is returned: the target size, then
  // CheckUserPreset, then the name.
  if (p.Rate == TUserRate::TargetSize && p.TargetMB < 0)
    return QStringLiteral("TargetSize=%1: is not a size such as 25, 25M or 0.7G").arg(FTarget->currentText());
  const std::vector<vx::app::TUserPresetProblem> problems = vx::app::CheckUserPreset(p);
  if (!problems.empty()) return problems.front().Text();
  // Another preset of the user's own, or a built-in one, holds the name already.
  const int taken = FStore.Find(p.Name);
  const int row = FList->currentRow();
  // self is true when the name found belongs to the selected preset, so saving a preset under its
  // own name is no clash; e.g. Find gives 1 and the row's kind is -2.
  const bool self = row >= 0 && static_cast<size_t>(row) < FRowKinds.size() && FRowKinds[static_cast<size_t>(row)] == -1 - taken;
  // A catalogue preset with this name and no user preset number is a built-in one, and it also
  // takes the name.
  if ((taken >= 0 && !self) || (FCatalogue.FindPreset(p.Name) > 0 && FCatalogue.UserPresetNumber(p.Name) == 0))
    return QStringLiteral("Name=%1: the name is taken").arg(p.Name);
  return QString();
}

void TPresetEditor::FieldsChanged() {
  if (FFilling) return;
  const TUserRate rate = static_cast<TUserRate>(FRate->currentData().toInt());
  // Only the widget of the chosen rate kind is visible.
  FQuality->setVisible(rate == TUserRate::Quality);
  FVideoKbps->setVisible(rate == TUserRate::Bitrate);
  FTarget->setVisible(rate == TUserRate::TargetSize);
  FLabels[6]->setText(rate == TUserRate::TargetSize ? FTexts.EdTargetChoices : QString());
  FLoudnessTarget->setEnabled(FLoudness->isChecked());
  FLanguages->setEnabled(static_cast<TUserTracks>(FTracks->currentData().toInt()) == TUserTracks::Languages);
  // Problems are checked only for the user's own presets, and only they have Save enabled or
  // disabled here; a built-in preset keeps Save disabled from ShowPreset.
  const QString why = SelectedIsUser() ? FieldsProblem() : QString();
  FProblem->setText(why);
  if (SelectedIsUser()) FSave->setEnabled(why.isEmpty());
}

QString TPresetEditor::FreeName(const QString& name) const {
  QString candidate = name;
  // Both the store and the catalogue are searched, and numbers are always added to the given name,
  // never to a numbered one: with "Film" and "Film (2)" taken, the result is "Film (3)".
  for (int n = 2; FStore.Find(candidate) >= 0 || FCatalogue.FindPreset(candidate) > 0; ++n)
    candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
  return candidate;
}

void TPresetEditor::Changed(const QString& select_name) {
  // The owner is told first, then the list is reloaded and the preset of that name is reselected;
  // a name not in the store leaves Load's selection in place.
  if (FOnChanged) FOnChanged();
  Load();
  const int i = FStore.Find(select_name);
  if (i < 0) return;
  for (size_t row = 0; row < FRowKinds.size(); ++row)
    if (FRowKinds[row] == -1 - i) FList->setCurrentRow(static_cast<int>(row));
}

bool TPresetEditor::Duplicate() {
  TUserPreset p = FieldsPreset();
  // For a built-in preset the catalogue's values are used, not the read-only form.
  if (!SelectedIsUser()) {
    // A built-in preset: its values, and its stable name as where it came from.
    const int kind = FRowKinds.empty() ? 0 : FRowKinds[static_cast<size_t>(std::max(0, FList->currentRow()))];
    if (kind > 0) p = vx::app::UserPresetFrom(FCatalogue.Preset(kind), FCatalogue.Preset(kind).t_FmtName);
  }
  // The name is cut to 64 characters before FreeName, which may add " (n)" after the cut.
  p.Name = FreeName(FTexts.EdCopyOf.arg(p.Name).left(64));
  QString why;
  if (!FStore.Save(p, QString(), &why)) {
    FDialogs.Tell(FTexts.EdInvalid.arg(why));
    return false;
  }
  Changed(p.Name);
  return true;
}

bool TPresetEditor::Rename() {
  if (!SelectedIsUser()) return false;
  // The selected preset is read from the store, so the rename starts from its saved values, not
  // from unsaved edits in the form.
  const TUserPreset old = FStore.Presets()[static_cast<size_t>(-1 - FRowKinds[static_cast<size_t>(FList->currentRow())])];
  const QString name = FDialogs.AskText(FTexts.EdRenamePrompt, old.Name).trimmed();
  // An empty or unchanged answer does nothing and shows no message.
  if (name.isEmpty() || name == old.Name) return false;
  TUserPreset p = old;
  p.Name = name;
  QString why;
  // A built-in preset's name is refused here, before the store is asked.
  if (FCatalogue.FindPreset(name) > 0 && FCatalogue.UserPresetNumber(name) == 0) why = QStringLiteral("Name=%1: the name is taken").arg(name);
  if (!why.isEmpty() || !FStore.Save(p, old.Name, &why)) {
    FDialogs.Tell(FTexts.EdInvalid.arg(why));
    return false;
  }
  Changed(p.Name);
  return true;
}

bool TPresetEditor::Delete() {
  if (!SelectedIsUser()) return false;
  // The preset is read from the store before asking, so the confirmation names the saved preset.
  const TUserPreset p = FStore.Presets()[static_cast<size_t>(-1 - FRowKinds[static_cast<size_t>(FList->currentRow())])];
  if (!FDialogs.AskYesNo(FTexts.EdDeleteAsk.arg(p.Name))) return false;
  QString why;
  if (!FStore.Remove(p.Name, &why)) {
    // The store's reason is shown as it stands.
    FDialogs.Tell(why);
    return false;
  }
  // After a delete the owner is told and the list is reloaded.
  Changed(QString());
  return true;
}

bool TPresetEditor::Save() {
  if (!SelectedIsUser()) return false;
  // The store is given the name the preset was saved under, which may differ from the name field.
  const TUserPreset old = FStore.Presets()[static_cast<size_t>(-1 - FRowKinds[static_cast<size_t>(FList->currentRow())])];
  const TUserPreset p = FieldsPreset();
  // The form is checked again here; if there is a problem it is shown in a message and nothing is
  // written.
  QString why = FieldsProblem();
  if (!why.isEmpty() || !FStore.Save(p, old.Name, &why)) {
    FDialogs.Tell(FTexts.EdInvalid.arg(why));
    return false;
  }
  Changed(p.Name);
  return true;
}

bool TPresetEditor::Import() {
  const QString path = FDialogs.ChooseOpenFile(FTexts.EdFileFilter);
  if (path.isEmpty()) return false;
  TUserPreset p;
  std::vector<vx::app::TUserPresetProblem> problems;
  QString why;
  if (!vx::app::ReadUserPresetFile(path, p, problems)) {
    // A file of the override format: the preset it makes, as one of the user's own.
    vx::app::TPresetCatalogue scratch = FCatalogue;
    std::vector<vx::app::TOverrideProblem> old_problems;
    const int id = problems.size() == 1 && problems.front().Line == 0 ? scratch.AddPresetFile(path, old_problems) : 0;
    if (id > 0) {
      // The name is the file name without its last extension: "/x/My Film.ini" gives "My Film".
      p = vx::app::UserPresetFrom(scratch.Preset(id), QFileInfo(path).completeBaseName());
    } else {
      // Both lists of problems are joined with "; " in the message.
      for (const auto& pr : problems) why += (why.isEmpty() ? QString() : QStringLiteral("; ")) + pr.Text();
      for (const auto& pr : old_problems) why += QStringLiteral("; ") + pr.Text();
      FDialogs.Tell(FTexts.EdImportFailed.arg(why));
      return false;
    }
  }
  // An imported name already in use gets a number from FreeName rather than replacing an existing
  // preset.
  p.Name = FreeName(p.Name);
  if (!FStore.Save(p, QString(), &why)) {
    FDialogs.Tell(FTexts.EdImportFailed.arg(why));
    return false;
  }
  Changed(p.Name);
  return true;
}

bool TPresetEditor::Export() {
  TUserPreset p = FieldsPreset();
  if (!SelectedIsUser()) {
    const int kind = FRowKinds[static_cast<size_t>(std::max(0, FList->currentRow()))];
    // A built-in preset is exported from the catalogue under its t_IniFmtName, unlike in
    // Duplicate, which uses t_FmtName.
    if (kind > 0) p = vx::app::UserPresetFrom(FCatalogue.Preset(kind), FCatalogue.Preset(kind).t_IniFmtName);
  }
  // The suggested file is the preset's name with the .vxpreset extension; an empty path means the
  // choice was cancelled.
  const QString path = FDialogs.ChooseSaveFile(p.Name + QStringLiteral(".vxpreset"), FTexts.EdFileFilter);
  if (path.isEmpty()) return false;
  QString why;
  // The preset is checked before writing; its first problem is reported in preference to a write
  // error.
  if (const QString problem = vx::app::CheckUserPreset(p).empty() ? QString() : vx::app::CheckUserPreset(p).front().Text();
      !problem.isEmpty() || !vx::app::WriteUserPresetFile(path, p, &why)) {
    FDialogs.Tell(FTexts.EdExportFailed.arg(problem.isEmpty() ? why : problem));
    return false;
  }
  return true;
}

bool TPresetEditor::SaveAsPreset(const TUserPreset& start) {
  // The suggested name is a free one based on the start preset's name, or on the title when it has
  // none; the user's answer is not passed through FreeName.
  const QString name = FDialogs.AskText(FTexts.EdRenamePrompt, FreeName(start.Name.isEmpty() ? FTexts.EdTitle : start.Name)).trimmed();
  if (name.isEmpty()) return false;
  TUserPreset p = start;
  p.Name = name;
  QString why;
  // Unlike in Duplicate and Import, a taken name is refused here rather than numbered, and both
  // the built-in presets and the user's own are checked.
  if (FCatalogue.FindPreset(name) > 0 && FCatalogue.UserPresetNumber(name) == 0) why = QStringLiteral("Name=%1: the name is taken").arg(name);
  if (FStore.Find(name) >= 0) why = QStringLiteral("Name=%1: the name is taken").arg(name);
  if (!why.isEmpty() || !FStore.Save(p, QString(), &why)) {
    FDialogs.Tell(FTexts.EdInvalid.arg(why));
    return false;
  }
  Changed(p.Name);
  return true;
}

}  // namespace vx::gui
