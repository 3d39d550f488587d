/*
 * Turns the facts about a failed conversion, or a source that would not open, into a cause and a
 * sentence for the user. SourceCause looks at the source path on disk. ClassifyFailure tests the
 * facts in a fixed order: the errno first, then the folder's and source's state, then the engine's
 * message text. FailureText fills in the language file's sentence for a cause, using CodecNamed,
 * PackageFor and BytesFree for its blanks, and CauseWord gives scripts a fixed word. Apart from
 * the compiled patterns, no state is kept between calls.
 */
#include "failure_causes.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>

#include "conv_texts.h"

namespace vx::app {

namespace {

// A phrase counts if it appears, in any letter case, in either the engine's message or the
// library's line.
bool Says(const TFailureFacts& f, const char* text) {
  const QLatin1String t(text);
  return f.EngineMessage.contains(t, Qt::CaseInsensitive) || f.LibraryLine.contains(t, Qt::CaseInsensitive);
}

}  // namespace

TFailureCause SourceCause(const QString& path) {
  const QFileInfo info(path);
  // A name listed from a folder whose bytes are not UTF-8 comes with replacement characters
  // in their place: the file is there, under a name the program cannot spell.
  if (!info.exists()) return path.contains(QChar::ReplacementCharacter) ? TFailureCause::BadName : TFailureCause::NotFound;
  // A directory is not checked for reading, so an existing directory falls through to NotMedia.
  if (!info.isDir() && ::access(QFile::encodeName(info.absoluteFilePath()).constData(), R_OK) != 0)
    return TFailureCause::NotReadable;
  return TFailureCause::NotMedia;
}

// Unknown, and any value the switch does not name, gives "other".
const char* CauseWord(TFailureCause cause) {
  switch (cause) {
    case TFailureCause::NotFound: return "not-found";
    case TFailureCause::BadName: return "bad-name";
    case TFailureCause::NotReadable: return "not-readable";
    case TFailureCause::NotMedia: return "not-media";
    case TFailureCause::NoSound: return "no-sound";
    case TFailureCause::NoDecoder: return "no-decoder";
    case TFailureCause::NoEncoder: return "no-encoder";
    case TFailureCause::FolderMissing: return "folder-missing";
    case TFailureCause::FolderReadOnly: return "folder-read-only";
    case TFailureCause::DiskFull: return "disk-full";
    case TFailureCause::SourceGone: return "source-gone";
    case TFailureCause::Unknown: break;
  }
  return "other";
}

bool PathFromBytes(const std::string& bytes, QString& path) {
  // Stateless: each call decodes only these bytes. Invalid sequences still leave replacement
  // characters in `path`, and hasError reports them.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  path = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return !utf8.hasError();
}

QString CodecNamed(const QString& message) {
  // The patterns are tried in order, and the first match's group is the codec. For example,
  // "Unknown encoder 'libmp3lame'" gives "libmp3lame".
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("(?:Decoder|Encoder) \\(codec ([^)]+)\\) not found")),
      QRegularExpression(QStringLiteral("Unknown (?:encoder|decoder) '([^']+)'")),
  };
  for (const QRegularExpression& p : patterns) {
    const QRegularExpressionMatch m = p.match(message);
    if (m.hasMatch()) return m.captured(1);
  }
  return {};
}

QString PackageFor(const QString& codec) {
  // Debian 12 builds its FFmpeg with everything but the encoders that need version 3 of the
  // LGPL or are not free: those few are in the "extra" flavour, the rest nowhere in Debian.
  static const char* const extra[] = {"libopencore_amrnb", "amrnb", "libvo_amrwbenc", "amrwb", "libopencore_amrwb"};
  for (const char* e : extra)
    if (codec == QLatin1String(e)) return QStringLiteral("libavcodec-extra59");
  // An empty result makes FailureText add the not-in-Debian sentence instead of a package name.
  if (codec == QLatin1String("libfdk_aac") || codec == QLatin1String("libfaac") || codec.startsWith(QLatin1String("h264_nv")))
    return {};
  return QStringLiteral("libavcodec59");
}

