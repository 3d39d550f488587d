// Converts one file with the desktop program's scheduler (offscreen main window, preset 10),
// with or without its preview window, and prints the wall time of the conversion.
//   vidod_bench_preview preview|plain file
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

#include "converter_win.h"
#include "language.h"
#include "preview_form.h"
#include "settings.h"
#include "sync_bridge.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) return 2;
  const bool preview = args[1] == QLatin1String("preview");
  vx::gui::InstallSyncBridge();
  vx::gui::InstallPreviewWindows();
  vx::app::TSettings settings;
  settings.ConvOutPath = QDir::tempPath() + QStringLiteral("/vidod-bench-preview/");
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
    if (!QTest::qWaitFor([&] { return added; }, 60000)) return 1;
    win.Scheduler().SelectedConvFmtID = 10;
    if (preview)
      QObject::connect(&win, &vx::gui::TConverterWin::taskStarted, [&](int) { win.PreviewRow(0); });
    QElapsedTimer timer;
    timer.start();
    win.StartCommand();
    if (!QTest::qWaitFor([&] { return win.Scheduler().Record(1).t_Status == vx::app::csFinished; }, 600000)) return 1;
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    status = 0;
  }
  vx::gui::RemoveSyncBridge();
  std::printf("%s %.3f s\n", preview ? "preview" : "plain", seconds);
  return status;
}
