/*
 * Finds a VA-API render node where the H.264 or H.265 encoder really works, by running a trial
 * encode on each node. ProbeHardwareEncoders takes the trial as a parameter, so it can run with
 * any trial function. HardwareEncoders passes the real folder and EngineEncoderTrial once under
 * std::call_once, and every later call returns that cached result.
 */
#include "hw_encoders.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <mutex>

#include "vexlo/custom_ffmpeg.h"
#include "vexlo/exceptions.h"
#include "vexlo/loader.h"
#include "vexlo/option_text.h"

namespace vx::app {

THardwareEncoders ProbeHardwareEncoders(const QString& dri_folder, const TEncoderTrial& trial) {
  THardwareEncoders found;
  const QStringList nodes =
      QDir(dri_folder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files, QDir::Name);
  if (nodes.isEmpty()) {
    found.Why = QStringLiteral("no render node in %1").arg(dri_folder);
    return found;
  }
  QStringList reasons;
  // The first node where either encoder works wins, even if the other one fails there: renderD128
  // with only H.264 working gives H264 true and H265 false.
  for (const QString& node : nodes) {
    const QString device = QDir(dri_folder).filePath(node);
    QString why264, why265;
    const bool h264 = trial(device, "h264_vaapi", why264);
    const bool h265 = trial(device, "hevc_vaapi", why265);
    if (h264 || h265) {
      found.Device = device;
      found.H264 = h264;
      found.H265 = h265;
      found.Why.clear();
      return found;
    }
    // Each failed node adds one entry to the log text, with the H.264 reason preferred over the
    // H.265 one.
    reasons << QStringLiteral("%1: %2").arg(device, why264.isEmpty() ? why265 : why264);
  }
  found.Why = reasons.join(QStringLiteral("; "));
  return found;
}

// Runs a full conversion: a 0.2 s 256x144 test pattern is uploaded to the device as nv12, encoded,
// and discarded by the null muxer. Every failure, whether thrown or returned, becomes false with a
// message.
bool EngineEncoderTrial(const QString& device, const char* encoder, QString& why) {
  try {
    vx::TFFLoader loader;
    if (!loader.Loaded(vx::CEncoderLibraries) && !loader.Load(vx::CEncoderLibraries)) {
      why = QString::fromStdString(loader.LastErrMsg());
      return false;
    }
    std::unique_ptr<vx::TCustomFFmpeg> job = vx::TCustomFFmpeg::Create();
    job->ParseOptions("-f lavfi");
    if (job->OpenInputFile("testsrc2=size=256x144:rate=25:duration=0.2") < 0) {
      why = QString::fromStdString(job->LastErrMsg());
      return false;
    }
    job->ParseOptions("-vaapi_device " + vx::quote_cmdline_word(device.toStdString()) + " -vf format=nv12,hwupload -c:v " + encoder +
                      " -f null");
    if (job->OpenOutputFile("-", false) < 0) {
      why = QString::fromStdString(job->LastErrMsg());
      return false;
    }
    job->StartConvert(false);
    if (!job->Finished() || job->FatalException()) {
      why = QString::fromStdString(job->FatalException() ? job->FatalMessage() : job->LastErrMsg());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    why = QString::fromUtf8(e.what());
    return false;
  }
}

const THardwareEncoders& HardwareEncoders() {
  static std::once_flag once;
  static THardwareEncoders found;
  std::call_once(once, [] { found = ProbeHardwareEncoders(QStringLiteral("/dev/dri"), EngineEncoderTrial); });
  return found;
}

}  // namespace vx::app
