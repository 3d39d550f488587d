// Encoders on threads of their own change nothing in the output: every preset job that
// encodes pictures, run with a deterministic encoder setting (one codec thread, bit-exact),
// gives the same packets with and without the encoder stages. The packets are compared with
// the ffmpeg tool's per-packet hashes.
#include <gtest/gtest.h>

#include <QString>
#include <sstream>

#include "job_support.h"
#include "option_builder.h"
#include "preset_catalogue.h"
#include "probe.h"
#include "test_support.h"

using namespace vx_test;

namespace {

const std::string CClip = VX_MEDIA "/fid_src.mp4";  // 320x240 25 fps H.264 with B-pictures + AAC, 3 s

// "stream, dts, pts, duration, size, hash" of every packet, as the ffmpeg tool reads them.
std::vector<std::string> PacketLines(const std::string& file) {
  const TRunResult r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0", "-c", "copy", "-f",
                            "framemd5", "-"});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

class StageThreads : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { LoadEngineLibraries(); }
};

TEST_P(StageThreads, PresetJobGivesTheSamePackets) {
  vx::app::TPresetCatalogue catalogue;
  std::vector<vx::app::TFormatListRow> rows;
  catalogue.Build(QStringLiteral("/nonexistent/"), rows);
  vx::app::TOptionBuilder builder;
  vx::app::TSourceFacts facts;
  facts.FileName = QString::fromStdString(CClip);
  facts.VideoStreamIndex = 0;
  facts.AudioStreamIndex = 1;
  facts.Width = 320;
  facts.Height = 240;
  builder.SetSource(facts);
  TempDir dir;
  builder.LoadPreset(catalogue.Preset(GetParam()), QString::fromStdString(dir.path()) + QStringLiteral("/"));
  const vx::TOutputOptions out = builder.GetOutputOptions();
  const vx::TInputOptions in = builder.GetInputOptions();
  const std::string ext = out.FileName.substr(out.FileName.rfind('.'));
  const std::string exact = " -threads 1 -flags +bitexact -fflags +bitexact";

  std::vector<std::string> packets[2];
  for (int stages = 0; stages <= 1; ++stages) {
    SCOPED_TRACE(stages ? "encoder stages" : "one thread");
    TJob job;
    const std::string file = dir.file("out" + std::to_string(stages) + ext);
    ASSERT_TRUE(job.Open({{in.Options + " -threads 1", CClip}},
                         out.Options + exact + " -stage_threads " + std::to_string(stages), file))
        << job.error;
    job.RunThreaded();
    ASSERT_EQ(job.terminations.load(), 1);
    ASSERT_TRUE(job.job.FatalMessage().empty()) << job.job.FatalMessage();
    // Pictures and sound are both encoded: each gets a stage of its own.
    EXPECT_EQ(job.job.EncoderStagesStarted(), stages ? 2 : 0);
    packets[stages] = PacketLines(file);
  }
  ASSERT_GT(packets[0].size(), 60u) << "3 s of pictures and sound";
  EXPECT_EQ(packets[0], packets[1]);
}

// OGG, iPhone, iPad, iPod, PSP, Cell Phone, WMV, AVI: every preset that encodes pictures.
INSTANTIATE_TEST_SUITE_P(VideoPresets, StageThreads, ::testing::Values(10, 11, 12, 13, 14, 15, 16),
                         [](const ::testing::TestParamInfo<int>& p) { return "preset" + std::to_string(p.param); });

}  // namespace
