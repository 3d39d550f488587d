// Adds files to the desktop program's task list as "Add Files ..." does (offscreen) and
// prints how long it took from the command to the last row (the files are read off the main
// thread, the rows appear in order), and the process's resident memory before and after, a
// row's share of it with its small picture and without (the pictures dropped at the end).
//   vidod_bench_add file...
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <malloc.h>
#include <cstdio>

#include "bench_support.h"
#include "converter_win.h"
#include "language.h"
#include "malloc_arenas.h"
#include "settings.h"
#include "sync_bridge.h"
#include "thumbnailer.h"

int main(int argc, char** argv) {
  vx::app::LimitMallocArenas(2);  // as the desktop program does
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
  long before = 0, after = 0, pictures_kib = 0;
  {
    vx::gui::TConverterWin win(settings, language);
    win.show();
    // The libraries and the reader's first file are paid before the count starts: one file
    // added and taken away again.
    bool done = false;
    QObject::connect(&win, &vx::gui::TConverterWin::filesAdded, [&] { done = true; });
    if (!files.isEmpty()) {
      win.AddFilesToConvert({files.first()}, true);
      if (!QTest::qWaitFor([&] { return done; }, 60000)) std::fprintf(stderr, "adding did not end\n");
      win.Scheduler().ClearList();
      QApplication::processEvents();
      done = false;
    }
    before = vx_bench::ResidentKiB();
    const size_t live_before = mallinfo2().uordblks + mallinfo2().hblkhd;
    QElapsedTimer timer;
    timer.start();
    win.AddFilesToConvert(files, true);
    if (!QTest::qWaitFor([&] { return done; }, 600000)) std::fprintf(stderr, "adding did not end\n");
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    QApplication::processEvents();
    after = vx_bench::ResidentKiB();
    vx::app::GiveBackFreeMemory();
    const size_t live_after = mallinfo2().uordblks + mallinfo2().hblkhd;
    std::printf("after giving back free memory: %ld KiB resident; blocks in use %.1f KiB a row\n", vx_bench::ResidentKiB(),
                files.isEmpty() ? 0.0 : static_cast<double>(live_after - live_before) / 1024 / files.size());
    rows = static_cast<int>(win.Scheduler().Rows().size());
    // What the rows' small pictures hold (each its own QImage).
    qint64 bytes = 0, texts = 0;
    for (const vx::app::TConvRow& row : win.Scheduler().Rows())
      if (const vx::gui::TFileLook* look = win.Thumbnails().Look(row.RecordIndex)) {
        bytes += look->Thumbnail.sizeInBytes();
        texts += look->InfoText.size() * 2;
      }
    pictures_kib = static_cast<long>(bytes / 1024);
    std::printf("information texts: %.1f KiB a row\n", rows ? static_cast<double>(texts) / 1024 / rows : 0.0);
  }
  vx::gui::RemoveSyncBridge();
  std::printf("%d files, %d rows, %.3f s; resident %ld -> %ld KiB: %.1f KiB a row, of which its picture %.1f KiB\n",
              static_cast<int>(files.size()), rows, seconds, before, after,
              rows ? static_cast<double>(after - before) / rows : 0.0,
              rows ? static_cast<double>(pictures_kib) / rows : 0.0);
  return rows == files.size() ? 0 : 1;
}
