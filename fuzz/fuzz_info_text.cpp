// Fuzz entry point: a description text as the decoder writes it ("File Size: 1.23 MB",
// "Duration: 00:03:25.47, start: ..."), read by the task list as it adds a file: the facts
// it takes from the text, the texts of its size and duration columns, the record's duration
// and the run's totals over it.
#include <QString>
#include <cstdint>
#include <memory>

#include "conv_texts.h"
#include "fuzz_support.h"
#include "language.h"
#include "list_progress.h"
#include "preset_catalogue.h"
#include "scheduler.h"

namespace {

struct TList {
  vx::app::TPresetCatalogue catalogue;
  vx::app::TLanguageTexts texts;
  vx::app::TConvertScheduler scheduler{catalogue, texts, 1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The list is kept across inputs (its encoders are not made for each) and made anew now
  // and then: its records stay after their rows are cleared.
  static std::unique_ptr<TList> list;
  static int inputs = 0;
  if (!list || ++inputs % 4096 == 0) list = std::make_unique<TList>();
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const vx::app::TFileInfoFacts facts = vx::app::ParseFileInfoText(text);
  (void)vx::app::SizeTextA(facts.Size);
  (void)vx::app::SizeTextB(facts.Size);
  (void)facts.DurationTextA();
  const int64_t seconds = facts.DurationSeconds();
  if (seconds >= 0) (void)vx::app::DurationTextB(seconds);
  if (!facts.HasDuration && seconds >= 0) vx_fuzz::Broken("a duration without the fields it came from");
  // What the list keeps: a size of bytes, a duration in microseconds.
  if (facts.Size < 0) vx_fuzz::Broken("a negative size");
  if (seconds < -1 || seconds > INT64_MAX / 1000000) vx_fuzz::Broken("a duration the list cannot hold");

  vx::app::TSourceFacts source;
  source.Size = facts.Size;
  source.Duration = seconds >= 0 ? seconds * 1000000 : -1;
  source.AudioStreamIndex = 0;
  const int record = list->scheduler.AddFile(QStringLiteral("/videos/clip.mp4"), &source);
  {
    vx::app::TListProgress progress(list->scheduler, [] { return 0.0; });
    progress.Join(record);
    (void)progress.Summary();
  }
  if (!list->scheduler.ClearList()) vx_fuzz::Broken("an idle list cannot be cleared");
  return 0;
}
