// Our filters in whole conversions through the engine tool, checked with ffprobe: the output
// size, and sample statistics where the filter fixes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "probe.h"
#include "test_support.h"

using namespace vx_test;

namespace {

const std::string CTool = VX_TOOL;
const std::string CSrc = VX_MEDIA "/filters_src.mkv";      // 320x240, 25 fps, 2 s
const std::string CWatermark = VX_MEDIA "/watermark.png";  // 64x48

std::string ProbeSize(const std::string& file) {
  const std::vector<std::string> v = Probe(file, "stream=width,height", "v:0");
  return v.size() == 2 ? v[0] + "x" + v[1] : "none";
}

// "min max" of a signalstats value over every picture of the file.
std::string ProbeRange(const std::string& file, const std::string& key) {
  const TRunResult r =
      vx_test::Run({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + file + ",signalstats", "-show_entries",
                    "frame_tags=lavfi.signalstats." + key + "MIN,lavfi.signalstats." + key + "MAX", "-of", "csv=p=0"});
  int lo = 256, hi = -1;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    lo = std::min(lo, std::atoi(line.c_str()));
    hi = std::max(hi, std::atoi(line.c_str() + comma + 1));
  }
  return std::to_string(lo) + " " + std::to_string(hi);
}

struct TJobCase {
  const char* name;
  std::string vf;
  std::string size;
  std::string key;    // a signalstats value ("Y", "U", "V") whose range is fixed, or ""
  std::string range;  // "min max" of it
};
void PrintTo(const TJobCase& c, std::ostream* os) { *os << "-vf " << c.vf; }

class FilterJob : public ::testing::TestWithParam<TJobCase> {};

TEST_P(FilterJob, OutputHasTheFiltersSize) {
  const TJobCase& c = GetParam();
  TempDir dir;
  const std::string out = dir.file("out.mkv");
  const TRunResult r = vx_test::Run({CTool, "-i", CSrc, "-vf", c.vf, "-c:v", "ffv1", out}, true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ProbeSize(out), c.size);
  if (!c.key.empty()) EXPECT_EQ(ProbeRange(out, c.key), c.range);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterJob,
    ::testing::Values(TJobCase{"Rotate", "rotate=90", "240x320", "", ""},
                      TJobCase{"Eq", "nativeeq=100:0", "320x240", "Y", "255 255"},
                      TJobCase{"Hue", "nativehue=0:-100", "320x240", "U", "128 128"},
                      TJobCase{"Chain", "scale=640:360,rotate=30,nativeeq=10:20,negate", "734x631", "", ""},
                      // As the converter writes the watermark, overlay's main input is the watermark.
                      TJobCase{"WatermarkAsWritten",
                               "movie=" + CWatermark +
                                   " [watermark]; [in] scale=320:240, nativehue=0:50, "
                                   "[watermark] overlay=main_w-overlay_w-10:10 [out]",
                               "64x48", "", ""},
                      TJobCase{"WatermarkVideoFirst",
                               "movie=" + CWatermark +
                                   " [watermark]; [in] scale=320:240, nativehue=0:50 [v]; "
                                   "[v][watermark] overlay=main_w-overlay_w-10:10 [out]",
                               "320x240", "", ""}),
    [](const auto& c) { return std::string(c.param.name); });

// A graph of two inputs with one of our filters on the second, which the graph reads itself:
// every picture of the first comes out, with the second laid over it in grey.
TEST(FilterJobGraph, OursOnTheInputTheGraphReads) {
  TempDir dir;
  const std::string out = dir.file("out.mkv");
  const TRunResult r = vx_test::Run({CTool, "-i", CSrc, "-i", CSrc, "-filter_complex",
                                     "[1:v]scale=80:60,nativehue=0:-100[l];[0:v][l]overlay", "-c:v", "ffv1", out},
                                    true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ProbeSize(out), "320x240");
  const TRunResult count = vx_test::Run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                         "stream=nb_read_frames", "-of", "csv=p=0", out});
  EXPECT_EQ(count.out, "50\n");
  EXPECT_EQ(ProbeRange(out + ",crop=80:60:0:0", "U"), "128 128");
}

TEST(FilterJobFailure, UnreadableArgumentsStopTheJobWithTheFiltersMessage) {
  TempDir dir;
  const TRunResult r =
      vx_test::Run({CTool, "-i", CSrc, "-vf", "nativeeq=abc", "-c:v", "ffv1", dir.file("out.mkv")}, true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Error opening filters: failed to parsing parameters: 'abc' is not a valid integer value"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[nativeeq @ 0x"), std::string::npos) << r.out;
}

}  // namespace
