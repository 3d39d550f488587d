// The preview window of a running conversion, and the demonstration drawing in the hooks.
#include <QAction>
#include <QMenu>
#include <QSettings>
#include <cmath>
#include <cstring>

#include "gui_support.h"
#include "hook_drawing.h"
#include "preview_form.h"
#include "probe.h"
#include "row_actions.h"
#include "vexlo/previewer.h"

using namespace vx_test;
using vx::TBitmap;
using vx::TBitmapPixelFormat;

namespace {

// A picture with a different colour in every row and column (no two rows or columns alike).
TBitmap Pattern(int w, int h) {
  TBitmap b(w, h, TBitmapPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.ScanLine(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 3);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x + y);
    }
  return b;
}

bool SameRow(const TBitmap& a, int ya, const TBitmap& b, int yb) {
  return std::memcmp(a.ScanLine(ya), b.ScanLine(yb), static_cast<size_t>(a.Width()) * 3) == 0;
}

int RedPixels(const TBitmap& b, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = b.ScanLine(y) + x * 3;
      n += p[2] > 200 && p[1] < 60 && p[0] < 60 ? 1 : 0;
    }
  return n;
}

class PreviewWindow : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    vx::gui::InstallPreviewWindows();
  }
  void TearDown() override {
    GuiTest::TearDown();
    vx::SetPreviewWindowFactory(nullptr);
  }
};

}  // namespace

TEST_F(PreviewWindow, TitledWithThePicturesTimeAndSizedToTheFirstPicture) {
  auto previewer = std::make_unique<vx::TPreviewer>();
  const TBitmap first = Pattern(64, 48);
  ASSERT_TRUE(previewer->PaintFrame(first, 1, 83000000));
  QList<vx::gui::TPreviewerForm*> forms = vx::gui::OpenPreviewForms();
  ASSERT_EQ(forms.size(), 1);
  vx::gui::TPreviewerForm* form = forms.first();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("00:01:23.000"));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form->size(), QSize(64, 48));
  // A larger later picture is drawn at (0, 0) without resizing the window.
  const TBitmap larger = Pattern(128, 96);
  ASSERT_TRUE(previewer->PaintFrame(larger, 2, AV_NOPTS_VALUE));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("N/A"));
  EXPECT_EQ(form->size(), QSize(64, 48));
  EXPECT_EQ(form->Picture().size(), QSize(128, 96));
  EXPECT_EQ(form->Picture().pixel(5, 7), vx::gui::WrapBitmap(larger).pixel(5, 7));
  // Closed by the user: the next picture is refused, and no window comes back.
  form->close();
  EXPECT_FALSE(previewer->PaintFrame(first, 3, 0));
  EXPECT_TRUE(vx::gui::OpenPreviewForms().isEmpty());
  previewer.reset();
  // A previewer that never painted goes without a window.
  auto unused = std::make_unique<vx::TPreviewer>();
  unused.reset();
  EXPECT_TRUE(vx::gui::OpenPreviewForms().isEmpty());
}

TEST_F(PreviewWindow, TheRowMenuShowsTheConversionAndTogglingItManyTimesEndsTheJob) {
  ASSERT_TRUE(Add({CLongFile}));
  win->Scheduler().SelectedConvFmtID = 10;
  win->StartCommand();
  ASSERT_TRUE(WaitUntil([&] { return Status(1) == vx::app::csConverting; }));
  std::unique_ptr<QMenu> menu(win->RowActions()->BuildMenu(0));
  QAction* preview = menu->findChild<QAction*>(QStringLiteral("rowPreview"));
  ASSERT_TRUE(preview && preview->isEnabled());
  preview->trigger();
  // The window appears with the conversion's picture.
  ASSERT_TRUE(WaitUntil([&] { return !vx::gui::OpenPreviewForms().isEmpty() || Status(1) != vx::app::csConverting; }));
  if (Status(1) != vx::app::csConverting) GTEST_SKIP() << "the conversion ended before its first preview picture";
  vx::gui::TPreviewerForm* form = vx::gui::OpenPreviewForms().first();
  EXPECT_FALSE(form->Picture().isNull());
  EXPECT_EQ(form->size(), QSize(640, 360));
  // Then it goes on and off from the main thread while the conversion runs, which still ends.
  vx::TFFEncoder& enc = win->Scheduler().Encoder(1);
  for (int i = 0; Status(1) == vx::app::csConverting && i < 1000; ++i) {
    enc.SetPreview(i % 2 == 0);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Status(1), vx::app::csFinished);
}

