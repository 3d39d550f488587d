// Outputs that appear only when they are whole: a conversion writes a hidden temporary file
// in the output folder, which gets its final name when the conversion is over. A killed
// program leaves only the temporary file, never a file under a final name.
//
//   QString part = ReservePartFile(dir + "clip", ".mp4", &error);   // "<dir>.clip.part.mp4"
//   ... the engine writes part ...
//   QString final = PublishPartFile(part, dir + "clip", ".mp4", source, &error);
#pragma once

#include <QString>
#include <functional>

namespace vx::app {

// Creates (exclusively) a hidden temporary file beside base + ext: ".<name>.part<ext>", or
// ".<name>.part<n><ext>" when that is taken (another conversion of the same name). The file
// keeps the output's extension, so the muxer is chosen as for the final name. Empty, with the
// reason in error (and its errno in error_code), when the folder does not take it.
QString ReservePartFile(const QString& base, const QString& ext, QString* error, int* error_code = nullptr);

// Whether a path names a temporary file ReservePartFile makes.
bool IsPartFileName(const QString& path);

// Gives the temporary file its final name: base + ext, or the first free "base(n)ext", chosen
// now, so that a file that appeared meanwhile (another conversion, another program) is never
// replaced; the source is never the target. With may_replace, a taken name whose file it
// allows is replaced (in one step: the name never stands empty); one it refuses is numbered
// past. Returns the name given, or empty with the reason.
QString PublishPartFile(const QString& part, const QString& base, const QString& ext, const QString& source,
                        QString* error, const std::function<bool(const QString&)>& may_replace = {});

// Moves `from` to `to` unless `to` exists (atomically where the file system can); false with
// errno set (EEXIST: the name is taken).
bool RenameNoReplace(const QString& from, const QString& to);

}  // namespace vx::app
