// The settings of the selected rows: parts to keep chosen on a timeline with the picture
// under the cursor, the crop (detected or by margins, drawn over the picture), the turn and
// mirrors, the sound tracks and the default one, the subtitles, the output's name and a target
// size. The first row's source is shown; the settings go to every row when accepted.
#pragma once

#include <QDialog>
#include <QImage>
#include <memory>

#include "file_settings.h"
#include "language.h"
#include "source_facts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace vx::gui {

class TFramePicker;

class TFileSettingsWin : public QDialog {
  Q_OBJECT
 public:
  // `library_folder`: where the decoder's libraries are; `rows`: how many rows get the settings.
  TFileSettingsWin(const vx::app::TSourceFacts& source, const vx::app::TFileSettings& settings, int rows,
                   const QString& library_folder, const vx::app::TLanguageTexts& texts, QWidget* parent = nullptr);
  ~TFileSettingsWin() override;

  // The settings as the dialog shows them.
  vx::app::TFileSettings Settings() const;
  // Moves the timeline's cursor (microseconds) and asks for that picture (shown when it has
  // been decoded, off the main thread).
  void SeekTo(int64_t us);
  // Pictures shown and detections applied so far (tests wait on them).
  int PicturesShown() const { return FPicturesShown; }
  int Detections() const { return FDetections; }
  int64_t Cursor() const;
  // The picture shown (for the tests), with the crop's rectangle drawn over it.
  QImage Picture() const { return FShown; }
  // Chooses a subtitle file (what "Add file ..." does after its file dialog).
  void UseSubtitleFile(const QString& file);

 signals:
  // "Save as preset ...": the integrator's preset editor takes the settings from here.
  void saveAsPresetRequested(const vx::app::TFileSettings& settings);
  // A picture asked for is shown; "Detect" has set the crop.
  void pictureShown();
  void cropDetected();

 private:
  void Build();
  void Load(const vx::app::TFileSettings& s);
  void ShowPicture();
  void RefreshParts();
  void RefreshTurn();
  void Detect();
  void AddSubtitleFile();
  QString TimeText(int64_t us) const;

  vx::app::TSourceFacts FSource;
  const vx::app::TLanguageTexts& FTexts;
  std::unique_ptr<TFramePicker> FPicker;
  bool FOpen = false;
  int FPicturesShown = 0, FDetections = 0;
  int64_t FAsked = -1;  // the picture last asked for
  QImage FFrame, FShown;

  std::vector<vx::app::TTrimPart> FParts;
  int64_t FMarkStart = 0, FMarkEnd = -1;
  int32_t FRotate = 0;
  vx::app::TFileSettings FOther;  // what the dialog does not show (an automatic crop's rectangle)
  QString FSubtitleFile;

  QLabel* FPictureLabel = nullptr;
  QSlider* FTimeline = nullptr;
  QLabel* FTimeLabel = nullptr;
  QTimer* FSeekTimer = nullptr;
  QListWidget* FPartList = nullptr;
  QRadioButton *FCropNone = nullptr, *FCropAuto = nullptr, *FCropManual = nullptr;
  QSpinBox *FTop = nullptr, *FBottom = nullptr, *FLeft = nullptr, *FRight = nullptr;
  QLabel* FTurnLabel = nullptr;
  QCheckBox *FFlipH = nullptr, *FFlipV = nullptr;
  QListWidget* FTracks = nullptr;
  QComboBox* FDefaultTrack = nullptr;
  QComboBox* FSubtitles = nullptr;
  QCheckBox* FBurnFile = nullptr;
  QLineEdit* FName = nullptr;
  QLabel* FNameError = nullptr;
  QDoubleSpinBox* FTargetSize = nullptr;
  QPushButton* FOk = nullptr;
};

}  // namespace vx::gui
