#include "task_store.h"

#include "media_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "output_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <QRegularExpression>
#include <QSaveFile>

#include "settings.h"

namespace vx::app {

namespace {

// The streams of a source's facts, one object each; empty values are left out.
QJsonArray StreamsToJson(const std::vector<TStreamFact>& streams) {
  QJsonArray a;
  for (const TStreamFact& f : streams) {
    QJsonObject o{{QStringLiteral("index"), f.Index}, {QStringLiteral("type"), QString(QLatin1Char(f.Type))},
                  {QStringLiteral("codec"), f.Codec}};
    auto text = [&](const char* key, const QString& v) {
      if (!v.isEmpty()) o[QLatin1String(key)] = v;
    };
    auto number = [&](const char* key, double v) {
      if (v != 0) o[QLatin1String(key)] = v;
    };
    auto flag = [&](const char* key, bool v) {
      if (v) o[QLatin1String(key)] = true;
    };
    flag("attachedPicture", f.AttachedPicture);
    flag("default", f.Default);
    flag("forced", f.Forced);
    text("language", f.Language);
    text("title", f.Title);
    number("width", f.Width);
    number("height", f.Height);
    number("sarNum", f.SarNum);
    if (f.SarDen != 1) number("sarDen", f.SarDen);
    number("fps", f.FrameRate);
    text("pixFmt", f.PixelFormat);
    number("bitDepth", f.BitDepth);
    text("primaries", f.Primaries);
    text("transfer", f.Transfer);
    text("matrix", f.Matrix);
    text("range", f.Range);
    number("rotation", f.Rotation);
    flag("interlaced", f.Interlaced);
    number("channels", f.Channels);
    number("sampleRate", f.SampleRate);
    a.append(o);
  }
  return a;
}

// False when the value is not a list of streams (a list of an earlier version, or damaged).
bool StreamsFromJson(const QJsonValue& value, std::vector<TStreamFact>& streams) {
  streams.clear();
  if (!value.isArray()) return false;
  const QJsonArray a = value.toArray();
  constexpr qsizetype CMostStreams = 4096;  // more than any real file holds
  if (a.size() > CMostStreams) return false;
  for (const QJsonValue& v : a) {
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type.size() != 1 || !QStringLiteral("vastd").contains(type)) return false;
    TStreamFact f;
    f.Index = o.value(QStringLiteral("index")).toInt(-1);
    if (f.Index < 0) return false;
    f.Type = type[0].toLatin1();
    f.Codec = o.value(QStringLiteral("codec")).toString();
    f.AttachedPicture = o.value(QStringLiteral("attachedPicture")).toBool();
    f.Default = o.value(QStringLiteral("default")).toBool();
    f.Forced = o.value(QStringLiteral("forced")).toBool();
    f.Language = o.value(QStringLiteral("language")).toString();
    f.Title = o.value(QStringLiteral("title")).toString();
    f.Width = std::max(0, o.value(QStringLiteral("width")).toInt());
    f.Height = std::max(0, o.value(QStringLiteral("height")).toInt());
    f.SarNum = std::max(0, o.value(QStringLiteral("sarNum")).toInt());
    f.SarDen = std::max(1, o.value(QStringLiteral("sarDen")).toInt(1));
    f.FrameRate = std::max(0.0, o.value(QStringLiteral("fps")).toDouble());
    f.PixelFormat = o.value(QStringLiteral("pixFmt")).toString();
    f.BitDepth = std::max(0, o.value(QStringLiteral("bitDepth")).toInt());
    f.Primaries = o.value(QStringLiteral("primaries")).toString();
    f.Transfer = o.value(QStringLiteral("transfer")).toString();
    f.Matrix = o.value(QStringLiteral("matrix")).toString();
    f.Range = o.value(QStringLiteral("range")).toString();
    f.Rotation = o.value(QStringLiteral("rotation")).toInt();
    if (f.Rotation != 90 && f.Rotation != 180 && f.Rotation != 270) f.Rotation = 0;
    f.Interlaced = o.value(QStringLiteral("interlaced")).toBool();
    f.Channels = std::max(0, o.value(QStringLiteral("channels")).toInt());
    f.SampleRate = std::max(0, o.value(QStringLiteral("sampleRate")).toInt());
    // Names go into option text: only the characters FFmpeg's names use.
    static const QRegularExpression CName(QStringLiteral("^[A-Za-z0-9_.-]*$"));
    for (const QString* name : {&f.Codec, &f.PixelFormat, &f.Primaries, &f.Transfer, &f.Matrix, &f.Range})
      if (!CName.match(*name).hasMatch()) return false;
    streams.push_back(std::move(f));
  }
  return true;
}


constexpr int CFormatVersion = 1;
// A list larger than this is not ours (a million rows take about 300 MB).
constexpr qint64 CMaxListBytes = 512LL * 1024 * 1024;
const char* const CKind = "vexlo-vidod-tasks";

struct TStateName {
  TConvStatus status;
  TConvOutcome outcome;
  const char* name;
};
// What a row was, as the file writes it.
const TStateName CStates[] = {
    {csNormal, TConvOutcome::None, "normal"},          {csQueued, TConvOutcome::None, "queued"},
    {csConverting, TConvOutcome::None, "converting"},  {csFinished, TConvOutcome::Finished, "finished"},
    {csFailed, TConvOutcome::Failed, "failed"},        {csNormal, TConvOutcome::Stopped, "stopped"},
    {csNormal, TConvOutcome::Interrupted, "interrupted"}, {csMissing, TConvOutcome::None, "missing"},
};

QString StateName(const TConvFileInfo& r) {
  if (r.t_Status == csNormal && r.t_Outcome == TConvOutcome::Stopped) return QStringLiteral("stopped");
  if (r.t_Status == csNormal && r.t_Outcome == TConvOutcome::Interrupted) return QStringLiteral("interrupted");
  for (const TStateName& s : CStates)
    if (s.status == r.t_Status && (s.outcome == TConvOutcome::None || s.outcome == r.t_Outcome))
      return QLatin1String(s.name);
  return QStringLiteral("normal");
}

QString AsideName(const QString& path, const char* why) {
  return path + QLatin1Char('.') + QLatin1String(why) + QLatin1Char('-') +
         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

bool SetAside(const QString& path, QString* set_aside) {
  const QString aside = AsideName(path, "damaged");
  QFile::remove(aside);
  if (set_aside) *set_aside = aside;
  return QFile::rename(path, aside);
}

}  // namespace

QString TasksFilePath() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return WithFinalSlash(data) + QStringLiteral("Vexlo/VidodIdaduvuvo/tasks.json");
}