int64_t BytesFree(const QString& folder) {
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return -1;
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. For example, 1000
  // blocks of 4096 bytes gives 4096000.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

TFailureCause ClassifyFailure(const TFailureFacts& f) {
  // The order decides ties. The folder's absence is checked before EACCES and ENOENT, so a removed
  // folder is reported as FolderMissing whatever the errno says.
  if (f.SystemError == ENOSPC || f.SystemError == EDQUOT || Says(f, "No space left on device") ||
      Says(f, "Disk quota exceeded"))
    return TFailureCause::DiskFull;
  if (!f.OutputFolder.isEmpty() && !QFileInfo(f.OutputFolder).isDir()) return TFailureCause::FolderMissing;
  if (f.SystemError == EACCES || f.SystemError == EROFS || f.SystemError == EPERM ||
      (Says(f, "Read-only file system")))
    return TFailureCause::FolderReadOnly;
  if (f.SystemError == ENOENT) return TFailureCause::FolderMissing;
  if (!f.Source.isEmpty()) {
    const QFileInfo source(f.Source);
    // A SourceSize of -1 skips the size test, so only a missing source counts. A source that
    // shrank since the start is SourceGone.
    if (!source.exists() || (f.SourceSize >= 0 && source.size() < f.SourceSize)) return TFailureCause::SourceGone;
  }
  // These tests, unlike Says, are case-sensitive and look only at the engine's message. The
  // decoder test runs first.
  if (f.EngineMessage.contains(QLatin1String("Decoder (codec"))) return TFailureCause::NoDecoder;
  if (f.EngineMessage.contains(QLatin1String("Encoder (codec")) || f.EngineMessage.contains(QLatin1String("Unknown encoder")))
    return TFailureCause::NoEncoder;
  if (f.EngineMessage.contains(QLatin1String("does not contain any stream"))) return TFailureCause::NoSound;
  return TFailureCause::Unknown;
}

QString FailureText(TFailureCause cause, const TFailureFacts& f, const TLanguageTexts& t) {
  const QString folder = QDir::toNativeSeparators(f.OutputFolder);
  switch (cause) {
    case TFailureCause::NotFound: return t.CauseNotFound;
    case TFailureCause::BadName: return t.CauseBadName;
    case TFailureCause::NotReadable: return t.CauseNotReadable;
    case TFailureCause::NotMedia: return t.CauseNotMedia;
    case TFailureCause::NoSound: return t.CauseNoSound;
    case TFailureCause::NoDecoder:
    case TFailureCause::NoEncoder: {
      const QString codec = CodecNamed(f.EngineMessage);
      const QString package = PackageFor(codec);
      const QString text = (cause == TFailureCause::NoDecoder ? t.CauseNoDecoder : t.CauseNoEncoder).arg(codec);
      // With no package known, the not-in-Debian sentence follows the cause. Otherwise the package
      // sentence names it.
      return package.isEmpty() ? text + QLatin1Char(' ') + t.CauseNotInDebian : text + QLatin1Char(' ') + t.CausePackage.arg(package);
    }
    case TFailureCause::FolderMissing: return t.CauseFolderMissing.arg(folder);
    case TFailureCause::FolderReadOnly: return t.CauseFolderReadOnly.arg(folder);
    case TFailureCause::DiskFull: {
      const int64_t free_bytes = BytesFree(f.OutputFolder);
      // When statvfs fails, BytesFree gives -1 and the sentence shows "?" for the free space.
      return t.CauseDiskFull.arg(folder, free_bytes >= 0 ? SizeTextB(free_bytes) : QStringLiteral("?"));
    }
    case TFailureCause::SourceGone: return t.CauseSourceGone;
    case TFailureCause::Unknown: break;
  }
  // Unknown gives the engine's message, or the library's line when that message is empty.
  return f.EngineMessage.isEmpty() ? f.LibraryLine : f.EngineMessage;
}

}  // namespace vx::app
