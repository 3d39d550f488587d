// vidod-convert as a user runs it: every preset on every kind of source, checked with
// ffprobe; usage errors, files that are not media, Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "probe.h"
#include "test_converter_support.h"
#include "test_support.h"

namespace {


const std::string CTool = VX_CONVERT;
// 2 s each: 640x360 H.264 + AAC stereo; 640x360 H.264 + AC-3 5.1; interlaced MPEG-2 + MP2;
// stereo WAV.
const std::vector<std::string> CSources = {VX_MEDIA "/conv_a.mp4", VX_MEDIA "/conv_b.mkv", VX_MEDIA "/conv_c.mpg",
                                           VX_MEDIA "/conv_d.wav"};
constexpr double CSourceSeconds = 2.0;

struct TPresetFacts {
  int preset;
  const char* suffix;
  const char* format;  // ffprobe's format name
  const char* brand;   // ISO major brand, "" for other containers
  const char* acodec;
  int sample_rate, channels;
  const char* vcodec;  // "" for audio presets; "=" keeps the source size
  int width, height;
  double sync;  // frame intervals allowed between the ends of video and audio
  friend void PrintTo(const TPresetFacts& f, std::ostream* os) { *os << "preset " << f.preset << " " << f.suffix; }
};

constexpr TPresetFacts CPresets[] = {
    {1, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {2, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {3, ".mp3", "mp3", "", "mp3", 44100, 2, "", 0, 0, 1},
    {4, ".ac3", "ac3", "", "ac3", 44100, 2, "", 0, 0, 1},
    {5, ".aac", "aac", "", "aac", 44100, 2, "", 0, 0, 1},
    // A sound preset writes sound only, also into a container that could hold pictures.
    {6, ".ogg", "ogg", "", "vorbis", 44100, 2, "", 0, 0, 1},
    {7, ".wma", "asf", "", "wmav2", 44100, 2, "", 0, 0, 1},
    {8, ".mp2", "mp3", "", "mp2", 44100, 2, "", 0, 0, 1},
    {9, ".wav", "wav", "", "pcm_s16le", 44100, 2, "", 0, 0, 1},
    {10, ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom", "aac", 44100, 2, "mpeg4", 640, 360, 1},
    {11, ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "isom", "aac", 44100, 2, "mpeg4", 768, 576, 1},
    {12, ".mov", "mov,mp4,m4a,3gp,3g2,mj2", "qt", "aac", 44100, 2, "mpeg4", 320, 180, 1},
    // Halving the frame rate keeps up to two pictures more than the source.
    {13, "_psp.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "MSNV", "aac", 24000, 2, "mpeg4", 320, 240, 2},
    {14, ".3gp", "mov,mp4,m4a,3gp,3g2,mj2", "3gp", "aac", 8000, 1, "mpeg4", 128, 96, 1},
    // The ASF muxer starts the video about 46 ms late.
    {15, ".wmv", "asf", "", "wmav2", 44100, 2, "wmv2", 320, 240, 1.5},
    {16, ".avi", "avi", "", "mp3", 44100, 2, "mpeg4", 640, 360, 1},
};

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }
std::vector<QJsonObject> JsonLines(const std::string& out);
std::string Str(const QJsonObject& o, const char* key);

class PresetMatrix : public ::testing::TestWithParam<TPresetFacts> {};

// Every preset converts each kind of source: container, codecs, duration and sync as the
// preset implies. A video preset on the WAV gives an audio-only file in its container.
TEST_P(PresetMatrix, ConvertsEveryKindOfSource) {
  const TPresetFacts& e = GetParam();
  vx_test::TempDir out;
  std::vector<std::string> argv = {CTool, "--preset", std::to_string(e.preset), "--out", out.path()};
  argv.insert(argv.end(), CSources.begin(), CSources.end());
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Summary: 4 finished, 0 failed, 0 stopped, 0 skipped"), std::string::npos) << r.out;

  for (const std::string& source : CSources) {
    const bool source_video = source.find(".wav") == std::string::npos;
    const std::string file = out.file(Stem(source) + e.suffix);
    SCOPED_TRACE(file);
    ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
    const vx_test::TOutputFacts f = vx_test::ProbeOutput(file);
    EXPECT_EQ(f.format, e.format);
    // The PSP muxer needs video and audio: sound alone goes into a plain MP4 file.
    const std::string brand = e.preset == 13 && !source_video ? "isom" : e.brand;
    if (!brand.empty()) {
      EXPECT_EQ(f.brand.substr(0, brand.size()), brand);
    }
    const vx_test::TStreamFacts* a = f.Of("audio");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->codec, e.acodec);
    EXPECT_EQ(a->sample_rate, e.sample_rate);
    EXPECT_EQ(a->channels, e.channels);
    EXPECT_NEAR(a->end, CSourceSeconds, 0.2);
    const vx_test::TStreamFacts* v = f.Of("video");
    if (!*e.vcodec || !source_video) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, e.vcodec);
    if (e.width > 0) {
      EXPECT_EQ(v->width, e.width);
      EXPECT_EQ(v->height, e.height);
    }
    EXPECT_NEAR(v->end, CSourceSeconds, 0.2);
    EXPECT_LE(std::fabs(v->end - a->end), e.sync * v->frame_interval + 0.001)
        << "video ends " << v->end << " s, audio " << a->end << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetMatrix, ::testing::ValuesIn(CPresets),
                         [](const ::testing::TestParamInfo<TPresetFacts>& i) {
                           return "Preset" + std::to_string(i.param.preset);
                         });

TEST(ConvertTool, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {CTool}, {CTool, "--preset", "33", CSources[3]}, {CTool, "--preset", "NoSuch", CSources[3]},
      {CTool, "--jobs", "0", CSources[3]}, {CTool, "--frobnicate", CSources[3]},
      {CTool, "--quality", "best", CSources[3]}, {CTool, "--max-height", "big", CSources[3]},
      {CTool, "--max-height", "8", CSources[3]}};
  for (const auto& argv : cases) {
    const vx_test::TRunResult r = vx_test::Run(argv, true);
    EXPECT_EQ(r.status, 2) << argv.size() << r.out;
    EXPECT_NE(r.out.find("usage") == std::string::npos && r.out.find("preset") == std::string::npos, true) << r.out;
  }
  EXPECT_EQ(vx_test::Run({CTool, "--help"}).status, 0);
  EXPECT_NE(vx_test::Run({CTool, "--version"}).out.find("vidod-convert "), std::string::npos);
  const vx_test::TRunResult list = vx_test::Run({CTool, "--list-presets"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("16  AVI"), std::string::npos) << list.out;
  const std::vector<QJsonObject> presets = JsonLines(vx_test::Run({CTool, "--list-presets", "--json"}).out);
  // The sixteen, then today's presets with their stable names.
  ASSERT_EQ(presets.size(), 32u);
  EXPECT_EQ(Str(presets[9], "name"), "iPhone");
  EXPECT_EQ(presets[9]["number"].toInt(), 10);
  EXPECT_EQ(Str(presets[9], "group"), "video");
  EXPECT_EQ(Str(presets[17], "name"), "H265-MP4");
  EXPECT_EQ(presets[17]["number"].toInt(), 18);
  EXPECT_EQ(Str(presets[24], "group"), "audio");
  EXPECT_EQ(Str(presets[29], "group"), "remux");
}

// --version --json: what another machine asks before it is given work. One line; the
// presets are those --list-presets names, and every encoder said to be there is one the
// ffmpeg tool of this machine lists (an independent reader of the same libraries).
TEST(ConvertTool, VersionAsJsonTellsEncodersAndPresets) {
  const vx_test::TRunResult r = vx_test::Run({CTool, "--version", "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<QJsonObject> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  const QJsonObject& v = lines[0];
  EXPECT_EQ(Str(v, "event"), "version");
  EXPECT_NE(vx_test::Run({CTool, "--version"}).out.find("vidod-convert " + Str(v, "version") + " "), std::string::npos);
  std::vector<std::string> listed;
  for (const QJsonObject& p : JsonLines(vx_test::Run({CTool, "--list-presets", "--json"}).out)) listed.push_back(Str(p, "name"));
  std::vector<std::string> presets;
  for (const QJsonValue& p : v["presets"].toArray()) presets.push_back(p.toString().toStdString());
  EXPECT_EQ(presets, listed);
  const std::string tool_encoders = vx_test::Run({"ffmpeg", "-hide_banner", "-encoders"}).out;
  const QJsonArray encoders = v["encoders"].toArray();
  ASSERT_FALSE(encoders.isEmpty());
  for (const QJsonValue& e : encoders)
    EXPECT_NE(tool_encoders.find(" " + e.toString().toStdString() + " "), std::string::npos) << e.toString().toStdString();
  for (const char* must : {"aac", "libmp3lame"})
    EXPECT_TRUE(encoders.contains(QString::fromLatin1(must))) << must;
  EXPECT_FALSE(v.contains("library_error"));
}

// A file named that cannot be converted fails (exit status 1) with its own reason; the
// count of those that are not media files is told as the desktop program tells it.
TEST(ConvertTool, FilesThatAreNotMediaAreReportedAsFailed) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("notes.txt"), "not a media file\n");
  vx_test::WriteFile(dir.file("empty.mp3"), "");
  const vx_test::TRunResult one = vx_test::Run({CTool, "--preset", "MP3CD", "--out", dir.path(), dir.file("notes.txt"),
                                       CSources[3]},
                                      true);
  EXPECT_EQ(one.status, 1) << one.out;
  EXPECT_NE(one.out.find("1 file is not media file"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("Summary: 1 finished, 1 failed, 0 stopped, 0 skipped"), std::string::npos) << one.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("conv_d.mp3")));
  const vx_test::TRunResult two = vx_test::Run({CTool, "--out", dir.path(), dir.file("notes.txt"), dir.file("empty.mp3")}, true);
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.out.find("2 files are not media file"), std::string::npos) << two.out;
  // A path that does not exist is not called "not media": each file gets its own reason.
  const vx_test::TRunResult three =
      vx_test::Run({CTool, "--out", dir.path(), dir.file("missing.mp4"), dir.file("notes.txt")}, true);
  EXPECT_EQ(three.status, 1);
  EXPECT_NE(three.out.find(dir.file("missing.mp4") + ": the file does not exist"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find(dir.file("notes.txt") + ": this is not a media file"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find("1 file is not media file"), std::string::npos) << three.out;
  EXPECT_NE(three.out.find("failed    " + dir.file("missing.mp4") + ": the file does not exist"), std::string::npos)
      << three.out;
}

// Names a shell or a parser may trip on: each source is converted into a file of its own
// name, and nothing else is read or written.
TEST(ConvertTool, OddFileNamesAreConvertedUnderTheirOwnNames) {
  vx_test::TempDir dir;
  const std::vector<std::string> stems = {"-leading dash", "q\"uo'te", "new\nline", "back\\slash", "a,b:c;d",
                                          std::string(251, 'L')};
  std::vector<std::string> argv = {CTool, "--preset", "1", "--out", dir.file("out"), "--"};
  std::filesystem::create_directory(dir.file("in"));
  for (const std::string& stem : stems) {
    std::filesystem::copy_file(CSources[3], dir.file("in/" + stem + ".wav"));
    argv.push_back(dir.file("in/" + stem + ".wav"));
  }
  const vx_test::TRunResult r = vx_test::Run(argv, true);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("out"))) written.push_back(e.path().filename());
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected;
  for (const std::string& stem : stems) expected.push_back(stem + ".mp3");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  for (const std::string& name : expected)
    EXPECT_EQ(vx_test::ProbeOutput(dir.file("out/" + name)).format, "mp3") << name;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("in")), std::filesystem::directory_iterator()),
            static_cast<long>(stems.size()));
}