namespace {
std::atomic<int64_t> GTaskListWrites{0};
}  // namespace

int64_t TaskListWrites() { return GTaskListWrites.load(); }

bool SaveTasks(const TConvertScheduler& scheduler, const QString& path, QString* error) {
  GTaskListWrites.fetch_add(1);
  QJsonArray rows;
  for (const TConvRow& row : scheduler.Rows()) {
    const TConvFileInfo& r = scheduler.Record(row.RecordIndex);
    QJsonObject o;
    o[QStringLiteral("source")] = r.t_FileName;
    o[QStringLiteral("checked")] = r.t_Checked;
    o[QStringLiteral("state")] = StateName(r);
    o[QStringLiteral("duration")] = r.t_Duration;
    o[QStringLiteral("durationUs")] = static_cast<double>(r.t_DurationUs);
    o[QStringLiteral("size")] = static_cast<double>(r.t_Size);
    if (!r.t_OutputFileName.isEmpty()) o[QStringLiteral("output")] = r.t_OutputFileName;
    // The hidden file a running conversion writes: a leftover if the program is killed.
    // With what tells it from any other file: the marker in its name and the file it was
    // made as (the folder is the output's).
    if (!r.t_PartFile.IsNull()) {
      o[QStringLiteral("partial")] = r.t_PartFile.Path;
      o[QStringLiteral("partialToken")] = r.t_PartFile.Token;
      o[QStringLiteral("partialDevice")] = QString::number(r.t_PartFile.Device);
      o[QStringLiteral("partialInode")] = QString::number(r.t_PartFile.Inode);
      o[QStringLiteral("partialBirth")] = QString::number(r.t_PartFile.Birth);
    }
    if (r.t_OutputSize > 0) o[QStringLiteral("outputSize")] = static_cast<double>(r.t_OutputSize);
    if (r.t_TotalTime > 0) o[QStringLiteral("totalUs")] = static_cast<double>(r.t_TotalTime);
    if (!r.t_Reason.isEmpty()) o[QStringLiteral("reason")] = r.t_Reason;
    if (r.t_DamagedAt >= 0) o[QStringLiteral("damagedAtUs")] = static_cast<double>(r.t_DamagedAt);
    if (!r.t_LogLines.isEmpty()) o[QStringLiteral("log")] = QJsonArray::fromStringList(r.t_LogLines);
    if (!r.t_Notes.isEmpty()) o[QStringLiteral("notes")] = QJsonArray::fromStringList(r.t_Notes);
    if (!r.t_Settings.IsDefault()) o[QStringLiteral("settings")] = FileSettingsToJson(r.t_Settings);
    // Where the output goes, when not straight into the run's output folder with its preset.
    if (!r.t_SubFolder.isEmpty()) o[QStringLiteral("subFolder")] = r.t_SubFolder;
    if (!r.t_OutFolder.isEmpty()) o[QStringLiteral("outFolder")] = r.t_OutFolder;
    if (r.t_PresetID > 0) o[QStringLiteral("preset")] = r.t_PresetID;
    // What the source's open told: a restored row converts without opening it first.
    if (r.t_HasSource) {
      const TSourceFacts& f = r.t_Source;
      QJsonObject facts{{QStringLiteral("videoStream"), f.VideoStreamIndex},
                        {QStringLiteral("audioStream"), f.AudioStreamIndex},
                        {QStringLiteral("width"), f.Width},
                        {QStringLiteral("height"), f.Height},
                        {QStringLiteral("startUs"), QString::number(f.StartTime)},
                        {QStringLiteral("durationUs"), QString::number(f.Duration)}};
      if (!f.ForceFormat.isEmpty()) facts[QStringLiteral("format")] = f.ForceFormat;
      facts[QStringLiteral("streams")] = StreamsToJson(f.Streams);
      if (f.Chapters > 0) facts[QStringLiteral("chapters")] = f.Chapters;
      o[QStringLiteral("facts")] = facts;
    }
    rows.append(o);
  }
  QJsonObject doc;
  doc[QStringLiteral("kind")] = QLatin1String(CKind);
  doc[QStringLiteral("version")] = CFormatVersion;
  doc[QStringLiteral("rows")] = rows;

  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(doc).toJson()) < 0 || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

