// Whether the desktop program stays quick (offscreen, in a home of its own):
//   vidod_bench_gui latency file...  converts the files two at a time with preset 10 and prints
//                                    how long progress reports took from the worker to their
//                                    row (count, median, 95th percentile, largest)
//   vidod_bench_gui rows file N       adds the file N times, clears the list, three times over,
//                                    printing the process's resident memory at each step
//   vidod_bench_gui restore file N    writes a saved list of N rows naming the file, then times
//                                    the window's start until it is shown with them (resident
//                                    memory then, and once every row's picture is made)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "converter_win.h"
#include "language.h"
#include "malloc_arenas.h"
#include "settings.h"
#include "sync_bridge.h"
#include "task_store.h"
#include "thumbnailer.h"

namespace {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int Latency(vx::gui::TConverterWin& win, const QStringList& files) {
  bool added = false;
  QObject::connect(&win, &vx::gui::TConverterWin::filesAdded, [&] { added = true; });
  win.AddFilesToConvert(files, false);
  if (!vx_bench::RunEventsUntil([&] { return added; }, 60000)) return 1;
  vx::app::TConvertScheduler& s = win.Scheduler();
  s.SelectedConvFmtID = 10;
  // The window's own handler updates the row; the report's age is taken as it arrives.
  std::vector<double> ms;
  auto handler = s.OnProgress;
  s.OnProgress = [&](int record, const vx::TProgressInfo& info) {
    if (handler) handler(record, info);
    if (s.CheckAllFFEncoder() == 2) ms.push_back(static_cast<double>(NowUs() - info.ReportTime) / 1000.0);
  };
  win.StartCommand();
  if (!vx_bench::RunEventsUntil([&] { return s.Idle(); }, 600000)) return 1;
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))]; };
  std::printf("reports while two conversions ran: %zu; report to row: median %.2f ms, 95th percentile %.2f ms, "
              "largest %.2f ms\n",
              ms.size(), at(0.5), at(0.95), ms.back());
  return 0;
}

int Rows(vx::gui::TConverterWin& win, const QString& file, int count) {
  std::printf("start: %ld KiB\n", vx_bench::ResidentKiB());
  for (int round = 1; round <= 3; ++round) {
    bool added = false;
    auto c = QObject::connect(&win, &vx::gui::TConverterWin::filesAdded, [&] { added = true; });
    win.AddFilesToConvert(QStringList(count, file), false);
    if (!vx_bench::RunEventsUntil([&] { return added; }, 600000)) return 1;
    QObject::disconnect(c);
    const long full = vx_bench::ResidentKiB();
    const size_t rows = win.Scheduler().Rows().size();
    win.Scheduler().ClearList();
    QApplication::processEvents();
    std::printf("round %d: %zu rows %ld KiB, cleared %ld KiB\n", round, rows, full, vx_bench::ResidentKiB());
  }
  return 0;
}

// A saved list of `count` rows (a finished, a failed and a plain row in turn), then the
// window made, shown and painted once with them.
int Restore(vx::app::TSettings& settings, vx::app::TLanguage& language, const QString& file, int count) {
  QJsonArray rows;
  const char* states[] = {"finished", "failed", "normal"};
  for (int i = 0; i < count; ++i)
    rows.append(QJsonObject{{"source", file}, {"state", states[i % 3]}, {"duration", "00:00:02"},
                            {"durationUs", 2e6}, {"size", 100000.0}, {"checked", i % 2 == 0}});
  const QString path = vx::app::TasksFilePath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(QJsonDocument(QJsonObject{{"kind", "vexlo-vidod-tasks"}, {"version", 1}, {"rows", rows}}).toJson());
  f.close();
  const int64_t start = NowUs();
  vx::gui::TConverterWin win(settings, language);
  win.show();
  QApplication::processEvents();
  const int64_t shown = NowUs();
  std::printf("restored %zu rows: window shown in %.0f ms, %ld KiB resident\n", win.Scheduler().Rows().size(),
              static_cast<double>(shown - start) / 1000.0, vx_bench::ResidentKiB());
  // Then every row's small picture, as scrolling through the whole list would ask for them.
  vx::gui::TThumbnailer& thumbs = win.Thumbnails();
  for (const vx::app::TConvRow& row : win.Scheduler().Rows())
    if (!thumbs.Asked(row.RecordIndex)) thumbs.Request(row.RecordIndex, file, win.Scheduler().LibraryFolder);
  const bool made = vx_bench::RunEventsUntil(
      [&] {
        for (const vx::app::TConvRow& row : win.Scheduler().Rows())
          if (!thumbs.Look(row.RecordIndex)) return false;
        return true;
      },
      600000);
  std::printf("  with every row's picture: %ld KiB resident\n", vx_bench::ResidentKiB());
  return made && win.Scheduler().Rows().size() == static_cast<size_t>(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  vx::app::LimitMallocArenas(2);  // as the desktop program does
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!vx_bench::UseHome(home)) return 1;
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  if (args.size() < 3) return 2;
  vx::gui::InstallSyncBridge();
  vx::app::TSettings settings;
  settings.ConvOutPath = home.path() + QStringLiteral("/out/");
  vx::app::TLanguage language;
  language.ReadLanguage(vx::app::LanguageDir() + settings.SelectLng);
  int status = 2;
  if (args[1] == QLatin1String("restore") && args.size() == 4) {
    status = Restore(settings, language, args[2], args[3].toInt());
    vx::gui::RemoveSyncBridge();
    return status;
  }
  {
    vx::gui::TConverterWin win(settings, language);
    win.show();
    if (args[1] == QLatin1String("latency")) status = Latency(win, args.mid(2));
    if (args[1] == QLatin1String("rows") && args.size() == 4) status = Rows(win, args[2], args[3].toInt());
  }
  vx::gui::RemoveSyncBridge();
  return status;
}