// Names given are files, never addresses of the libraries' protocols: "concat:real.avi"
// does not open real.avi, "pipe:0.avi" does not read standard input. Both are missing files.
TEST(ConvertTool, NamesThatLookLikeAddressesAreFiles) {
  vx_test::TempDir dir;
  std::filesystem::copy_file(CSources[0], dir.file("real.avi"));
  const vx_test::TRunResult r = vx_test::Run(
      {"sh", "-c",
       "cd \"$1\" && exec \"$2\" --json --preset 1 --out out concat:real.avi pipe:0.avi subfile:,,start,0,end,0,,:real.avi"
       " </dev/zero",
       "sh", dir.path(), CTool});
  EXPECT_EQ(r.status, 1) << r.out;
  int failed = 0;
  for (const QJsonObject& e : JsonLines(r.out)) {
    if (Str(e, "event") != "failed") continue;
    ++failed;
    EXPECT_EQ(Str(e, "cause"), "not-found") << Str(e, "source");
    EXPECT_EQ(Str(e, "source").rfind(dir.path() + "/", 0), 0u) << Str(e, "source");
  }
  EXPECT_EQ(failed, 3) << r.out;
  EXPECT_TRUE(!std::filesystem::exists(dir.file("out")) || std::filesystem::is_empty(dir.file("out")))
      << "something was converted";
}