namespace {

// Reads the list file: only a plain file under the size cap (a FIFO would block the start
// for ever, a device or a huge file would take all memory). Empty with ok false when it is
// something else or cannot be read.
QByteArray ReadListFile(const QString& path, bool* ok) {
  *ok = false;
  const QByteArray native = QFile::encodeName(path);
  // Opened without waiting: a FIFO would block the open itself.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > CMaxListBytes) {
    ::close(fd);
    return {};
  }
  QByteArray data;
  data.reserve(static_cast<qsizetype>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    if (data.size() + n > CMaxListBytes) {  // grew while it was read
      ::close(fd);
      return {};
    }
    data.append(buffer, static_cast<qsizetype>(n));
  }
  ::close(fd);
  *ok = true;
  return data;
}

uint64_t ToU64(const QJsonValue& v) {
  bool ok = false;
  const qulonglong n = v.toString().toULongLong(&ok);
  return ok ? static_cast<uint64_t>(n) : 0;
}

// The hidden file an interrupted conversion was writing goes, but only when it is still the
// very file this program reserved, in the row's output folder. A file under the output's
// final name was never written by a conversion that did not end, and is never removed.
void RemoveInterruptedPart(const QJsonObject& o, const QString& output) {
  if (output.isEmpty() || !o.contains(QStringLiteral("partial"))) return;
  TPartFile part;
  part.Path = o.value(QStringLiteral("partial")).toString();
  part.Token = o.value(QStringLiteral("partialToken")).toString();
  part.Device = ToU64(o.value(QStringLiteral("partialDevice")));
  part.Inode = ToU64(o.value(QStringLiteral("partialInode")));
  part.Birth = static_cast<int64_t>(ToU64(o.value(QStringLiteral("partialBirth"))));
  if (part.Path.isEmpty() || part.Token.isEmpty() || part.Inode == 0) return;
  RemoveOwnPartFile(part, QFileInfo(output).absolutePath());
}

}  // namespace

