// Failures in words a user understands: the cause of a failed conversion or of a file that
// could not be added, told from the facts (the source's state, the output folder's, the
// engine's message and the library's line). The library's own line stays for the details.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "language.h"

namespace vx::app {

enum class TFailureCause {
  Unknown,         // none of the causes below: the engine's message is the reason
  NotFound,        // the source path does not exist
  BadName,         // its name is not UTF-8 text, which the program's paths cannot hold
  NotReadable,     // it exists but cannot be read
  NotMedia,        // it is read but holds no media the libraries know
  NoSound,         // a sound-only preset on a source without sound
  NoDecoder,       // the installed FFmpeg cannot decode a stream
  NoEncoder,       // the installed FFmpeg lacks the preset's encoder
  FolderMissing,   // the output folder is gone
  FolderReadOnly,  // the output folder does not take files
  DiskFull,        // the output folder's disk is full
  SourceGone,      // the source vanished or was cut short during the conversion
};

struct TFailureFacts {
  QString Source;              // the source's path
  int64_t SourceSize = -1;     // its size when the conversion started, -1 unknown
  QString OutputFolder;        // where the output was written
  QString EngineMessage;       // the engine's message (or the reason a start failed)
  QString LibraryLine;         // the library's last error line, may be empty
  int SystemError = 0;         // an errno behind the failure, 0 when none is known
};

// Why a source could not be opened: not found, a name that is not text, not readable, or
// not a media file.
TFailureCause SourceCause(const QString& path);

// A path given as bytes (a command-line argument) as the program's text; false when the
// bytes are not UTF-8 text: such a file cannot be named by the program and must not be
// confused with a file whose name holds the replacement character.
bool PathFromBytes(const std::string& bytes, QString& path);

// The cause of a failed conversion.
TFailureCause ClassifyFailure(const TFailureFacts& facts);

// The sentence for a cause (from the language file), with the facts it names filled in: the
// codec, the Debian package, the folder, the bytes free. Unknown gives the engine's message.
QString FailureText(TFailureCause cause, const TFailureFacts& facts, const TLanguageTexts& texts);

// The cause as one stable word for scripts ("not-found", "not-media", "disk-full", ...);
// "other" for Unknown.
const char* CauseWord(TFailureCause cause);

// The codec a "not found"/"Unknown encoder" message names, empty when none.
QString CodecNamed(const QString& message);
// The Debian package that has an encoder or decoder the installed libraries lack.
QString PackageFor(const QString& codec);
// Bytes free on the file system of a folder, -1 when unknown.
int64_t BytesFree(const QString& folder);

}  // namespace vx::app
