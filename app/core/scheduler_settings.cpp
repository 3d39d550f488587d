// The scheduler's part in a row's own settings: giving a row its settings, and measuring the
// black bars of an automatic crop before the row's first conversion.
#include "crop_detect.h"
#include "failure_causes.h"
#include "scheduler.h"

namespace vx::app {

namespace {

QString FromLib(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool TConvertScheduler::SetRowSettings(int row, const TFileSettings& settings) {
  if (row < 0 || static_cast<size_t>(row) >= FRows.size()) return false;
  const int record = FRows[static_cast<size_t>(row)].RecordIndex;
  TConvFileInfo& r = Rec(record);
  if (r.t_Status == csConverting) return false;
  if (r.t_Settings == settings) return true;
  r.t_Settings = settings;
  Changed(record);
  return true;
}

bool TConvertScheduler::ResolveAutoCrop(TConvFileInfo& r, QString* reason) {
  if (r.t_Settings.CropMode != TCropMode::Auto || r.t_Settings.Crop.Valid()) return true;
  if (!FCropDecoder.AVLibLoaded() && !FCropDecoder.LoadAVLib(LibraryFolder.toStdString())) {
    *reason = FromLib(FCropDecoder.LastErrMsg());
    return false;
  }
  if (!FCropDecoder.LoadFile(r.t_FileName.toStdString())) {
    *reason = FailureText(SourceCause(r.t_FileName), {}, FTexts);
    return false;
  }
  TCropDetection found;
  const bool ok = DetectCrop(FCropDecoder, r.t_DurationUs, found);
  FCropDecoder.CloseFile();
  if (!ok) return true;  // no pictures: nothing to crop (a sound file)
  r.t_Settings.Crop = found.Rect;
  return true;
}

}  // namespace vx::app