namespace {

// A row of ours is a few kilobytes at most (paths, a dozen log lines).
constexpr qsizetype CMaxRowBytes = 1024 * 1024;
// Everything but the rows: the kind and the version.
constexpr qsizetype CMaxEnvelopeBytes = 64 * 1024;

// Where the rows are in a list's text, found without building a tree of it: the "[" and "]"
// of the top-level object's "rows" array, the byte ranges of its first rows, and how many
// rows it holds.
struct TRowsScan {
  qsizetype Open = -1, Close = -1;
  std::vector<std::pair<qsizetype, qsizetype>> Rows;  // [begin, end) of the first `keep` rows
  qsizetype Count = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Follows strings (with their escapes) and brackets through the whole text. False when it is
// not one object with balanced brackets, has no "rows" array or two of them; what lies
// between the brackets is left to the JSON reader.
bool ScanRows(const QByteArray& text, qsizetype keep, TRowsScan& scan) {
  const char* p = text.constData();
  const qsizetype n = text.size();
  std::vector<char> open;  // the brackets not yet closed
  qsizetype string_begin = 0, row_begin = -1;
  bool in_string = false, escaped = false, expect_key = false, last_key_is_rows = false;
  auto end_row = [&](qsizetype end) {
    qsizetype b = row_begin, e = end;
    while (b < e && IsSpace(p[b])) ++b;
    while (e > b && IsSpace(p[e - 1])) --e;
    if (e > b) {
      if (scan.Count < keep) scan.Rows.emplace_back(b, e);
      ++scan.Count;
    }
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char c = p[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        if (open.size() == 1 && expect_key) {
          last_key_is_rows = QByteArrayView(p + string_begin, i - string_begin) == "rows";
          expect_key = false;
        }
      }
      continue;
    }
    if (open.empty() && !IsSpace(c) && c != '{') return false;  // only blanks before the object
    switch (c) {
      case '"':
        in_string = true;
        string_begin = i + 1;
        break;
      case '{':
      case '[':
        if (open.size() == 1 && c == '[' && last_key_is_rows) {
          if (scan.Open >= 0) return false;  // a second "rows"
          scan.Open = i;
          row_begin = i + 1;
        }
        open.push_back(c);
        if (open.size() == 1) expect_key = true;
        break;
      case '}':
      case ']':
        if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return false;
        open.pop_back();
        if (open.size() == 1 && c == ']' && row_begin >= 0) {
          end_row(i);
          row_begin = -1;
          scan.Close = i;
        }
        if (open.empty()) {
          // Only blanks may follow the object.
          for (qsizetype j = i + 1; j < n; ++j)
            if (!IsSpace(p[j])) return false;
          return scan.Open >= 0 && scan.Close > scan.Open;
        }
        break;
      case ',':
        if (open.size() == 2 && row_begin >= 0) {
          end_row(i);
          row_begin = i + 1;
        } else if (open.size() == 1) {
          expect_key = true;
          last_key_is_rows = false;
        }
        break;
      default:
        break;
    }
  }
  return false;  // ended inside the object
}

// One object of the text; bytes that are not UTF-8 are replaced (repaired set). Nothing when
// the text is no JSON object.
std::optional<QJsonObject> ReadObject(const QByteArray& text, bool& repaired) {
  QJsonParseError parse{};
  QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
  if (parse.error == QJsonParseError::IllegalUTF8String) {
    // Bytes that are no UTF-8 (a name written by something else): read with them replaced.
    doc = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8(), &parse);
    repaired = repaired || parse.error == QJsonParseError::NoError;
  }
  if (parse.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

}  // namespace

TLoadTasks LoadTasks(TConvertScheduler& scheduler, const QString& path, QString* set_aside, qsizetype* saved_rows) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return TLoadTasks::NoFile;
  bool read = false;
  QByteArray text = ReadListFile(path, &read);
  TRowsScan scan;
  if (!read || !ScanRows(text, CMaxRestoredRows, scan) || text.size() - (scan.Close - scan.Open) > CMaxEnvelopeBytes) {
    SetAside(path, set_aside);
    return TLoadTasks::SetAside;
  }
  // The kind and the version, read with the rows left out.
  bool repaired = false;
  const std::optional<QJsonObject> top = ReadObject(text.left(scan.Open + 1) + text.mid(scan.Close), repaired);
  if (!top || top->value(QStringLiteral("kind")).toString() != QLatin1String(CKind) ||
      top->value(QStringLiteral("version")).toInt() != CFormatVersion || !top->value(QStringLiteral("rows")).isArray()) {
    SetAside(path, set_aside);
    return TLoadTasks::SetAside;
  }
  if (saved_rows) *saved_rows = scan.Count;
  std::vector<std::pair<TConvFileInfo, bool>> restored;
  restored.reserve(scan.Rows.size());
  for (const auto& [begin, end] : scan.Rows) {
    // Each row on its own: a row that is no JSON, or far larger than ours, is left out and
    // the file kept; a value that is no object (or names no source) is no row.
    if (end - begin > CMaxRowBytes) {
      repaired = true;
      continue;
    }
    bool row_repaired = false;
    const std::optional<QJsonObject> row = ReadObject(text.mid(begin, end - begin), row_repaired);
    repaired = repaired || row_repaired;
    if (!row) {
      const QByteArray value = text.mid(begin, end - begin);
      QJsonParseError parse{};
      // A scalar or an array is JSON, just no row (Qt reads them only inside an array).
      QJsonDocument::fromJson("[" + value + "]", &parse);
      if (parse.error != QJsonParseError::NoError) repaired = true;
      continue;
    }
    const QJsonObject& o = *row;
    TConvFileInfo r;
    r.t_FileName = o.value(QStringLiteral("source")).toString();
    if (r.t_FileName.isEmpty()) continue;
    r.t_Duration = o.value(QStringLiteral("duration")).toString();
    r.t_DurationUs = static_cast<int64_t>(o.value(QStringLiteral("durationUs")).toDouble(-1));
    r.t_Size = static_cast<int64_t>(o.value(QStringLiteral("size")).toDouble());
    r.t_OutputFileName = o.value(QStringLiteral("output")).toString();
    r.t_OutputSize = static_cast<int64_t>(o.value(QStringLiteral("outputSize")).toDouble());
    r.t_TotalTime = static_cast<int64_t>(o.value(QStringLiteral("totalUs")).toDouble(-1));
    r.t_Reason = o.value(QStringLiteral("reason")).toString();
    r.t_DamagedAt = static_cast<int64_t>(o.value(QStringLiteral("damagedAtUs")).toDouble(-1));
    for (const QJsonValue& l : o.value(QStringLiteral("log")).toArray()) r.t_LogLines << l.toString();
    for (const QJsonValue& l : o.value(QStringLiteral("notes")).toArray())
      if (l.isString() && r.t_Notes.size() < 16) r.t_Notes << l.toString().left(1000);
    // A row of an earlier list has no settings: it converts as before.
    if (const QJsonValue s = o.value(QStringLiteral("settings")); s.isObject()) FileSettingsFromJson(s.toObject(), r.t_Settings);
    // A folder below the output folder that would lead out of it is none.
    if (const QString sub = o.value(QStringLiteral("subFolder")).toString(); SafeSubFolder(sub))
      r.t_SubFolder = WithFinalSlash(sub);
    r.t_OutFolder = o.value(QStringLiteral("outFolder")).toString();
    r.t_PresetID = std::max(0, o.value(QStringLiteral("preset")).toInt());
    if (const QJsonValue facts = o.value(QStringLiteral("facts")); facts.isObject()) {
      const QJsonObject f = facts.toObject();
      bool start_ok = false, duration_ok = false;
      r.t_Source.FileName = r.t_FileName;
      r.t_Source.VideoStreamIndex = f.value(QStringLiteral("videoStream")).toInt(-1);
      r.t_Source.AudioStreamIndex = f.value(QStringLiteral("audioStream")).toInt(-1);
      r.t_Source.Width = f.value(QStringLiteral("width")).toInt();
      r.t_Source.Height = f.value(QStringLiteral("height")).toInt();
      r.t_Source.StartTime = f.value(QStringLiteral("startUs")).toString().toLongLong(&start_ok);
      r.t_Source.Duration = f.value(QStringLiteral("durationUs")).toString().toLongLong(&duration_ok);
      r.t_Source.ForceFormat = f.value(QStringLiteral("format")).toString();
      r.t_Source.Size = r.t_Size;
      // Facts that do not hold together are none: the row is opened at its start.
      r.t_Source.Chapters = std::max(0, f.value(QStringLiteral("chapters")).toInt());
      // A list of an earlier version names no streams: its rows are opened at their start.
      const bool streams_ok = StreamsFromJson(f.value(QStringLiteral("streams")), r.t_Source.Streams);
      r.t_HasSource = start_ok && duration_ok && streams_ok && r.t_Source.Width >= 0 && r.t_Source.Height >= 0 &&
                      (r.t_Source.VideoStreamIndex >= 0 || r.t_Source.AudioStreamIndex >= 0);
    }
    bool checked = o.value(QStringLiteral("checked")).toBool(true);
    const QString state = o.value(QStringLiteral("state")).toString();
    for (const TStateName& s : CStates) {
      if (state != QLatin1String(s.name)) continue;
      r.t_Status = s.status;
      r.t_Outcome = s.outcome;
    }
    // Nothing runs at start: queued rows wait for a start again; a conversion the program
    // did not end is interrupted, and the hidden file it was writing goes.
    if (r.t_Status == csQueued) r.t_Status = csNormal;
    if (r.t_Status == csConverting) {
      r.t_Status = csNormal;
      r.t_Outcome = TConvOutcome::Interrupted;
      checked = true;
      RemoveInterruptedPart(o, r.t_OutputFileName);
      r.t_OutputFileName.clear();
    }
    if (!QFileInfo(r.t_FileName).isFile()) r.t_Status = csMissing;
    else if (r.t_Status == csMissing) r.t_Status = csNormal;  // back again
    restored.emplace_back(std::move(r), checked);
  }
  text.clear();
  scheduler.RestoreRows(std::move(restored));
  if (scan.Count > CMaxRestoredRows) {
    // The rows past the limit are not lost: the whole file stays, under another name (the
    // list is written anew with the rows restored).
    const QString aside = AsideName(path, "long");
    QFile::remove(aside);
    QFile::rename(path, aside);
    if (set_aside) *set_aside = aside;
    return TLoadTasks::Truncated;
  }
  if (repaired) {
    const QString aside = AsideName(path, "damaged");
    QFile::remove(aside);
    QFile::copy(path, aside);
    if (set_aside) *set_aside = aside;
    return TLoadTasks::Repaired;
  }
  return TLoadTasks::Loaded;
}

}  // namespace vx::app
