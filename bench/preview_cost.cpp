// Converts one file with the desktop program's scheduler (offscreen main window, preset 10),
// with or without its preview window, and prints the wall time of the conversion.
//   vidod_bench_preview preview|plain file [interval in ms]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <cstdio>

#include "converter_win.h"
#include "language.h"
#include "preview_form.h"
#include "settings.h"
#include "sync_bridge.h"

namespace {

// Runs the event loop, as the program does, until the condition holds (checked every 20 ms)
// or the time limit passes. A test's wait (QTest::qWaitFor) sleeps between its looks, and
// every picture handed to the main thread would wait for that sleep.
bool RunUntil(const std::function<bool()>& done, int limit_ms) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limit_ms, &loop, [&] { loop.exit(1); });
  look.start(20);
  return !done() ? loop.exec() == 0 : true;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A home of its own each run: the program restores the list it saved at its last close,
  // and a restored row would be converted (or counted) too.
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    qputenv(var, home.path().toLocal8Bit());
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3 && args.size() != 4) return 2;
  const bool preview = args[1] == QLatin1String("preview");
  vx::gui::InstallSyncBridge();
  vx::gui::InstallPreviewWindows();
  vx::app::TSettings settings;
  settings.ConvOutPath = home.path() + QStringLiteral("/out/");
  vx::app::TLanguage language;
  language.ReadLanguage(vx::app::LanguageDir() + settings.SelectLng);
  double seconds = 0;
  int status = 1;
  {
    vx::gui::TConverterWin win(settings, language);
    win.show();
    bool added = false;
    QObject::connect(&win, &vx::gui::TConverterWin::filesAdded, [&] { added = true; });
    win.AddFilesToConvert({args[2]}, false);
    if (!RunUntil([&] { return added; }, 60000)) return 1;
    win.Scheduler().SelectedConvFmtID = 10;
    if (args.size() == 4) win.Scheduler().PreviewInterval = args[3].toLongLong() * 1000;
    if (preview)
      QObject::connect(&win, &vx::gui::TConverterWin::taskStarted, [&](int) { win.PreviewRow(0); });
    QElapsedTimer timer;
    timer.start();
    win.StartCommand();
    if (!RunUntil([&] { return win.Scheduler().Record(1).t_Status == vx::app::csFinished; }, 600000)) return 1;
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    status = 0;
  }
  vx::gui::RemoveSyncBridge();
  std::printf("%s %.3f s\n", preview ? "preview" : "plain", seconds);
  return status;
}
