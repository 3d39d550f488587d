#include "watch_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "media_paths.h"
#include "settings.h"
#include "task_store.h"

namespace vx::app {

namespace {

bool StatFile(const QString& path, int64_t& size, int64_t& mtime_ms, bool& regular) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  regular = S_ISREG(st.st_mode);
  size = static_cast<int64_t>(st.st_size);
  mtime_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return true;
}

QString LedgerKey(const QString& path, int64_t size, int64_t mtime_ms) {
  return QString::number(size) + QLatin1Char(' ') + QString::number(mtime_ms) + QLatin1Char(' ') + path;
}

const char* OutcomeWord(TWatchOutcome o) {
  switch (o) {
    case TWatchOutcome::Converted: return "converted";
    case TWatchOutcome::Failed: return "failed";
    case TWatchOutcome::NotMedia: return "not-media";
  }
  return "failed";
}

// Whether `inner` is `outer` or lies below it (as folders, both with their links resolved
// where they exist).
bool Inside(const QString& inner, const QString& outer) {
  auto real = [](const QString& p) {
    const QString canonical = QFileInfo(p).canonicalFilePath();
    return WithFinalSlash(QDir::cleanPath(canonical.isEmpty() ? QFileInfo(p).absoluteFilePath() : canonical));
  };
  return real(inner).startsWith(real(outer));
}

uint64_t DeviceOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_dev);
}

}  // namespace

// --- settings ---

std::vector<TWatchFolder> ReadWatchFolders() {
  QSettings s(SettingsFilePath(), QSettings::IniFormat);
  std::vector<TWatchFolder> out;
  const int n = s.beginReadArray(QStringLiteral("WatchFolders"));
  for (int i = 0; i < n; ++i) {
    s.setArrayIndex(i);
    TWatchFolder w;
    w.Folder = WithFinalSlash(s.value(QStringLiteral("Folder")).toString().trimmed());
    w.Preset = s.value(QStringLiteral("Preset")).toString().trimmed();
    w.OutFolder = WithFinalSlash(s.value(QStringLiteral("OutFolder")).toString().trimmed());
    w.Subfolders = s.value(QStringLiteral("Subfolders")).toInt() != 0;
    w.DoneFolder = WithFinalSlash(s.value(QStringLiteral("DoneFolder")).toString().trimmed());
    if (!w.Folder.isEmpty()) out.push_back(w);
  }
  s.endArray();
  return out;
}

bool SaveWatchFolders(const std::vector<TWatchFolder>& folders) {
  QSettings s(SettingsFilePath(), QSettings::IniFormat);
  s.remove(QStringLiteral("WatchFolders"));
  s.beginWriteArray(QStringLiteral("WatchFolders"), static_cast<int>(folders.size()));
  for (size_t i = 0; i < folders.size(); ++i) {
    s.setArrayIndex(static_cast<int>(i));
    const TWatchFolder& w = folders[i];
    s.setValue(QStringLiteral("Folder"), w.Folder);
    s.setValue(QStringLiteral("Preset"), w.Preset);
    s.setValue(QStringLiteral("OutFolder"), w.OutFolder);
    s.setValue(QStringLiteral("Subfolders"), w.Subfolders ? 1 : 0);
    s.setValue(QStringLiteral("DoneFolder"), w.DoneFolder);
  }
  s.endArray();
  s.sync();
  return s.status() == QSettings::NoError;
}

int ReadWatchQuietSeconds() {
  const QSettings s(SettingsFilePath(), QSettings::IniFormat);
  bool ok = false;
  const int v = s.value(QStringLiteral("WatchQuietSeconds")).toString().toInt(&ok);
  return ok && v >= 1 && v <= 3600 ? v : 5;
}

QString WatchFolderProblem(const TWatchFolder& w, const std::vector<TWatchFolder>& others,
                           const QString& run_out_folder, const TLanguageTexts& texts) {
  if (w.Folder.isEmpty() || !QFileInfo(w.Folder).isDir()) return texts.WatchNoFolder.arg(w.Folder);
  const QString out = w.OutFolder.isEmpty() ? run_out_folder : w.OutFolder;
  if (out.isEmpty()) return texts.WatchNoOutput;
  // An output inside a watched folder would be taken as a new file there.
  std::vector<const TWatchFolder*> all{&w};
  for (const TWatchFolder& o : others) all.push_back(&o);
  for (const TWatchFolder* f : all) {
    const QString f_out = f->OutFolder.isEmpty() ? run_out_folder : f->OutFolder;
    for (const TWatchFolder* g : all)
      if (!f_out.isEmpty() && Inside(f_out, g->Folder)) return texts.WatchOutputInside.arg(f_out, g->Folder);
  }
  if (!w.DoneFolder.isEmpty()) {
    if (w.Subfolders && Inside(w.DoneFolder, w.Folder)) return texts.WatchDoneInside.arg(w.DoneFolder);
    // A move is a rename: the done folder must be (or be made) on the folder's file system.
    QString existing = QDir::cleanPath(QFileInfo(w.DoneFolder).absoluteFilePath());
    while (!QFileInfo(existing).exists() && existing != QLatin1String("/")) existing = QFileInfo(existing).absolutePath();
    if (DeviceOf(existing) != DeviceOf(w.Folder)) return texts.WatchDoneOtherDisk.arg(w.DoneFolder);
  }
  return QString();
}

