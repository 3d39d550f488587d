// The previewer: a job's worker paints, the window (made by a recording factory here) sees
// every call on the main thread, which the test pumps; a closed window ends the preview.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "ffapi.h"
#include "vexlo/platform.h"
#include "vexlo/previewer.h"

using namespace vx;

namespace {

struct TRecord {
  std::mutex lock;
  std::vector<std::string> calls;  // guarded by lock
  bool off_main = false;           // guarded by lock: some call came from another thread
  std::function<void()> close_query;
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(call);
    off_main = off_main || !IsMainThread();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
};

class TRecordingWindow : public TPreviewWindow {
 public:
  explicit TRecordingWindow(TRecord& r) : FRecord(r) {}
  ~TRecordingWindow() override { FRecord.Add("free"); }
  void Show() override { FRecord.Add("show"); }
  void SetCaption(const std::string& caption) override { FRecord.Add("caption " + caption); }
  void Draw(const TBitmap& b) override {
    FRecord.Add("draw " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()));
  }

 private:
  TRecord& FRecord;
};

class TRecordingFactory : public TPreviewWindowFactory {
 public:
  explicit TRecordingFactory(TRecord& r) : FRecord(r) {}
  std::unique_ptr<TPreviewWindow> CreateWindow(int w, int h, std::function<void()> on_close_query) override {
    FRecord.Add("create " + std::to_string(w) + "x" + std::to_string(h));
    FRecord.close_query = std::move(on_close_query);
    return std::make_unique<TRecordingWindow>(FRecord);
  }

 private:
  TRecord& FRecord;
};

// Pumps the main-thread queue until the condition holds (at most 10 s).
template <class F>
bool PumpUntil(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    CheckSynchronize(10);
  }
  return done();
}

}  // namespace

class Previewer : public ::testing::Test {
 protected:
  void TearDown() override { SetPreviewWindowFactory(nullptr); }
};

TEST_F(Previewer, WorkerPaintsThroughTheMainThreadUntilTheUserCloses) {
  ASSERT_TRUE(IsMainThread());
  TRecord rec;
  SetPreviewWindowFactory(std::make_shared<TRecordingFactory>(rec));
  std::atomic<int> step{0};
  std::atomic<bool> closed_by_user{false};
  bool results[3] = {false, false, true};
  std::thread worker([&] {
    auto p = std::make_unique<TPreviewer>();
    const TBitmap first(64, 48, TBitmapPixelFormat::pf24bit);
    const TBitmap larger(128, 96, TBitmapPixelFormat::pf24bit);
    results[0] = p->PaintFrame(first, 1, 83000000);
    results[1] = p->PaintFrame(larger, 2, AV_NOPTS_VALUE);
    step = 1;
    while (!closed_by_user) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    results[2] = p->PaintFrame(first, 3, 0);
    p.reset();  // the window is freed on the main thread
    step = 2;
  });
  ASSERT_TRUE(PumpUntil([&] { return step.load() >= 1; }));
  rec.close_query();  // the user closes the window (on the main thread)
  closed_by_user = true;
  const bool finished = PumpUntil([&] { return step.load() >= 2; });
  worker.join();
  ASSERT_TRUE(finished);

  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_FALSE(results[2]);
  // One window at the first picture's size; later pictures do not resize it.
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"create 64x48", "show", "caption 00:01:23.000", "draw 64x48",
                                                   "caption N/A", "draw 128x96", "free"}));
  EXPECT_FALSE(rec.off_main);
}

TEST_F(Previewer, WithoutAFactoryItReportsClosed) {
  TPreviewer p;
  EXPECT_FALSE(p.Closed());
  const TBitmap bmp(16, 16, TBitmapPixelFormat::pf32bit);
  EXPECT_FALSE(p.PaintFrame(bmp, 1, 0));
  EXPECT_TRUE(p.Closed());
  EXPECT_FALSE(p.PaintFrame(bmp, 2, 40000));
}

// A previewer that never painted is destroyed on any thread without waiting for the main one.
TEST_F(Previewer, NeverPaintedPreviewerNeedsNoMainThread) {
  TRecord rec;
  SetPreviewWindowFactory(std::make_shared<TRecordingFactory>(rec));
  std::future<void> f = std::async(std::launch::async, [] { TPreviewer p; });
  const bool in_time = f.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!in_time) PumpUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(in_time);
  EXPECT_TRUE(rec.Calls().empty());
}
