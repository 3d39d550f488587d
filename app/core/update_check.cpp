#include "update_check.h"

#include <curl/curl.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryFile>
#include <cmath>
#include <mutex>

#include "ini_file.h"
#include "vexlo/platform.h"

namespace vx::app {

namespace {

struct TBody {
  QByteArray Data;
  bool TooLarge = false;
};

size_t Receive(char* ptr, size_t size, size_t count, void* user) {
  auto* body = static_cast<TBody*>(user);
  const size_t n = size * count;
  if (static_cast<size_t>(body->Data.size()) + n > CMaxUpdateAnswer) {
    body->TooLarge = true;
    return 0;  // ends the transfer with an error
  }
  body->Data.append(ptr, static_cast<qsizetype>(n));
  return n;
}

// Ends the transfer when the check is given up (the program closes).
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// GET of the address into the body; empty when it worked, else what failed.
QString Fetch(const TCheckConfig& c, const QString& url, TBody& body, const std::atomic<bool>* cancel) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return QStringLiteral("cannot start the HTTP client");
  const QByteArray address = url.toUtf8();
  const QByteArray ca = c.CaFile.toUtf8();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.ConnectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(c.TimeoutMs));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "vidod-update-check");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (body.TooLarge) return QStringLiteral("the answer is larger than %1 bytes").arg(CMaxUpdateAnswer);
  if (cancel && cancel->load()) return QStringLiteral("the check was given up");
  if (code != CURLE_OK) return QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
  return QString();
}

}  // namespace

QString VersionOfAnswer(const QByteArray& ini_text) {
  TIniFile ini;
  ini.LoadText(ini_text);
  return ini.ReadString(QStringLiteral("Vexlo_Video_Converter"), QStringLiteral("ver"), QStringLiteral("0")).trimmed();
}

bool IsNewer(const QString& published, const QString& own, bool* number) {
  const QLocale c = QLocale::c();
  bool ok = false, own_ok = false;
  double latest = c.toDouble(published, &ok);
  const double mine = c.toDouble(own, &own_ok);
  // "inf" and "nan" read as numbers, but no version is either.
  ok = ok && std::isfinite(latest);
  if (!ok) latest = 0;
  if (number) *number = ok;
  return ok && own_ok && latest > mine;
}

TCheckResult TCheckNewVerThread::Check(const TCheckConfig& config, bool asked, const std::atomic<bool>* cancel) {
  TCheckResult r;
  r.Asked = asked;
  if (!QDir().mkpath(config.DataDir)) {
    r.Error = QStringLiteral("cannot make the folder ") + config.DataDir;
    return r;
  }
  TBody body;
  r.Error = Fetch(config, config.SiteUrl + QStringLiteral("ver.ini"), body, cancel);
  if (!r.Error.isEmpty()) return r;
  // The answer passes through a file of its own in the data folder, gone when read: two
  // checks, of one program or two, never share it.
  QTemporaryFile file(QDir(config.DataDir).filePath(QStringLiteral("ver.ini.XXXXXX")));
  if (!file.open() || file.write(body.Data) != body.Data.size() || !file.flush()) {
    r.Error = QStringLiteral("cannot keep the answer in ") + config.DataDir;
    return r;
  }
  file.seek(0);
  r.Version = VersionOfAnswer(file.readAll());
  bool number = false;
  const bool newer = IsNewer(r.Version, config.OwnVersion, &number);
  r.Outcome = !number ? TCheckOutcome::NotANumber : (newer ? TCheckOutcome::Newer : TCheckOutcome::Latest);
  return r;
}

TCheckNewVerThread::TCheckNewVerThread() = default;

TCheckNewVerThread::~TCheckNewVerThread() {
  FAlive.reset();
  // A check still running ends its transfer at once instead of running to its time-out.
  FCancel->store(true);
  if (FWorker.joinable()) FWorker.join();
}

bool TCheckNewVerThread::Start(const TCheckConfig& config, bool asked) {
  if (FCheckingVer.exchange(true)) return false;
  if (FWorker.joinable()) FWorker.join();  // the last check has ended; its thread may still be returning
  std::weak_ptr<int> alive = FAlive;
  FWorker = std::thread([this, config, asked, alive, cancel = FCancel] {
    const TCheckResult result = Check(config, asked, cancel.get());
    vx::MyPostToMainThread([this, alive, result] {
      if (alive.expired()) return;
      FCheckingVer = false;
      if (OnDone) OnDone(result);
    });
  });
  return true;
}

}  // namespace vx::app
