// Converts one file with the desktop program's scheduler (offscreen main window, preset 10),
// with or without its preview window, and prints the wall time of the conversion.
//   vidod_bench_preview preview|plain file [interval in ms]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "bench_support.h"
#include "converter_win.h"
#include "language.h"
#include "preview_form.h"
#include "settings.h"
#include "sync_bridge.h"

int main(int argc, char** argv) {
  // The platform must be chosen before QApplication is constructed, so the window below is drawn
  // offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!vx_bench::UseHome(home)) return 1;
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  // The arguments include the program's name, so three or four mean mode, file and an optional
  // interval; anything else exits with 2.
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
    if (!vx_bench::RunEventsUntil([&] { return added; }, 60000)) return 1;
    win.Scheduler().SelectedConvFmtID = 10;
    // The millisecond argument is multiplied by 1000, so 200 becomes 200000.
    if (args.size() == 4) win.Scheduler().PreviewInterval = args[3].toLongLong() * 1000;
    if (preview)
      QObject::connect(&win, &vx::gui::TConverterWin::taskStarted, [&](int) { win.PreviewRow(0); });
    QElapsedTimer timer;
    timer.start();
    win.StartCommand();
    // Completion is judged by record 1 reaching csFinished; a conversion that ends any other way
    // is waited on until the timeout and exits with 1.
    if (!vx_bench::RunEventsUntil([&] { return win.Scheduler().Record(1).t_Status == vx::app::csFinished; }, 600000))
      return 1;
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    status = 0;
  }
  // The window's block has already closed, so the window is destroyed before the bridge is
  // removed.
  vx::gui::RemoveSyncBridge();
  std::printf("%s %.3f s\n", preview ? "preview" : "plain", seconds);
  return status;
}
