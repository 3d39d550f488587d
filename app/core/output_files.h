// Outputs that appear only when they are whole: a conversion writes a hidden temporary file
// in the output folder, which gets its final name when the conversion is over. A killed
// program leaves only the temporary file, never a file under a final name.
//
//   TFileHandle fd;
//   TPartFile part = ReservePartFile(dir + "clip", ".mp4", &error, nullptr, &fd);
//   ... the engine writes into fd (part.Path: "<dir>/.clip.part-<token>.mp4") ...
//   QString final = PublishPartFile(part.Path, dir + "clip", ".mp4", source, &error);
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace vx::app {

// A file descriptor that closes itself.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : FFd(fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& o) noexcept : FFd(o.Release()) {}
  TFileHandle& operator=(TFileHandle&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int FFd = -1;
};

// A hidden temporary file reserved for an output, with what recognises it later as the one
// this program made: the random marker in its name and the file (device and inode) it was
// made as. A file is only ever removed as a leftover when all of them still match.
struct TPartFile {
  QString Path;    // "<dir>/.<stem>.part-<token><ext>"; empty: nothing reserved
  QString Token;   // the random marker in the name
  uint64_t Device = 0, Inode = 0;
  // When the file was made (nanoseconds), where the file system keeps it; 0 otherwise. An
  // inode number is soon given to a new file once the old one is gone; this is not.
  int64_t Birth = 0;
  bool IsNull() const { return Path.isEmpty(); }
};

// Creates (exclusively) a hidden temporary file beside base + ext: ".<name>.part-<token><ext>"
// with a new random token. The file keeps the output's extension, so the muxer is chosen as
// for the final name. With handle, the file stays open for writing there (the engine writes
// into the descriptor, never through the name, which others who can write in the folder
// could swap for a link). Null, with the reason in error (and its errno in error_code), when
// the folder does not take it.
TPartFile ReservePartFile(const QString& base, const QString& ext, QString* error, int* error_code = nullptr,
                          TFileHandle* handle = nullptr);

// Whether a path's name has the form of a temporary file ReservePartFile makes.
bool IsPartFileName(const QString& path);

// Whether the reservation's path still names the file made for it: a plain file (not a
// link) of this user, the same device, inode and time of making, its marker in the name.
bool IsOwnPartFile(const TPartFile& part);

// Removes the reserved file if it is still the one made for it (IsOwnPartFile) and, when a
// folder is given, lies directly in that folder. True when it was removed.
bool RemoveOwnPartFile(const TPartFile& part, const QString& folder = QString());

// Moves a whole file made elsewhere (an output fetched from another machine into a hidden
// folder of ours in the same file system) onto the reserved temporary file, which then stands
// for it (its device, inode and time of making). False, with the reason, when the
// reservation is no longer ours or the file cannot be moved.
bool AdoptIntoPartFile(TPartFile& part, const QString& file, QString* error);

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
