/*
 * A dialog that edits one or more rows' per-file settings: trim parts, crop, turn and mirror,
 * audio tracks with their default, subtitles, output name pattern and target size. Build makes the
 * widgets once, Load fills them from a TFileSettings, and Settings reads them back into a fresh
 * one. The preview repaints from Settings each time, so it always matches what Save would return.
 * Pictures and crop detection come asynchronously from a TFramePicker, and timeline moves reach it
 * through a 60 ms single-shot timer. Of the starting settings, only an auto crop's rectangle
 * (FOther) survives into Settings when the widgets cannot express it.
 */
#include "file_settings_win.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QProxyStyle>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "crop_detect.h"
#include "file_settings_options.h"
#include "frame_picker.h"
#include "option_builder.h"
#include "vexlo/bitmap.h"
#include "vexlo/ff_decoder.h"

namespace vx::gui {

using vx::app::TCropMode;
using vx::app::TFileSettings;
using vx::app::TSubtitleMode;
using vx::app::TTrimPart;

namespace {

// The picture's least room: the dialog fits an 800x600 screen.
constexpr int CPictureWidth = 320;
// The label's minimum height; the preview is scaled up to at most twice these sizes.
constexpr int CPictureHeight = 180;

// The slider's style with a left click that jumps to where it lands.
class TTimelineStyle : public QProxyStyle {
 public:
  // The proxy builds its own base style from the given style's name (the default style when there
  // is none), instead of taking over the given style object, which QProxyStyle would then own.
  explicit TTimelineStyle(QStyle* base) : QProxyStyle(base ? base->name() : QString()) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // The left button sets the slider to the clicked position instead of paging toward it.
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

// FOther keeps the starting settings for Settings; a title for several rows shows their count
// instead of a file name.
TFileSettingsWin::TFileSettingsWin(const vx::app::TSourceFacts& source, const TFileSettings& settings, int rows,
                                   const QString& library_folder, const vx::app::TLanguageTexts& texts, QWidget* parent)
    : QDialog(parent), FSource(source), FTexts(texts), FOther(settings) {
  setObjectName(QStringLiteral("FileSettingsWin"));
  setWindowTitle(rows > 1 ? texts.FsTitleMany.arg(rows) : texts.FsTitle.arg(QFileInfo(source.FileName).fileName()));
  if (FSource.Streams.empty()) {
    // A row of a list saved by an earlier version has no facts yet: an open gives them (here,
    // once; such rows are read again when they convert anyway).
    vx::TFFDecoder d;
    // When either load fails, FSource keeps its empty stream list, and FOpen below is false unless
    // MainVideo finds a stream.
    if (d.LoadAVLib(library_folder.toStdString()) && d.LoadFile(source.FileName.toStdString()))
      FSource = vx::app::SourceFactsOf(d);
  }
  FPicker = std::make_unique<TFramePicker>(FSource.FileName, library_folder);
  // FOpen gates every picture request and crop detection; without it the dialog still edits
  // settings, with a black preview.
  FOpen = FPicker->Usable() && vx::app::MainVideo(FSource) != nullptr;
  FPicker->OnPicture = [this](int64_t us, const QImage& picture) {
    // A picture on its way when the cursor moved on is not shown: the newer one follows.
    if (us != FAsked) return;
    if (!picture.isNull()) FFrame = picture;
    ShowPicture();
    // Every answer is counted and signalled, even a null picture that left the last frame in
    // place.
    ++FPicturesShown;
    emit pictureShown();
  };
  // Margins are derived from the found rectangle. For example, a 1080-pixel-high source with Y 140
  // and Height 800 gives top 140 and bottom 1080-140-800 = 140. The margin boxes' signals are
  // blocked so that four valueChanged calls do not each force Manual and repaint.
  FPicker->OnDetected = [this](const vx::app::TCropDetection& found) {
    if (found.Pictures > 0) {
      const QSignalBlocker b1(FTop), b2(FBottom), b3(FLeft), b4(FRight);
      FTop->setValue(found.Rect.Y);
      FLeft->setValue(found.Rect.X);
      FBottom->setValue(std::max(0, FSource.Height - found.Rect.Y - found.Rect.Height));
      FRight->setValue(std::max(0, FSource.Width - found.Rect.X - found.Rect.Width));
    }
    (found.Bars ? FCropManual : FCropNone)->setChecked(true);
    ShowPicture();
    ++FDetections;
    emit cropDetected();
  };
  Build();
  Load(settings);
  // Asks for the first picture and sets the time label.
  SeekTo(0);
  // Never larger than the screen it opens on.
  if (const QScreen* screen = parent ? parent->screen() : nullptr) {
    // The 16x48 pixels left over leave room for the window frame and title bar.
    const QSize room = screen->availableGeometry().size() - QSize(16, 48);
    // At least 960x720 (or the size hint if that is larger), then cut down to the screen's room.
    resize(sizeHint().expandedTo(QSize(960, 720)).boundedTo(room));
  }
}

TFileSettingsWin::~TFileSettingsWin() = default;

QString TFileSettingsWin::TimeText(int64_t us) const { return vx::app::TimeWord(us); }

void TFileSettingsWin::Build() {
  auto* top = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  top->addLayout(columns, 1);

  // --- left: the picture, the timeline and the parts ---
  auto* left = new QVBoxLayout;
  columns->addLayout(left, 3);
  FPictureLabel = new QLabel(this);
  FPictureLabel->setObjectName(QStringLiteral("fsPicture"));
  FPictureLabel->setMinimumSize(CPictureWidth, CPictureHeight);
  FPictureLabel->setAlignment(Qt::AlignCenter);
  FPictureLabel->setStyleSheet(QStringLiteral("background: black"));
  left->addWidget(FPictureLabel, 1);
  auto* line = new QHBoxLayout;
  FTimeline = new QSlider(Qt::Horizontal, this);
  FTimeline->setObjectName(QStringLiteral("fsTimeline"));
  const int64_t duration = FSource.Duration > 0 ? FSource.Duration : 0;
  // Tenths of a second: fine enough to aim, and the range of an int for any film.
  FTimeline->setRange(0, static_cast<int>(duration / 100000));
  // One page step is ten tenths, one second.
  FTimeline->setPageStep(10);
  // A click on the timeline goes to the time under the cursor (a timeline, not a scroll bar).
  auto* timeline_style = new TTimelineStyle(FTimeline->style());
  // setStyle does not take ownership, so the timeline is made the style's parent and deletes it.
  timeline_style->setParent(FTimeline);
  FTimeline->setStyle(timeline_style);
  FTimeLabel = new QLabel(this);
  FTimeLabel->setObjectName(QStringLiteral("fsTime"));
  line->addWidget(FTimeline, 1);
  line->addWidget(FTimeLabel);
  left->addLayout(line);
  // Each slider move updates the label at once and restarts this timer. Only the position held for
  // 60 ms is requested, so dragging does not queue a picture per step.
  FSeekTimer = new QTimer(this);
  FSeekTimer->setSingleShot(true);
  FSeekTimer->setInterval(60);
  connect(FTimeline, &QSlider::valueChanged, this, [this](int v) {
    FTimeLabel->setText(TimeText(static_cast<int64_t>(v) * 100000));
    FSeekTimer->start();
  });
  connect(FSeekTimer, &QTimer::timeout, this, [this] { SeekTo(Cursor()); });

  auto* trim = new QGroupBox(FTexts.FsTrimGroup, this);
  auto* trim_layout = new QGridLayout(trim);
  auto button = [this](const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  QPushButton* set_start = button(FTexts.FsSetStart, "fsSetStart");
  QPushButton* set_end = button(FTexts.FsSetEnd, "fsSetEnd");
  QPushButton* add_part = button(FTexts.FsAddPart, "fsAddPart");
  QPushButton* remove_part = button(FTexts.FsRemovePart, "fsRemovePart");
  FPartList = new QListWidget(this);
  FPartList->setObjectName(QStringLiteral("fsParts"));
  FPartList->setMaximumHeight(60);
  trim_layout->addWidget(set_start, 0, 0);
  trim_layout->addWidget(set_end, 0, 1);
  trim_layout->addWidget(add_part, 1, 0);
  trim_layout->addWidget(remove_part, 1, 1);
  trim_layout->addWidget(FPartList, 2, 0, 1, 2);
  left->addWidget(trim);
  // A start at or after the marked end drops the end, so the part runs to the end of the file
  // (-1).
  connect(set_start, &QPushButton::clicked, this, [this] {
    FMarkStart = Cursor();
    if (FMarkEnd >= 0 && FMarkEnd <= FMarkStart) FMarkEnd = -1;
    RefreshParts();
  });
  // An end at or before the start resets the start to 0. For example, start 30 s and then end 10 s
  // gives the part 0 to 10 s.
  connect(set_end, &QPushButton::clicked, this, [this] {
    FMarkEnd = Cursor();
    if (FMarkEnd <= FMarkStart) FMarkStart = 0;
    RefreshParts();
  });
  // An end of -1 counts as open, so such a part overlaps anything after its start. Existing {10 s,
  // 20 s} and new {20 s, 30 s} are apart, since 20 <= 20; new {15 s, -1} is refused. The list
  // stays sorted by start, and the mark is cleared.
  connect(add_part, &QPushButton::clicked, this, [this] {
    // The marked part joins the list in its place; one that overlaps another is not added.
    const TTrimPart p{FMarkStart, FMarkEnd};
    for (const TTrimPart& o : FParts) {
      const bool apart = (p.End >= 0 && p.End <= o.Start) || (o.End >= 0 && o.End <= p.Start);
      if (!apart) return;
    }
    FParts.push_back(p);
    std::sort(FParts.begin(), FParts.end(), [](const TTrimPart& a, const TTrimPart& b) { return a.Start < b.Start; });
    FMarkStart = 0;
    FMarkEnd = -1;
    RefreshParts();
  });
  // The list's rows follow FParts, with the pending mark last; selecting the mark's row is out of
  // range and removes nothing.
  connect(remove_part, &QPushButton::clicked, this, [this] {
    const int row = FPartList->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= FParts.size()) return;
    FParts.erase(FParts.begin() + row);
    RefreshParts();
  });

  // --- right: crop, turn, tracks, subtitles, name ---
  // In a scroll area: on a small screen the choices scroll, the picture stays.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("fsChoices"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* choices = new QWidget(scroll);
  auto* right = new QVBoxLayout(choices);
  right->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(choices);
  columns->addWidget(scroll, 2);
  auto* crop = new QGroupBox(FTexts.FsCropGroup, this);
  auto* crop_layout = new QGridLayout(crop);
  FCropNone = new QRadioButton(FTexts.FsCropNone, this);
  FCropNone->setObjectName(QStringLiteral("fsCropNone"));
  FCropAuto = new QRadioButton(FTexts.FsCropAuto, this);
  FCropAuto->setObjectName(QStringLiteral("fsCropAuto"));
  FCropManual = new QRadioButton(FTexts.FsCropManual, this);
  FCropManual->setObjectName(QStringLiteral("fsCropManual"));
  QPushButton* detect = button(FTexts.FsDetect, "fsDetect");
  detect->setEnabled(FOpen);
  crop_layout->addWidget(FCropNone, 0, 0, 1, 2);
  crop_layout->addWidget(FCropAuto, 1, 0, 1, 4);
  crop_layout->addWidget(FCropManual, 2, 0, 1, 2);
  crop_layout->addWidget(detect, 2, 2, 1, 2);
  // Margins run from 0 to 8192 in steps of 2. Editing any margin by hand switches to Manual crop
  // and repaints.
  auto margin = [&](const QString& text, const char* name, int row, int col) {
    auto* s = new QSpinBox(this);
    s->setObjectName(QLatin1String(name));
    s->setRange(0, 8192);
    s->setSingleStep(2);
    crop_layout->addWidget(new QLabel(text, this), row, col);
    crop_layout->addWidget(s, row, col + 1);
    connect(s, &QSpinBox::valueChanged, this, [this] {
      FCropManual->setChecked(true);
      ShowPicture();
    });
    return s;
  };
  FTop = margin(FTexts.FsMarginTop, "fsTop", 3, 0);
  FBottom = margin(FTexts.FsMarginBottom, "fsBottom", 3, 2);
  FLeft = margin(FTexts.FsMarginLeft, "fsLeft", 4, 0);
  FRight = margin(FTexts.FsMarginRight, "fsRight", 4, 2);
  for (QRadioButton* r : {FCropNone, FCropAuto, FCropManual})
    connect(r, &QRadioButton::toggled, this, [this] { ShowPicture(); });
  connect(detect, &QPushButton::clicked, this, [this] { Detect(); });
  right->addWidget(crop);

  auto* turn = new QGroupBox(FTexts.FsTurnGroup, this);
  auto* turn_layout = new QGridLayout(turn);
  QPushButton* turn_left = button(FTexts.FsTurnLeft, "fsTurnLeft");
  QPushButton* turn_right = button(FTexts.FsTurnRight, "fsTurnRight");
  FTurnLabel = new QLabel(this);
  FTurnLabel->setObjectName(QStringLiteral("fsTurn"));
  FFlipH = new QCheckBox(FTexts.FsFlipH, this);
  FFlipH->setObjectName(QStringLiteral("fsFlipH"));
  FFlipV = new QCheckBox(FTexts.FsFlipV, this);
  FFlipV->setObjectName(QStringLiteral("fsFlipV"));
  turn_layout->addWidget(turn_left, 0, 0);
  turn_layout->addWidget(FTurnLabel, 0, 1, Qt::AlignCenter);
  turn_layout->addWidget(turn_right, 0, 2);
  turn_layout->addWidget(FFlipH, 1, 0);
  turn_layout->addWidget(FFlipV, 1, 2);
  connect(turn_left, &QPushButton::clicked, this, [this] {
    // Adding 270 is a quarter turn left, so FRotate stays one of 0, 90, 180 and 270 (0 goes to
    // 270).
    FRotate = (FRotate + 270) % 360;
    RefreshTurn();
  });
  connect(turn_right, &QPushButton::clicked, this, [this] {
    FRotate = (FRotate + 90) % 360;
    RefreshTurn();
  });
  connect(FFlipH, &QCheckBox::toggled, this, [this] { ShowPicture(); });
  connect(FFlipV, &QCheckBox::toggled, this, [this] { ShowPicture(); });
  right->addWidget(turn);

  auto* tracks = new QGroupBox(FTexts.FsTracksGroup, this);
  auto* tracks_layout = new QVBoxLayout(tracks);
  FTracks = new QListWidget(this);
  FTracks->setObjectName(QStringLiteral("fsTracks"));
  FTracks->setMaximumHeight(56);
  FDefaultTrack = new QComboBox(this);
  FDefaultTrack->setObjectName(QStringLiteral("fsDefaultTrack"));
  // A row's index is the track's place among the audio streams; AudioTracks and the default
  // combo's data both use that place.
  const auto audio = vx::app::StreamsOfType(FSource, 'a');
  for (size_t i = 0; i < audio.size(); ++i) {
    QString text = FTexts.FsTrack.arg(i + 1);
    if (!audio[i]->Language.isEmpty()) text += QStringLiteral(" [%1]").arg(audio[i]->Language);
    if (!audio[i]->Title.isEmpty()) text += QStringLiteral(" ") + audio[i]->Title;
    if (!audio[i]->Codec.isEmpty()) text += QStringLiteral(" (%1)").arg(audio[i]->Codec);
    auto* item = new QListWidgetItem(text, FTracks);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Every track starts checked; Load then sets the actual choice.
    item->setCheckState(Qt::Checked);
    FDefaultTrack->addItem(FTexts.FsDefaultTrack.arg(text), static_cast<int>(i));
  }
  tracks_layout->addWidget(FTracks);
  tracks_layout->addWidget(FDefaultTrack);
  // With no audio stream, the whole group is disabled.
  tracks->setEnabled(!audio.empty());
  right->addWidget(tracks);

  auto* subs = new QGroupBox(FTexts.FsSubsGroup, this);
  auto* subs_layout = new QGridLayout(subs);
  FSubtitles = new QComboBox(this);
  FSubtitles->setObjectName(QStringLiteral("fsSubtitles"));
  FSubtitles->addItem(FTexts.FsSubsKeep, QStringLiteral("keep"));
  FSubtitles->addItem(FTexts.FsSubsNone, QStringLiteral("none"));
  const auto subtitles = vx::app::StreamsOfType(FSource, 's');
  for (size_t i = 0; i < subtitles.size(); ++i) {
    QString text = FTexts.FsTrack.arg(i + 1);
    if (!subtitles[i]->Language.isEmpty()) text += QStringLiteral(" [%1]").arg(subtitles[i]->Language);
    text += QStringLiteral(" (%1)").arg(subtitles[i]->Codec);
    // The data "burn:N" holds N, the place among subtitle streams; Settings reads N after the five
    // characters of "burn:".
    FSubtitles->addItem(FTexts.FsSubsBurn.arg(text), QStringLiteral("burn:%1").arg(i));
  }
  QPushButton* add_file = button(FTexts.FsSubsAddFile, "fsAddSubtitleFile");
  FBurnFile = new QCheckBox(FTexts.FsBurnFile, this);
  FBurnFile->setObjectName(QStringLiteral("fsBurnFile"));
  subs_layout->addWidget(FSubtitles, 0, 0);
  subs_layout->addWidget(add_file, 0, 1);
  subs_layout->addWidget(FBurnFile, 1, 0, 1, 2);
  connect(add_file, &QPushButton::clicked, this, [this] { AddSubtitleFile(); });
  connect(FSubtitles, &QComboBox::currentIndexChanged, this, [this] {
    // Burning applies only to an added subtitle file, so the box is enabled just for the "file"
    // choice.
    FBurnFile->setEnabled(FSubtitles->currentData().toString() == QLatin1String("file"));
  });
  right->addWidget(subs);

  auto* name = new QGroupBox(FTexts.FsNameGroup, this);
  auto* name_layout = new QGridLayout(name);
  FName = new QLineEdit(this);
  FName->setObjectName(QStringLiteral("fsName"));
  FName->setPlaceholderText(QStringLiteral("{name}"));
  FName->setToolTip(FTexts.FsNameHelp);
  auto* help = new QLabel(FTexts.FsNameHelp, this);
  help->setWordWrap(true);
  FNameError = new QLabel(this);
  FNameError->setObjectName(QStringLiteral("fsNameError"));
  FNameError->setWordWrap(true);
  FNameError->setStyleSheet(QStringLiteral("color: #b00020"));
  FTargetSize = new QDoubleSpinBox(this);
  FTargetSize->setObjectName(QStringLiteral("fsTargetSize"));
  FTargetSize->setRange(0, 1000000);
  FTargetSize->setDecimals(1);
  name_layout->addWidget(FName, 0, 0, 1, 2);
  name_layout->addWidget(help, 1, 0, 1, 2);
  name_layout->addWidget(FNameError, 2, 0, 1, 2);
  name_layout->addWidget(new QLabel(FTexts.FsTargetSize, this), 3, 0);
  name_layout->addWidget(FTargetSize, 3, 1);
  right->addWidget(name);
  right->addStretch(1);
  // The width fits the choices plus a vertical scroll bar, since horizontal scrolling is turned
  // off.
  scroll->setMinimumWidth(choices->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());

  auto* buttons = new QDialogButtonBox(this);
  FOk = buttons->addButton(FTexts.Save_Str, QDialogButtonBox::AcceptRole);
  FOk->setObjectName(QStringLiteral("fsOk"));
  QPushButton* cancel = buttons->addButton(FTexts.Cancel_Str, QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("fsCancel"));
  QPushButton* reset = buttons->addButton(FTexts.FsReset, QDialogButtonBox::ResetRole);
  reset->setObjectName(QStringLiteral("fsReset"));
  QPushButton* preset = buttons->addButton(FTexts.FsSaveAsPreset, QDialogButtonBox::ActionRole);
  preset->setObjectName(QStringLiteral("fsSaveAsPreset"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Reset loads default settings, which clears the trim, the crop and the rest; the source facts
  // stay.
  connect(reset, &QPushButton::clicked, this, [this] { Load(TFileSettings()); });
  connect(preset, &QPushButton::clicked, this, [this] { emit saveAsPresetRequested(Settings()); });
  connect(FName, &QLineEdit::textChanged, this, [this](const QString& text) {
    QString pattern, why;
    // An empty pattern is allowed. A bad one shows its reason and disables Save, and Settings also
    // drops it.
    const bool ok = text.isEmpty() || vx::app::ParseNamePattern(text, pattern, &why);
    FNameError->setText(ok ? QString() : FTexts.FsBadName.arg(why));
    FOk->setEnabled(ok);
  });
}

// The margin boxes are blocked so that zeroing and setting them does not force Manual before the
// right radio is chosen. Manual margins are derived from the rectangle the same way as after
// detection.
void TFileSettingsWin::Load(const TFileSettings& s) {
  FParts = s.Trim;
  FMarkStart = 0;
  FMarkEnd = -1;
  const QSignalBlocker b1(FTop), b2(FBottom), b3(FLeft), b4(FRight);
  FTop->setValue(0);
  FBottom->setValue(0);
  FLeft->setValue(0);
  FRight->setValue(0);
  if (s.CropMode == TCropMode::Manual) {
    FTop->setValue(s.Crop.Y);
    FLeft->setValue(s.Crop.X);
    FBottom->setValue(std::max(0, FSource.Height - s.Crop.Y - s.Crop.Height));
    FRight->setValue(std::max(0, FSource.Width - s.Crop.X - s.Crop.Width));
  }
  (s.CropMode == TCropMode::Auto ? FCropAuto : s.CropMode == TCropMode::Manual ? FCropManual : FCropNone)->setChecked(true);
  FRotate = s.Rotate;
  FFlipH->setChecked(s.FlipH);
  FFlipV->setChecked(s.FlipV);
  for (int i = 0; i < FTracks->count(); ++i) {
    // An empty AudioTracks means every track is kept.
    const bool kept = s.AudioTracks.empty() || std::find(s.AudioTracks.begin(), s.AudioTracks.end(), i) != s.AudioTracks.end();
    FTracks->item(i)->setCheckState(kept ? Qt::Checked : Qt::Unchecked);
  }
  // The default is the explicit DefaultAudio, else the first chosen track, else 0. For example,
  // AudioTracks {2, 3} with DefaultAudio -1 gives 2; a value not in the combo selects its first
  // item.
  const int def = s.DefaultAudio >= 0 ? s.DefaultAudio : s.AudioTracks.empty() ? 0 : s.AudioTracks.front();
  FDefaultTrack->setCurrentIndex(std::max(0, FDefaultTrack->findData(def)));
  // A file chosen before stays in the list as one more choice.
  if (const int at = FSubtitles->findData(QStringLiteral("file")); at >= 0) FSubtitles->removeItem(at);
  FSubtitleFile = s.SubtitleFile;
  // The old "file" item was removed above, so the combo holds at most one file choice.
  if (!FSubtitleFile.isEmpty())
    FSubtitles->addItem(FTexts.FsSubsFile.arg(QFileInfo(FSubtitleFile).fileName()), QStringLiteral("file"));
  QString key = QStringLiteral("keep");
  if (s.Subtitles == TSubtitleMode::None) key = QStringLiteral("none");
  if (s.Subtitles == TSubtitleMode::Burn) key = QStringLiteral("burn:%1").arg(s.BurnIndex);
  if (s.Subtitles == TSubtitleMode::External) key = QStringLiteral("file");
  // A key with no item, such as a burn place beyond the list, falls back to the first item,
  // "keep".
  FSubtitles->setCurrentIndex(std::max(0, FSubtitles->findData(key)));
  FBurnFile->setChecked(s.BurnFile);
  FBurnFile->setEnabled(key == QLatin1String("file"));
  FName->setText(s.NamePattern);
  FTargetSize->setValue(s.TargetSizeMB);
  RefreshParts();
  RefreshTurn();
}

TFileSettings TFileSettingsWin::Settings() const {
  TFileSettings s;
  s.Trim = FParts;
  // A part marked but not added counts too: the user set a start or an end and pressed Save.
  if (FParts.empty() && (FMarkStart > 0 || FMarkEnd >= 0)) s.Trim.push_back({FMarkStart, FMarkEnd});
  // An auto crop reuses the earlier rectangle only when the starting settings were already auto;
  // otherwise the rectangle is left for detection at conversion.
  if (FCropAuto->isChecked()) {
    s.CropMode = TCropMode::Auto;
    if (FOther.CropMode == TCropMode::Auto) s.Crop = FOther.Crop;
  } else if (FCropManual->isChecked()) {
    // The width comes first, then height, X and Y. For example, a 1920x1080 source with top and
    // bottom 140 gives 1920x800 at (0, 140). Zero margins make the full frame, which sets no crop,
    // so CropMode keeps its default.
    const vx::app::TCropRect r{FSource.Width - FLeft->value() - FRight->value(),
                               FSource.Height - FTop->value() - FBottom->value(), FLeft->value(), FTop->value()};
    if (r.Valid() && (r.Width < FSource.Width || r.Height < FSource.Height)) {
      s.CropMode = TCropMode::Manual;
      s.Crop = r;
    }
  }
  s.Rotate = FRotate;
  s.FlipH = FFlipH->isChecked();
  s.FlipV = FFlipV->isChecked();
  // For example, three tracks with the first and third checked give {0, 2}. All checked with
  // default 0 is written as an empty list, the form that Load reads back as all.
  bool all = true;
  for (int i = 0; i < FTracks->count(); ++i) {
    if (FTracks->item(i)->checkState() == Qt::Checked) s.AudioTracks.push_back(i);
    else all = false;
  }
  const int def = FDefaultTrack->currentData().toInt();
  if (all && def == 0) {
    s.AudioTracks.clear();  // every track, the first the default: as the preset does
  } else if (std::find(s.AudioTracks.begin(), s.AudioTracks.end(), def) != s.AudioTracks.end()) {
    s.DefaultAudio = def;
  }
  const QString key = FSubtitles->currentData().toString();
  if (key == QLatin1String("none")) s.Subtitles = TSubtitleMode::None;
  if (key.startsWith(QLatin1String("burn:"))) {
    s.Subtitles = TSubtitleMode::Burn;
    s.BurnIndex = key.mid(5).toInt();
  }
  if (key == QLatin1String("file")) {
    s.Subtitles = TSubtitleMode::External;
    s.SubtitleFile = FSubtitleFile;
    s.BurnFile = FBurnFile->isChecked();
  }
  QString pattern;
  // An invalid pattern leaves NamePattern at its default.
  if (vx::app::ParseNamePattern(FName->text(), pattern, nullptr)) s.NamePattern = pattern;
  s.TargetSizeMB = FTargetSize->value();
  return s;
}

// The slider counts tenths of a second, so for example 123 gives 12,300,000 µs.
int64_t TFileSettingsWin::Cursor() const { return static_cast<int64_t>(FTimeline->value()) * 100000; }

// The slider's signals are blocked so that a programmatic move neither restarts the seek timer nor
// asks again. The label shows the slider's tenth, while FAsked keeps the exact time (negative
// becomes 0), the value OnPicture compares answers with.
void TFileSettingsWin::SeekTo(int64_t us) {
  {
    const QSignalBlocker block(FTimeline);
    FTimeline->setValue(static_cast<int>(us / 100000));
  }
  FTimeLabel->setText(TimeText(Cursor()));
  if (!FOpen) return;
  FAsked = us < 0 ? 0 : us;
  FPicker->RequestPicture(FAsked);
}

// Without a frame, the label and FShown are cleared.
void TFileSettingsWin::ShowPicture() {
  if (FFrame.isNull()) {
    FShown = QImage();
    FPictureLabel->setPixmap(QPixmap());
    return;
  }
  // A converted copy is painted, so FFrame stays untouched for the next repaint.
  QImage picture = FFrame.convertToFormat(QImage::Format_RGB32);
  // The crop's rectangle, in the stored picture's pixels, over a darkened outside.
  const TFileSettings s = Settings();
  // The crop is drawn before turning, in the stored picture's coordinates, so it turns and mirrors
  // with the picture.
  if (s.CropMode != TCropMode::None && s.Crop.Valid()) {
    QPainter p(&picture);
    const QRect keep(s.Crop.X, s.Crop.Y, s.Crop.Width, s.Crop.Height);
    QRegion outside(picture.rect());
    outside -= keep;
    p.setClipRegion(outside);
    // The clip limits the darkening (alpha 140) to the area outside the kept rectangle.
    p.fillRect(picture.rect(), QColor(0, 0, 0, 140));
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 200, 0), 2));
    p.drawRect(keep.adjusted(0, 0, -1, -1));
  }
  // Shown as the output will be: upright, turned and mirrored.
  const vx::app::TStreamFact* v = vx::app::MainVideo(FSource);
  // The stream's own rotation is undone first, then the user's turn is added. For example,
  // Rotation 90 with Rotate 90 gives (270 + 90) % 360 = 0, so the picture is not turned.
  const int turn = ((v ? 360 - v->Rotation : 0) + s.Rotate) % 360;
  if (turn != 0) picture = picture.transformed(QTransform().rotate(turn));
  if (s.FlipH || s.FlipV) picture = picture.mirrored(s.FlipH, s.FlipV);
  FShown = picture;
  // The picture is scaled to the label, at most 640x360, with its aspect ratio kept.
  FPictureLabel->setPixmap(QPixmap::fromImage(
      picture.scaled(FPictureLabel->size().boundedTo(QSize(CPictureWidth * 2, CPictureHeight * 2)), Qt::KeepAspectRatio,
                     Qt::SmoothTransformation)));
}

// The added parts come first, in FParts order, which the remove button depends on, followed by the
// pending mark.
void TFileSettingsWin::RefreshParts() {
  FPartList->clear();
  auto text = [this](const TTrimPart& p) {
    return QStringLiteral("%1: %2   %3: %4")
        .arg(FTexts.FsPartStart, TimeText(p.Start), FTexts.FsPartEnd, p.End >= 0 ? TimeText(p.End) : FTexts.FsToEnd);
  };
  for (const TTrimPart& p : FParts) FPartList->addItem(text(p));
  // The mark is listed, in blue after "»", only once a start past 0 or an end has been set.
  if (FMarkStart > 0 || FMarkEnd >= 0) {
    auto* marked = new QListWidgetItem(QStringLiteral("» ") + text({FMarkStart, FMarkEnd}), FPartList);
    marked->setForeground(QColor(0, 110, 200));
  }
}

void TFileSettingsWin::RefreshTurn() {
  // The label shows the angle, and the preview is redrawn with the new turn.
  FTurnLabel->setText(QStringLiteral("%1°").arg(FRotate));
  ShowPicture();
}

void TFileSettingsWin::Detect() {
  // Detection covers the whole duration; its result arrives in OnDetected.
  if (FOpen) FPicker->RequestDetection(FSource.Duration);
}

void TFileSettingsWin::AddSubtitleFile() {
  // The dialog starts in the source's folder and lists only these subtitle extensions; a cancelled
  // dialog returns an empty name.
  const QString file = QFileDialog::getOpenFileName(this, FTexts.FsSubsAddFile, QFileInfo(FSource.FileName).path(),
                                                    QStringLiteral("*.srt *.ass *.ssa *.vtt"));
  UseSubtitleFile(file);
}

void TFileSettingsWin::UseSubtitleFile(const QString& file) {
  // An empty or non-subtitle name is ignored. Otherwise the current settings are reloaded with the
  // file as External, which adds the file to the combo and selects it.
  if (file.isEmpty() || !vx::app::IsSubtitleFileName(file)) return;
  TFileSettings s = Settings();
  s.Subtitles = TSubtitleMode::External;
  s.SubtitleFile = file;
  Load(s);
}

}  // namespace vx::gui
