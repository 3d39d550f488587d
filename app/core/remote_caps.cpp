/*
 * Decides whether another machine can make a row's output. ParseVersionAnswer fills a TRemoteCaps
 * from the first JSON "version" line of that machine's answer. EncodersNamedIn pulls the encoder
 * names out of a row's output options. TRemoteCaps::WhyNot checks both against this side's version
 * and the row's preset, and returns the first reason it finds, or an empty text when the machine
 * can run the row.
 */
#include "remote_caps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace vx::app {

// The list is built once, on the first call, and the same object is returned after that.
const QStringList& PresetEncoderNames() {
  // Every encoder the option builder and the presets of today's formats can choose.
  static const QStringList names = {
      QStringLiteral("aac"),        QStringLiteral("ac3"),        QStringLiteral("eac3"),
      QStringLiteral("flac"),       QStringLiteral("libfaac"),    QStringLiteral("libmp3lame"),
      QStringLiteral("libopus"),    QStringLiteral("libvorbis"),  QStringLiteral("mp2"),
      QStringLiteral("pcm_s16le"),  QStringLiteral("pcm_s24le"),  QStringLiteral("pcm_u8"),
      QStringLiteral("wmav2"),      QStringLiteral("mpeg1video"), QStringLiteral("mpeg2video"),
      QStringLiteral("mpeg4"),      QStringLiteral("libxvid"),    QStringLiteral("libx264"),
      QStringLiteral("libx265"),    QStringLiteral("libvpx"),     QStringLiteral("libvpx-vp9"),
      QStringLiteral("libsvtav1"),  QStringLiteral("libtheora"),  QStringLiteral("libwebp_anim"),
      QStringLiteral("flv"),        QStringLiteral("h263"),       QStringLiteral("rv10"),
      QStringLiteral("rv20"),       QStringLiteral("wmv2"),       QStringLiteral("h264_vaapi"),
      QStringLiteral("hevc_vaapi")};
  return names;
}

// Example: "-c:v libx264 -c:a aac -c:a aac" gives libx264 and aac, once each. "-c:v copy" adds
// nothing. Words are split on single spaces only, so a quoted value that contains blanks comes
// apart.
QStringList EncodersNamedIn(const QString& output_options) {
  const QStringList words = output_options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QStringList names;
  // The loop stops one word before the end, so an option always has a following word to read as
  // its value, and a trailing "-c:v" is ignored.
  for (qsizetype i = 0; i + 1 < words.size(); ++i) {
    const QString& w = words[i];
    const bool codec_option = w == QLatin1String("-vcodec") || w == QLatin1String("-acodec") ||
                              w.startsWith(QLatin1String("-c:")) || w.startsWith(QLatin1String("-codec:")) ||
                              w == QLatin1String("-c") || w == QLatin1String("-codec");
    if (!codec_option) continue;
    const QString& name = words[i + 1];
    if (name != QLatin1String("copy") && !names.contains(name)) names << name;
  }
  return names;
}

namespace {

// "1.4.0" gives "1.4". A text without a dot, such as "2", is returned as it is.
QString MajorMinor(const QString& version) {
  const QStringList parts = version.split(QLatin1Char('.'));
  return parts.size() >= 2 ? parts[0] + QLatin1Char('.') + parts[1] : version;
}

// A value that is not an array gives an empty list, and elements that are not strings are dropped.
QStringList Strings(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& v : value.toArray())
    if (v.isString()) list << v.toString();
  return list;
}

}  // namespace

// Checks run in a fixed order and the first failure is the answer: no answer, libraries that did
// not load, another major.minor version, an unknown preset, then each encoder in the order given.
// An empty preset skips the preset check.
QString TRemoteCaps::WhyNot(const QString& our_version, const QString& preset, const QStringList& encoders) const {
  if (!Valid()) return QStringLiteral("its vidod-convert did not answer");
  if (!LibraryError.isEmpty()) return QStringLiteral("its FFmpeg libraries do not load: %1").arg(LibraryError);
  if (MajorMinor(Version) != MajorMinor(our_version))
    return QStringLiteral("it has vidod-convert %1, this is %2").arg(Version, our_version);
  if (!preset.isEmpty() && !Presets.contains(preset)) return QStringLiteral("it has no preset %1").arg(preset);
  for (const QString& e : encoders)
    if (!Encoders.contains(e)) return QStringLiteral("its FFmpeg has no encoder %1").arg(e);
  return QString();
}

// Lines that do not start with '{' after trimming are passed over, as are objects of other events.
// If no line fits, Version stays empty and Valid() is false.
TRemoteCaps ParseVersionAnswer(const QByteArray& output) {
  TRemoteCaps caps;
  for (const QByteArray& line : output.split('\n')) {
    const QByteArray text = line.trimmed();
    if (!text.startsWith('{')) continue;
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    if (!doc.isObject()) continue;
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("event")).toString() != QLatin1String("version")) continue;
    caps.Version = o.value(QStringLiteral("version")).toString();
    caps.Encoders = Strings(o.value(QStringLiteral("encoders")));
    caps.Presets = Strings(o.value(QStringLiteral("presets")));
    caps.LibraryError = o.value(QStringLiteral("library_error")).toString();
    break;
  }
  return caps;
}

}  // namespace vx::app
