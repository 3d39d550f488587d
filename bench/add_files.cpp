// Adds files to the desktop program's task list as "Add Files ..." does (offscreen) and
// prints how long it took from the command to the last row: the files are read off the main
// thread, the rows appear in order.
//   vidod_bench_add file...
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

#include "converter_win.h"
#include "language.h"
#include "settings.h"
#include "sync_bridge.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList files = QApplication::arguments();
  files.removeFirst();
  vx::gui::InstallSyncBridge();
  vx::app::TSettings settings;
  vx::app::TLanguage language;
  language.ReadLanguage(vx::app::LanguageDir() + settings.SelectLng);
  int rows = 0;
  double seconds = 0;
  {
    vx::gui::TConverterWin win(settings, language);
    win.show();
    bool done = false;
    QObject::connect(&win, &vx::gui::TConverterWin::filesAdded, [&] { done = true; });
    QElapsedTimer timer;
    timer.start();
    win.AddFilesToConvert(files, true);
    if (!QTest::qWaitFor([&] { return done; }, 600000)) std::fprintf(stderr, "adding did not end\n");
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rows = static_cast<int>(win.Scheduler().Rows().size());
  }
  vx::gui::RemoveSyncBridge();
  std::printf("%d files, %d rows, %.3f s\n", static_cast<int>(files.size()), rows, seconds);
  return rows == files.size() ? 0 : 1;
}