TEST(ConvertTool, DryRunPrintsTheTextsAndWritesNothing) {
  vx_test::TempDir dir;
  const vx_test::TRunResult r = vx_test::Run({CTool, "--dry-run", "--preset", "cellphone", "--out", dir.path(), CSources[0]});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-b:a 128k -b:v 2000k -b:a 12.2k -ac 1 -ar 8000 -r 30 -c:a aac -astrict experimental -c:v "
                       "mpeg4 -vstrict unofficial -vf \"scale=128:96\" -sn"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("output: " + dir.file("conv_a.3gp")), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("conv_a.3gp")));
}

// Without --preset and --out the stored format row (through the row map) and the stored
// output folder apply; a group row, a row outside the list or a value that is not a number
// means the first preset.
TEST(ConvertTool, DefaultsComeFromTheStoredSettings) {
  struct {
    const char* row;
    const char* suffix;
  } cases[] = {{"11", ".mp4"}, {"17", ".avi"}, {"10", ".mp3"}, {"0", ".mp3"}, {"40", ".mp3"}, {"x", ".mp3"}};
  vx_test::TempDir config, out;
  const std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_directories(config.path() + "/Vexlo");
  for (const auto& c : cases) {
    vx_test::WriteFile(config.path() + "/Vexlo/VidodIdaduvuvo.conf",
                       std::string("[General]\nSelConvFmtItemID=") + c.row + "\nSaveToFolder=" + out.path() + "\n");
    const vx_test::TRunResult r = vx_test::Run({CTool, "--dry-run", CSources[0]});
    EXPECT_NE(r.out.find("output: " + out.path() + "/conv_a" + c.suffix), std::string::npos) << c.row << r.out;
  }
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Ctrl-C stops the conversion running and starts no other (exit status 3); the stopped
// output stays and is readable (its trailer was written). The progress lines show the speed
// and the time left of the file and of the batch.
TEST(ConvertTool, InterruptStopsAndFinishesTheOutputs) {
  vx_test::TempDir dir;
  const std::string long_source = VX_MEDIA "/conv_long.mp4";  // 10 s: the signal lands while it converts
  // Ctrl-C once the long file's progress has passed 10 % and its speed and time left are
  // known: pictures are in its output by then.
  const std::regex progress("conv_long\\.mp4 ([0-9]+)% \\S+ .+ [0-9.]+x [0-9:]+ left  \\[0/3 [0-9]+% [0-9:]+ left\\]");
  auto ready = [&](const std::string& out) {
    for (std::sregex_iterator m(out.begin(), out.end(), progress), end; m != end; ++m)
      if (std::stoi((*m)[1]) >= 10) return true;
    return false;
  };
  const vx_test::TRunResult r = vx_test::RunAndInterrupt(
      {CTool, "--preset", "iPad", "--jobs", "1", "--out", dir.path(), long_source, CSources[1], CSources[2]}, ready);
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("Stopping"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("failed "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  stopped   " + long_source + " at "), std::string::npos) << r.out;
  for (const std::string& waiting : {CSources[1], CSources[2]})
    EXPECT_NE(r.out.find("stopped   " + waiting + " before it started"), std::string::npos) << r.out;
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(dir.file("conv_long.mp4"));
  ASSERT_NE(f.Of("video"), nullptr) << r.out;
  EXPECT_GT(f.Of("video")->end, 0.5);
  EXPECT_LT(f.Of("video")->end, 9.5);
}

// Each line of standard output as a JSON object; a line that is not one fails the test.
std::vector<QJsonObject> JsonLines(const std::string& out) {
  std::vector<QJsonObject> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_TRUE(error.error == QJsonParseError::NoError && doc.isObject()) << "not a JSON object: " << line;
    EXPECT_TRUE(doc.object().contains(QStringLiteral("event"))) << line;
    events.push_back(doc.object());
  }
  return events;
}

std::string Str(const QJsonObject& o, const char* key) { return o[QLatin1String(key)].toString().toStdString(); }

// The events of one source, in order.
std::vector<QJsonObject> EventsOf(const std::vector<QJsonObject>& events, const std::string& source) {
  std::vector<QJsonObject> of;
  for (const QJsonObject& e : events)
    if (Str(e, "source") == source) of.push_back(e);
  return of;
}

// A HOME and a configuration folder of the test's own for the program it runs (the shared
// ones are read by tests running beside it).
class TOwnHome {
 public:
  TOwnHome() {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) FSaved.emplace_back(v, std::getenv(v) ? std::getenv(v) : "");
    std::filesystem::create_directories(FDir.file("home/Documents"));
    std::filesystem::create_directories(FDir.file("config"));
    setenv("HOME", FDir.file("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", FDir.file("config").c_str(), 1);
  }
  ~TOwnHome() {
    for (const auto& [name, value] : FSaved) setenv(name.c_str(), value.c_str(), 1);
  }
  std::string DataDir() const { return FDir.file("home/Documents/Vexlo/VidodIdaduvuvo"); }

 private:
  vx_test::TempDir FDir;
  std::vector<std::pair<std::string, std::string>> FSaved;
};

// --json: standard output holds JSON objects only, one a line: each file's events in order
// with the source, the output and the preset, the failures with their cause word and reason,
// and the summary last with the exit status.
TEST(ConvertTool, JsonTellsEachFileAsOneObjectALine) {
  vx_test::TempDir dir;
  std::filesystem::create_directories(dir.file("lib/sub"));
  std::filesystem::copy_file(CSources[3], dir.file("lib/sub/song.wav"));
  vx_test::WriteFile(dir.file("lib/readme.txt"), "songs\n");
  std::filesystem::copy_file(CSources[3], dir.file("lib/latin1-\xe9t\xe9.wav"));  // a name that is not UTF-8
  vx_test::WriteFile(dir.file("notes.txt"), "not a media file\n");
  const std::string silent = VX_MEDIA "/join_silent.mp4";  // pictures without sound
  const vx_test::TRunResult r =
      vx_test::Run({CTool, "--json", "--preset", "MP3CD", "--out", dir.file("out"), CSources[0], dir.file("notes.txt"),
                    dir.file("missing.wav"), silent, dir.file("lib")});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::vector<QJsonObject> events = JsonLines(r.out);
  ASSERT_FALSE(events.empty());

  // A file given goes right into the output folder; one below a folder given keeps its
  // folder there.
  for (const auto& [source, below] : {std::pair{CSources[0], std::string()}, std::pair{dir.file("lib/sub/song.wav"), std::string("sub/")}}) {
    SCOPED_TRACE(source);
    const std::vector<QJsonObject> of = EventsOf(events, source);
    ASSERT_GE(of.size(), 3u) << r.out;  // started, progress..., finished
    EXPECT_EQ(Str(of.front(), "event"), "started");
    EXPECT_EQ(Str(of.back(), "event"), "finished");
    EXPECT_EQ(Str(of.back(), "preset"), "MP3CD");
    const std::string output = Str(of.back(), "output");
    EXPECT_EQ(output, dir.file("out/" + below + Stem(source) + ".mp3"));
    EXPECT_EQ(vx_test::ProbeOutput(output).format, "mp3");
    EXPECT_EQ(of.back()["size"].toInteger(), static_cast<qint64>(std::filesystem::file_size(output)));
    EXPECT_NEAR(of.back()["time"].toDouble(), CSourceSeconds, 0.2);
    for (size_t i = 1; i + 1 < of.size(); ++i) {
      EXPECT_EQ(Str(of[i], "event"), "progress");
      EXPECT_LE(of[i]["percent"].toInt(), 100);
      EXPECT_GE(of[i]["time"].toDouble(), 0);
      EXPECT_TRUE(of[i].contains(QStringLiteral("speed")) && of[i].contains(QStringLiteral("eta")) &&
                  of[i].contains(QStringLiteral("batch_percent")));
    }
  }
  const struct {
    std::string source, event, cause, reason;
  } others[] = {{dir.file("notes.txt"), "failed", "not-media", "this is not a media file"},
                {dir.file("missing.wav"), "failed", "not-found", "the file does not exist"},
                {silent, "failed", "no-sound", "the file has no sound to convert"},
                {dir.file("lib/latin1-\xef\xbf\xbdt\xef\xbf\xbd.wav"), "failed", "bad-name",
                 "the file's name is not UTF-8 text, which this program cannot handle; rename the file to convert it"},
                {dir.file("lib/readme.txt"), "skipped", "not-media", "this is not a media file"}};
  for (const auto& o : others) {
    const std::vector<QJsonObject> of = EventsOf(events, o.source);
    ASSERT_EQ(of.size(), 1u) << o.source << "\n" << r.out;
    EXPECT_EQ(Str(of[0], "event"), o.event);
    EXPECT_EQ(Str(of[0], "cause"), o.cause);
    EXPECT_EQ(Str(of[0], "reason"), o.reason);
    EXPECT_TRUE(of[0]["output"].isNull());
  }
  const QJsonObject& summary = events.back();
  EXPECT_EQ(Str(summary, "event"), "summary");
  EXPECT_EQ(summary["finished"].toInt(), 2);
  EXPECT_EQ(summary["failed"].toInt(), 4);
  EXPECT_EQ(summary["skipped"].toInt(), 1);
  EXPECT_EQ(summary["stopped"].toInt(), 0);
  EXPECT_EQ(summary["exit"].toInt(), 1);
  // Nothing of the failed files was written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")), std::filesystem::directory_iterator()), 2);
}

// A video conversion's events carry its speed (times real time) once it has one, and the
// finished event the wall time and speed of the whole file.
TEST(ConvertTool, JsonProgressCarriesSpeedAndTimeLeft) {
  vx_test::TempDir dir;
  const vx_test::TRunResult r = vx_test::Run({CTool, "--json", "--preset", "iPad", "--out", dir.path(), CSources[0]});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<QJsonObject> events = JsonLines(r.out);
  ASSERT_GE(events.size(), 3u);
  const QJsonObject& finished = events[events.size() - 2];
  EXPECT_EQ(Str(finished, "event"), "finished");
  EXPECT_GT(finished["elapsed"].toDouble(), 0);
  EXPECT_GT(finished["speed"].toDouble(), 0) << r.out;
  bool speed_seen = false;
  for (const QJsonObject& e : events) {
    if (Str(e, "event") != "progress" || e["speed"].isNull()) continue;
    speed_seen = true;
    EXPECT_GT(e["speed"].toDouble(), 0);
    EXPECT_FALSE(e["eta"].isNull()) << "a speed and a length give a time left";
    EXPECT_GE(e["batch_percent"].toInt(), 0);
  }
  EXPECT_TRUE(speed_seen) << r.out;
  EXPECT_EQ(events.back()["exit"].toInt(), 0);
}

// A folder stands for the media files below it, as in the desktop program: at any depth,
// hidden ones left out; files that are not media are skipped without failing the run.
TEST(ConvertTool, AFolderConvertsTheMediaFilesBelowIt) {
  vx_test::TempDir dir;
  std::filesystem::create_directories(dir.file("in/deeper/deepest"));
  std::filesystem::copy_file(CSources[3], dir.file("in/one.wav"));
  std::filesystem::copy_file(CSources[3], dir.file("in/deeper/deepest/two.wav"));
  std::filesystem::copy_file(CSources[3], dir.file("in/.hidden.wav"));
  vx_test::WriteFile(dir.file("in/cover.txt"), "words");
  const vx_test::TRunResult r = vx_test::Run({CTool, "--preset", "1", "--out", dir.file("out"), dir.file("in")}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Summary: 2 finished, 0 failed, 0 stopped, 1 skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("skipped   " + dir.file("in/cover.txt") + ": this is not a media file"), std::string::npos)
      << r.out;
  // The folders below the folder given are kept in the output folder.
  for (const char* name : {"one.mp3", "deeper/deepest/two.mp3"})
    EXPECT_EQ(vx_test::ProbeOutput(dir.file(std::string("out/") + name)).format, "mp3");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/.hidden.mp3")));
}

// What a taken output name means: numbered by default, replaced with --overwrite, the file
// left out with --skip-existing (exit status 0, told as skipped).
TEST(ConvertTool, ATakenOutputNameIsNumberedReplacedOrSkipped) {
  struct {
    const char* option;  // nullptr: the default
    const char* written; // the new output, nullptr: none
    const char* summary;
  } cases[] = {{nullptr, "conv_d(1).mp3", "Summary: 1 finished, 0 failed, 0 stopped, 0 skipped"},
               {"--overwrite", "conv_d.mp3", "Summary: 1 finished, 0 failed, 0 stopped, 0 skipped"},
               {"--skip-existing", nullptr, "Summary: 0 finished, 0 failed, 0 stopped, 1 skipped"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "(numbering)");
    vx_test::TempDir dir;
    vx_test::WriteFile(dir.file("conv_d.mp3"), "an older output");
    std::vector<std::string> argv = {CTool, "--preset", "1", "--out", dir.path(), CSources[3]};
    if (c.option) argv.insert(argv.begin() + 1, c.option);
    const vx_test::TRunResult r = vx_test::Run(argv, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, c.written && std::string(c.written) != "conv_d.mp3" ? 2u : 1u);
    if (c.written) {
      EXPECT_EQ(vx_test::ProbeOutput(dir.file(c.written)).format, "mp3");
    }
    if (!c.written || std::string(c.written) != "conv_d.mp3") {
      EXPECT_EQ(vx_test::ReadFile(dir.file("conv_d.mp3")), "an older output");
    }
    if (!c.written) {
      EXPECT_NE(r.out.find("skipped   " + CSources[3] + ": the output exists: " + dir.file("conv_d.mp3")), std::string::npos)
          << r.out;
    }
  }
}

// --overwrite never replaces a source: not the source itself (converted into its own folder
// under its own name), not another source of the run, not a source behind a link, and not
// an output the same run wrote before (two sources of one name).
TEST(ConvertTool, OverwriteNeverReplacesASourceOrAnotherOutput) {
  vx_test::TempDir dir;
  const std::string out = dir.file("out");
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(dir.file("again"));
  std::filesystem::copy_file(CSources[3], out + "/self.wav");
  std::filesystem::copy_file(CSources[3], out + "/pair.wav");
  ASSERT_EQ(vx_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", CSources[3], out + "/pair.mp3"}).status, 0);
  std::filesystem::copy_file(CSources[3], out + "/linked.wav");
  std::filesystem::create_symlink("linked.wav", out + "/linked.mp3");
  std::filesystem::copy_file(CSources[3], dir.file("twice.wav"));
  std::filesystem::copy_file(CSources[3], dir.file("again/twice.wav"));
  const std::string pair_mp3 = vx_test::ReadFile(out + "/pair.mp3");
  const std::string wav = vx_test::ReadFile(CSources[3]);

  // The WAV preset names self.wav's output self.wav; the MP3 ones name pair.wav's output
  // pair.mp3, itself a source, and linked.wav's a link to it.
  vx_test::TRunResult r = vx_test::Run({CTool, "--overwrite", "--preset", "WAV", "--out", out, out + "/self.wav"}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(vx_test::ReadFile(out + "/self.wav"), wav);
  EXPECT_EQ(vx_test::ProbeOutput(out + "/self(1).wav").format, "wav");
  r = vx_test::Run({CTool, "--overwrite", "--jobs", "1", "--preset", "MP3CD", "--out", out, out + "/pair.wav",
                    out + "/pair.mp3", out + "/linked.wav", dir.file("twice.wav"), dir.file("again/twice.wav")},
                   true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(vx_test::ReadFile(out + "/pair.mp3"), pair_mp3);
  EXPECT_EQ(vx_test::ReadFile(out + "/pair.wav"), wav);
  EXPECT_EQ(vx_test::ReadFile(out + "/linked.wav"), wav);
  EXPECT_TRUE(std::filesystem::is_symlink(out + "/linked.mp3"));
  for (const char* name : {"pair(1).mp3", "pair(2).mp3", "linked(1).mp3", "twice.mp3", "twice(1).mp3"})
    EXPECT_EQ(vx_test::ProbeOutput(out + "/" + name).format, "mp3") << name << "\n" << r.out;
}

// --preset with a file of the override format: a preset of one's own, the built-in preset it
// names with its values. A file with option text holding quotes or stray words is refused
// naming the file (exit status 2), and nothing is read or written because of it.
TEST(ConvertTool, APresetFileOfOnesOwn) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("small.ini"), "[VidodIdaduvuvo]\niPhone-VideoFrameSize=320x180\niPhone-Bitrate-Video=800\n");
  vx_test::TRunResult r =
      vx_test::Run({CTool, "--json", "--preset", dir.file("small.ini"), "--out", dir.file("out"), CSources[0]});
  ASSERT_EQ(r.status, 0) << r.out;
  const vx_test::TOutputFacts f = vx_test::ProbeOutput(dir.file("out/conv_a.mp4"));
  ASSERT_NE(f.Of("video"), nullptr);
  EXPECT_EQ(f.Of("video")->width, 320);
  EXPECT_EQ(f.Of("video")->height, 180);
  EXPECT_EQ(Str(JsonLines(r.out).front(), "preset"), dir.file("small.ini"));

  const std::string elsewhere = dir.file("elsewhere.mp4");
  const char* bad[] = {
      "[VidodIdaduvuvo]\niPhone-VideoFrameSize=320x180 -y ELSEWHERE\n",
      "[VidodIdaduvuvo]\niPhone-VideoFrameSize=320x180\" -i \"ELSEWHERE\n",
      "[VidodIdaduvuvo]\niPhone-VideoFrameSize=\"320x180\n",
      "[VidodIdaduvuvo]\niPhone-Bitrate-Video=800 ELSEWHERE\n",
      "[VidodIdaduvuvo]\niPhone-VideoFrameSize=320x180\niPad-Bitrate-Video=800\n",
      "no preset here\n",
      // Numbers no codec takes are refused with the line, not when the codec opens.
      "[VidodIdaduvuvo]\niPhone-Bitrate-Video=-5\n",
      "[VidodIdaduvuvo]\niPhone-AdjustVolume=1\niPhone-VolumeValue=-2147483648\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string t = text;
    if (const size_t at = t.find("ELSEWHERE"); at != std::string::npos) t.replace(at, 9, elsewhere);
    vx_test::WriteFile(dir.file("bad.ini"), t);
    r = vx_test::Run({CTool, "--preset", dir.file("bad.ini"), "--out", dir.file("out2"), CSources[0]}, true);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("the preset file " + dir.file("bad.ini") + " cannot be used"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  " + dir.file("bad.ini") + ":"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out2")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
  }
  r = vx_test::Run({CTool, "--json", "--preset", dir.file("none.ini"), CSources[0]});
  EXPECT_EQ(r.status, 2);
  const std::vector<QJsonObject> events = JsonLines(r.out);
  ASSERT_EQ(events.size(), 1u) << r.out;
  EXPECT_EQ(Str(events[0], "event"), "error");
  EXPECT_EQ(Str(events[0], "cause"), "preset-file");
  EXPECT_NE(Str(events[0], "reason").find(dir.file("none.ini")), std::string::npos);
}

// The override file of the data folder with option text holding quotes or stray words: the
// value is left out and the file named; a run with the preset it concerns stops (exit status
// 2), one with another preset goes on.
TEST(ConvertTool, BadOptionTextInTheOverrideFileIsToldWithTheFile) {
  TOwnHome home;
  vx_test::TempDir dir;
  const std::string data = home.DataDir() + "/Data";
  std::filesystem::create_directories(data);
  vx_test::WriteFile(data + "/hd.ini", "");
  vx_test::WriteFile(data + "/settings.ini",
                     "[VidodIdaduvuvo]\niPhone-VideoFrameSize=640x360 -y " + dir.file("elsewhere.mp4") + "\n");
  vx_test::TRunResult r = vx_test::Run({CTool, "--preset", "iPhone", "--out", dir.file("out"), CSources[0]}, true);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(data + "/settings.ini:2: iPhone-VideoFrameSize=640x360 -y"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.mp4")));
  r = vx_test::Run({CTool, "--preset", "MP3CD", "--out", dir.file("out"), CSources[3]}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(data + "/settings.ini:2:"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere.mp4")));
}

// Libraries that cannot be loaded have an exit status of their own (4), and --json tells why.
TEST(ConvertTool, LibrariesThatCannotBeLoadedExitWithFour) {
  vx_test::TempDir dir;
  // The program in a folder of its own, with its language files and a broken private FFmpeg
  // copy beside it.
  const std::string bin = dir.file("bin");
  std::filesystem::create_directories(bin + "/LibAV");
  std::error_code linked;
  std::filesystem::create_hard_link(CTool, bin + "/vidod-convert", linked);
  if (linked) std::filesystem::copy_file(CTool, bin + "/vidod-convert");
  std::filesystem::create_directory_symlink(std::filesystem::path(CTool).parent_path() / "language", bin + "/language");
  for (const char* lib : {"libavutil.so.57", "libavcodec.so.59", "libavformat.so.59", "libswresample.so.4",
                          "libswscale.so.6", "libavfilter.so.8", "libavdevice.so.59", "libpostproc.so.56"})
    vx_test::WriteFile(bin + "/LibAV/" + lib, "not a library");
  const vx_test::TRunResult r = vx_test::Run({bin + "/vidod-convert", "--json", "--out", dir.file("out"), CSources[3]});
  EXPECT_EQ(r.status, 4) << r.out;
  const std::vector<QJsonObject> events = JsonLines(r.out);
  ASSERT_EQ(events.size(), 1u) << r.out;
  EXPECT_EQ(Str(events[0], "event"), "error");
  EXPECT_EQ(Str(events[0], "cause"), "libraries");
  EXPECT_NE(Str(events[0], "reason").find(bin + "/LibAV/"), std::string::npos) << r.out;
  // Asked by another machine, it answers all the same: no encoders, and why.
  const std::vector<QJsonObject> version = JsonLines(vx_test::Run({bin + "/vidod-convert", "--version", "--json"}).out);
  ASSERT_EQ(version.size(), 1u);
  EXPECT_TRUE(version[0]["encoders"].toArray().isEmpty());
  EXPECT_FALSE(Str(version[0], "library_error").empty());
}

// Ctrl-C under --json: the running file and the one waiting are told as stopped (the first
// with its output and the time reached, the second without an output), the summary says 3.
TEST(ConvertTool, JsonTellsAnInterruptedRun) {
  vx_test::TempDir dir;
  const std::string long_source = VX_MEDIA "/conv_long.mp4";
  bool progressed = false;
  const vx_test::TRunResult r = vx_test::RunAndInterrupt(
      {CTool, "--json", "--preset", "iPad", "--jobs", "1", "--out", dir.path(), long_source, CSources[3]},
      [&](const std::string& out) {
        // Once a progress line of the long file has passed 10 %: its output holds pictures.
        const std::regex progress("\"event\":\"progress\"[^\n]*\"percent\":([0-9]+)");
        for (std::sregex_iterator m(out.begin(), out.end(), progress), end; m != end; ++m)
          progressed = progressed || std::stoi((*m)[1]) >= 10;
        return progressed;
      });
  EXPECT_EQ(r.status, 3) << r.out;
  // Standard error is in the same pipe here: its line is not JSON.
  std::string json;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '{') json += line + "\n";
  EXPECT_NE(r.out.find("Stopping"), std::string::npos) << r.out;
  const std::vector<QJsonObject> events = JsonLines(json);
  const std::vector<QJsonObject> running = EventsOf(events, long_source);
  ASSERT_FALSE(running.empty());
  EXPECT_EQ(Str(running.back(), "event"), "stopped") << json;
  EXPECT_EQ(Str(running.back(), "output"), dir.file("conv_long.mp4"));
  EXPECT_GT(running.back()["time"].toDouble(), 0.5);
  EXPECT_NE(vx_test::ProbeOutput(dir.file("conv_long.mp4")).Of("video"), nullptr);
  const std::vector<QJsonObject> waiting = EventsOf(events, CSources[3]);
  ASSERT_EQ(waiting.size(), 1u) << json;
  EXPECT_EQ(Str(waiting[0], "event"), "stopped");
  EXPECT_TRUE(waiting[0]["output"].isNull());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Str(events.back(), "event"), "summary");
  EXPECT_EQ(events.back()["stopped"].toInt(), 2);
  EXPECT_EQ(events.back()["exit"].toInt(), 3);
}

}  // namespace