// --- the ledger ---

QString WatchLedgerPath() { return QFileInfo(TasksFilePath()).absolutePath() + QStringLiteral("/watched.txt"); }

TWatchLedger::TWatchLedger(QString path) : FPath(std::move(path)) {
  QFile f(FPath);
  // A small file of lines "size<TAB>mtime<TAB>outcome<TAB>percent-encoded path"; a line that
  // does not read so is left out.
  if (!f.open(QIODevice::ReadOnly)) return;
  while (!f.atEnd()) {
    const QList<QByteArray> parts = f.readLine(1 << 16).trimmed().split('\t');
    if (parts.size() != 4) continue;
    bool ok1 = false, ok2 = false;
    const qint64 size = parts[0].toLongLong(&ok1);
    const qint64 mtime = parts[1].toLongLong(&ok2);
    if (!ok1 || !ok2) continue;
    FKeys.insert(LedgerKey(QUrl::fromPercentEncoding(parts[3]), size, mtime));
  }
}

bool TWatchLedger::Handled(const QString& path, int64_t size, int64_t mtime_ms) const {
  return FKeys.count(LedgerKey(path, size, mtime_ms)) > 0;
}

void TWatchLedger::Note(const QString& path, int64_t size, int64_t mtime_ms, TWatchOutcome outcome) {
  FKeys.insert(LedgerKey(path, size, mtime_ms));
  QDir().mkpath(QFileInfo(FPath).absolutePath());
  QFile f(FPath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  f.write(QByteArray::number(static_cast<qlonglong>(size)) + '\t' + QByteArray::number(static_cast<qlonglong>(mtime_ms)) +
          '\t' + OutcomeWord(outcome) + '\t' + QUrl::toPercentEncoding(path, "/") + '\n');
}

// --- the watcher ---

TFolderWatcher::TFolderWatcher(std::vector<TWatchFolder> folders, const QString& ledger_path)
    : FFolders(std::move(folders)), FLedger(ledger_path) {
  for (TWatchFolder& w : FFolders) w.Folder = WithFinalSlash(QDir::cleanPath(QFileInfo(w.Folder).absoluteFilePath()));
}

TFolderWatcher::~TFolderWatcher() { Stop(); }

int64_t TFolderWatcher::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TFolderWatcher::Start() {
  if (FRunning) return;
  FRunning = true;
  FWatcher = std::make_unique<QFileSystemWatcher>();
  QObject::connect(FWatcher.get(), &QFileSystemWatcher::directoryChanged, FWatcher.get(), [this](const QString& dir) {
    // The folder of the change is looked at again (its files, and new folders below it).
    for (size_t i = 0; i < FFolders.size(); ++i)
      if (WithFinalSlash(dir).startsWith(FFolders[i].Folder)) {
        ScanFolder(static_cast<int>(i), dir);
        break;
      }
  });
  FRescanTimer = std::make_unique<QTimer>();
  FRescanTimer->setInterval(std::max(100, RescanMs));
  QObject::connect(FRescanTimer.get(), &QTimer::timeout, FRescanTimer.get(), [this] { Rescan(); });
  FRescanTimer->start();
  FQuietTimer = std::make_unique<QTimer>();
  // Candidates are looked at a few times within their quiet time.
  FQuietTimer->setInterval(std::clamp(QuietMs / 4, 50, 1000));
  QObject::connect(FQuietTimer.get(), &QTimer::timeout, FQuietTimer.get(), [this] { CheckCandidates(); });
  Rescan();
}

void TFolderWatcher::Stop() {
  FRunning = false;
  FQuietTimer.reset();
  FRescanTimer.reset();
  FWatcher.reset();
  FCandidates.clear();
}

void TFolderWatcher::Rescan() {
  if (!FRunning) return;
  for (size_t i = 0; i < FFolders.size(); ++i) ScanFolder(static_cast<int>(i), FFolders[i].Folder);
}

void TFolderWatcher::ScanFolder(int watch, const QString& folder) {
  const TWatchFolder& w = FFolders[static_cast<size_t>(watch)];
  if (!QFileInfo(folder).isDir()) return;
  if (FWatcher && !FWatcher->directories().contains(QDir::cleanPath(folder))) FWatcher->addPath(QDir::cleanPath(folder));
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
  for (const QFileInfo& e : entries) {
    if (e.fileName().startsWith(QLatin1Char('.'))) continue;  // hidden, and our own hidden outputs
    if (e.isDir()) {
      // Below folders count when asked for, except the done folder and folders reached
      // through a link (which could lead in a circle).
      if (w.Subfolders && !e.isSymLink() &&
          (w.DoneFolder.isEmpty() || !Inside(e.absoluteFilePath(), w.DoneFolder)))
        ScanFolder(watch, e.absoluteFilePath());
      continue;
    }
    Consider(watch, e.absoluteFilePath());
  }
}

void TFolderWatcher::Consider(int watch, const QString& path) {
  if (FHanded.count(path)) return;
  int64_t size = 0, mtime = 0;
  bool regular = false;
  if (!StatFile(path, size, mtime, regular) || !regular) return;
  if (FLedger.Handled(path, size, mtime)) return;
  auto it = FCandidates.find(path);
  if (it == FCandidates.end()) {
    FCandidates[path] = {watch, size, mtime, NowMs()};
    if (FQuietTimer && !FQuietTimer->isActive()) FQuietTimer->start();
  }
}

void TFolderWatcher::CheckCandidates() {
  const int64_t now = NowMs();
  std::vector<std::pair<QString, TCandidate>> ready;
  for (auto it = FCandidates.begin(); it != FCandidates.end();) {
    TCandidate& c = it->second;
    int64_t size = 0, mtime = 0;
    bool regular = false;
    if (!StatFile(it->first, size, mtime, regular) || !regular) {
      it = FCandidates.erase(it);  // gone (or moved away) meanwhile
      continue;
    }
    if (size != c.Size || mtime != c.MTime) {
      // Still growing (or rewritten): its quiet time starts again.
      c.Size = size;
      c.MTime = mtime;
      c.StableSince = now;
    } else if (now - c.StableSince >= QuietMs) {
      // Unchanged for the quiet time; it must open for reading too (a file the copying
      // program still holds exclusively, or without permission, waits).
      QFile f(it->first);
      if (f.open(QIODevice::ReadOnly)) {
        f.close();
        if (!FLedger.Handled(it->first, size, mtime)) ready.emplace_back(it->first, c);
        it = FCandidates.erase(it);
        continue;
      }
    }
    ++it;
  }
  if (FCandidates.empty() && FQuietTimer) FQuietTimer->stop();
  for (const auto& [path, c] : ready) {
    FHanded[path] = {c.Watch, c.Size, c.MTime};
    const TWatchFolder& w = FFolders[static_cast<size_t>(c.Watch)];
    if (OnFileReady) OnFileReady(c.Watch, path, w.Subfolders ? SubFolderOf(path, w.Folder) : QString());
  }
}

bool TFolderWatcher::Finished(const QString& path, TWatchOutcome outcome) {
  const auto it = FHanded.find(path);
  if (it == FHanded.end()) return false;
  const THanded h = it->second;
  FHanded.erase(it);
  FLedger.Note(path, h.Size, h.MTime, outcome);
  const TWatchFolder& w = FFolders[static_cast<size_t>(h.Watch)];
  if (outcome != TWatchOutcome::Converted || w.DoneFolder.isEmpty()) return true;
  // The source goes into the done folder (its tree kept), under a free name: a rename, so a
  // failure leaves it where it was and nothing is ever deleted.
  const QString target_dir = WithFinalSlash(w.DoneFolder) + (w.Subfolders ? SubFolderOf(path, w.Folder) : QString());
  if (!QDir().mkpath(target_dir)) return false;
  const QFileInfo source(path);
  QString target = target_dir + source.fileName();
  for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
    target = target_dir + source.completeBaseName() + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') +
             (source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix());
  // A rename that never replaces a file (one made there meanwhile keeps its name); a file
  // system without that kind of rename gets a plain one, the name having been looked at.
  const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(target);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::rename(from.constData(), to.constData()) != 0) return false;
  }
  return true;
}

}  // namespace vx::app