TEST(HookDrawing, TheOutputHookGoesThroughItsPhases) {
  vx::gui::THookDrawing hooks{QImage(8, 8, QImage::Format_RGB32)};
  vx::gui::THookFont font;
  const TBitmap original = Pattern(320, 240);
  auto run = [&](int frame, vx::THookInfo& info) {
    static TBitmap b;
    b = original;
    info.Bitmap = &b;
    info.FrameNumber = frame;
    hooks.VideoOutputHook(info, font);
    return b;
  };
  vx::THookInfo info;
  TBitmap b = run(1, info);
  EXPECT_TRUE(info.Update);
  EXPECT_FALSE(SameRow(b, 16, original, 16));  // the frame number's text
  EXPECT_TRUE(SameRow(b, 200, original, 200));
  vx::THookInfo pause;
  b = run(120, pause);
  EXPECT_FALSE(pause.Update);
  for (int y = 0; y < 240; ++y) ASSERT_TRUE(SameRow(b, y, original, y)) << y;
  // Upside down: away from the text (drawn before the turn, so now at the bottom), row y is
  // the original's row 239 - y.
  vx::THookInfo flip;
  b = run(400, flip);
  for (int y = 0; y < 200; ++y) ASSERT_TRUE(SameRow(b, y, original, 239 - y)) << y;
  // Mirrored: pixel x of a row below the text is the original's pixel 319 - x.
  vx::THookInfo mirror;
  b = run(500, mirror);
  for (int x = 0; x < 320; ++x)
    ASSERT_EQ(std::memcmp(b.ScanLine(100) + x * 3, original.ScanLine(100) + (319 - x) * 3, 3), 0) << x;
  vx::THookInfo done;
  run(550, done);
  EXPECT_TRUE(done.StopHook);
}

TEST(HookDrawing, TheInputHookWritesRedTextThenStops) {
  vx::gui::THookDrawing hooks{QImage()};
  vx::gui::THookFont font;
  TBitmap b = Pattern(320, 240);
  vx::THookInfo info;
  info.Bitmap = &b;
  info.FrameNumber = 1;
  hooks.VideoInputHook(info, font);
  EXPECT_GT(RedPixels(b, 200, 50), 100);
  info.FrameNumber = 550;
  hooks.VideoInputHook(info, font);
  EXPECT_TRUE(info.StopHook);
}

TEST(HookDrawing, TheAudioHookMutesOneChannelEveryFiveSeconds) {
  std::vector<int16_t> s16(8, 1000);
  vx::gui::THookDrawing::AudioHook(4999999, reinterpret_cast<uint8_t*>(s16.data()), 16, 2, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(s16, (std::vector<int16_t>{0, 1000, 0, 1000, 0, 1000, 0, 1000}));
  std::vector<float> flt(4, 0.5f);
  vx::gui::THookDrawing::AudioHook(5000000, reinterpret_cast<uint8_t*>(flt.data()), 16, 2, AV_SAMPLE_FMT_FLT);
  EXPECT_EQ(flt, (std::vector<float>{0.5f, 0.0f, 0.5f, 0.0f}));
  std::vector<int16_t> three(6, 7);
  vx::gui::THookDrawing::AudioHook(0, reinterpret_cast<uint8_t*>(three.data()), 12, 3, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(three, std::vector<int16_t>(6, 7));
}

// A conversion whose preset turns the hooks on (through the preset override file): its first
// picture carries the red text, and its sound is silent on the left for the first five
// seconds and on the right for the next five.
TEST_F(PreviewWindow, AJobWithTheHooksOnCarriesTheDrawing) {
  win.reset();
  const QString data = vx::app::DataDir() + QStringLiteral("Data/");
  QDir().mkpath(data);
  WriteFile((data + "hd.ini").toStdString(), "");
  WriteFile((data + "settings.ini").toStdString(),
            "[VidodIdaduvuvo]\niPhone-VideoInputHook=1\niPhone-AudioHook=1\n");
  Open();
  ASSERT_TRUE(win->Catalogue().Preset(10).t_.chkVideoInputHook);
  ASSERT_TRUE(Add({CLongFile}));
  win->Scheduler().SelectedConvFmtID = 10;
  win->StartCommand();
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Status(1), vx::app::csFinished) << win->Scheduler().Record(1).t_Reason.toStdString();
  const std::string output = win->Scheduler().Record(1).t_OutputFileName.toStdString();
  // The first picture, as raw 24-bit pixels read by the ffmpeg tool.
  const TRunResult frame = vx_test::Run({"ffmpeg", "-v", "error", "-i", output, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                "bgr24", "-"});
  ASSERT_EQ(frame.out.size(), 640u * 360u * 3u);
  TBitmap first(640, 360, TBitmapPixelFormat::pf24bit);
  for (int y = 0; y < 360; ++y) std::memcpy(first.ScanLine(y), frame.out.data() + y * 640 * 3, 640 * 3);
  EXPECT_GT(RedPixels(first, 320, 50), 200);
  // The sound, per second: the loudness of each channel.
  const TRunResult sound = vx_test::Run({"ffmpeg", "-v", "error", "-i", output, "-f", "s16le", "-ac", "2", "-ar", "8000", "-"});
  const auto* s = reinterpret_cast<const int16_t*>(sound.out.data());
  const size_t frames = sound.out.size() / 4;
  auto loudness = [&](double from, double to, int channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = static_cast<size_t>(from * 8000); i < static_cast<size_t>(to * 8000) && i < frames; ++i, ++n)
      sum += std::abs(s[i * 2 + channel]);
    return n ? sum / n : -1;
  };
  EXPECT_LT(loudness(0.5, 4.5, 0), 30);
  EXPECT_GT(loudness(0.5, 4.5, 1), 1000);
  EXPECT_GT(loudness(5.5, 9.5, 0), 1000);
  EXPECT_LT(loudness(5.5, 9.5, 1), 30);
}
