// What a machine's vidod-convert can do, as `vidod-convert --version --json` tells it: its
// version, the encoders its FFmpeg libraries have (among those the presets can name) and the
// presets it knows. The desktop program gives a row to another machine only when that
// machine can make the row's output (TRemoteCaps::CanRun).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vx::app {

// The encoders the presets can name in their output options (-c:a, -c:v): the ones a
// machine's answer lists when its libraries have them.
const QStringList& PresetEncoderNames();

// The encoders named in output options ("-c:v libx264 -c:a aac ..."), in order, once each;
// "copy" is no encoder.
QStringList EncodersNamedIn(const QString& output_options);

struct TRemoteCaps {
  QString Version;       // "1.4.0"; empty when the answer could not be read
  QStringList Encoders;  // of PresetEncoderNames, those the machine's libraries have
  QStringList Presets;   // the presets' names (TConvertFmtInfo::t_IniFmtName)
  QString LibraryError;  // the machine's libraries did not load: why

  bool Valid() const { return !Version.isEmpty(); }
  // Whether the machine makes the same output for a preset and its encoders: the same
  // version (major.minor: the presets' options are the version's), the preset known there
  // and every encoder it names present. Empty, or why not.
  QString WhyNot(const QString& our_version, const QString& preset, const QStringList& encoders) const;
};

// Reads the "version" line of `vidod-convert --version --json` (the first line holding a JSON
// object with "event":"version"; lines before it, a login banner, are passed over).
TRemoteCaps ParseVersionAnswer(const QByteArray& output);

}  // namespace vx::app
