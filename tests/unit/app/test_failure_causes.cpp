// Failures in plain words: the cause told from the engine's message, the library's line, the
// error number and the state of the source, and the sentence for it.
#include <gtest/gtest.h>

#include <cerrno>

#include "failure_causes.h"
#include "media_paths.h"
#include "test_support.h"

using namespace vx::app;

namespace {

// One classification row: the engine message, library line and errno go in, and the expected cause
// and its sentence come out; "<dir>" in the sentence is replaced by the output folder's path.
struct TCauseCase {
  const char* name;
  const char* message;
  const char* line;
  int error;
  TFailureCause cause;
  const char* text;  // the sentence, "*" where it names the folder's free bytes
  friend void PrintTo(const TCauseCase& c, std::ostream* os) { *os << c.name; }
};

class Causes : public ::testing::TestWithParam<TCauseCase> {};

// The output folder is a real temporary folder, so ClassifyFailure finds it present (see
// AFolderGoneIsToldBeforeAnythingElse). The free space in the disk-full sentence varies between
// runs, so a sentence ending in "*" is compared as a prefix only.
TEST_P(Causes, AreToldInPlainWords) {
  const TCauseCase& c = GetParam();
  vx_test::TempDir dir;
  TFailureFacts f;
  f.OutputFolder = QString::fromStdString(dir.path());
  f.EngineMessage = QString::fromUtf8(c.message);
  f.LibraryLine = QString::fromUtf8(c.line);
  f.SystemError = c.error;
  EXPECT_EQ(ClassifyFailure(f), c.cause);
  TLanguageTexts texts;
  const QString text = FailureText(c.cause, f, texts);
  QString expected = QString::fromUtf8(c.text).replace(QStringLiteral("<dir>"), f.OutputFolder);
  if (expected.endsWith(QLatin1Char('*')))
    EXPECT_TRUE(text.startsWith(expected.chopped(1))) << text.toStdString();
  else
    EXPECT_EQ(text, expected);
}

// ENOSPC or "No space left on device" gives DiskFull, and EACCES or a "Read-only file system"
// library line gives FolderReadOnly. The codec or encoder name is copied from the message into the
// sentence, with a package hint that depends on the encoder. An unrecognised failure gives Unknown
// and falls back to the engine message itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Causes,
    ::testing::Values(
        TCauseCase{"DiskFullByNumber", "av_interleaved_write_frame(): error", "", ENOSPC, TFailureCause::DiskFull,
                   "the disk of the output folder <dir> is full (*"},
        TCauseCase{"DiskFullByText", "av_write_trailer(): No space left on device", "", 0, TFailureCause::DiskFull,
                   "the disk of the output folder <dir> is full (*"},
        TCauseCase{"ReadOnly", "Permission denied", "", EACCES, TFailureCause::FolderReadOnly,
                   "the output folder <dir> cannot be written to"},
        TCauseCase{"ReadOnlyFileSystem", "Could not open 'x.mp4'", "x.mp4: Read-only file system", 0,
                   TFailureCause::FolderReadOnly, "the output folder <dir> cannot be written to"},
        TCauseCase{"NoDecoder", "Decoder (codec hevc) not found for input stream #0:0", "", 0, TFailureCause::NoDecoder,
                   "the installed FFmpeg cannot read hevc (Debian package libavcodec59)"},
        TCauseCase{"ExtraEncoder", "Unknown encoder 'libopencore_amrnb'", "", 0, TFailureCause::NoEncoder,
                   "the installed FFmpeg has no libopencore_amrnb encoder (Debian package libavcodec-extra59)"},
        TCauseCase{"EncoderNotInDebian", "Unknown encoder 'libfdk_aac'", "", 0, TFailureCause::NoEncoder,
                   "the installed FFmpeg has no libfdk_aac encoder (no Debian package has it)"},
        TCauseCase{"NoStreamLeft", "Output file #0 does not contain any stream", "", 0, TFailureCause::NoSound,
                   "the file has no sound to convert"},
        TCauseCase{"SomethingElse", "Video encoding failed", "[mpeg4] bitrate too low", 0, TFailureCause::Unknown,
                   "Video encoding failed"}),
    [](const ::testing::TestParamInfo<TCauseCase>& p) { return std::string(p.param.name); });

// A path with nothing behind it gives NotFound, while a file whose content is not media and a
// folder both give NotMedia.
TEST(SourceCauses, NameWhyASourceCannotBeOpened) {
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("text.mp4"), "not media");
  EXPECT_EQ(SourceCause(QString::fromStdString(dir.file("none.mp4"))), TFailureCause::NotFound);
  EXPECT_EQ(SourceCause(QString::fromStdString(dir.file("text.mp4"))), TFailureCause::NotMedia);
  EXPECT_EQ(SourceCause(QString::fromStdString(dir.path())), TFailureCause::NotMedia);
}

// A name whose bytes are not UTF-8 is told as such, from the command line (bytes) and from a
// folder's listing (replacement characters); a file really named with one is converted.
TEST(SourceCauses, NamesThatAreNotTextAreToldApart) {
  // PathFromBytes returns whether the bytes are UTF-8 text. The first three cases are text, the
  // rest are not.
  struct {
    std::string bytes;
    bool text;
  } cases[] = {{"plain.mp4", true},   {"caf\xc3\xa9 \xe2\x82\xac.mp4", true}, {"\xef\xbf\xbd.mp4", true},
               {"bad\xff.mp4", false}, {"cut\xc3.mp4", false},                 {"long\xc0\xaf.mp4", false},
               {"sur\xed\xa0\x80.mp4", false}};
  for (const auto& c : cases) {
    QString path;
    EXPECT_EQ(PathFromBytes(c.bytes, path), c.text) << c.bytes;
  }
  // Three files: one whose name is not text, one with a valid name containing the replacement
  // character, and one whose invalid name lists with the same spelling as that valid one.
  vx_test::TempDir dir;
  vx_test::WriteFile(dir.file("bad\xff.mp4"), "bytes");
  vx_test::WriteFile(dir.file("real\xef\xbf\xbd.mp4"), "not media");
  vx_test::WriteFile(dir.file("real\xff.mp4"), "bytes");  // mangled, it spells the name above
  QStringList bad;
  // ExpandMediaPaths returns only the names that are text and puts the others in bad, spelled with
  // the replacement character. Only the real valid file is listed, and both invalid names go to
  // bad.
  const QStringList listed = ExpandMediaPaths({QString::fromStdString(dir.path())}, &bad);
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(SourceCause(listed[0]), TFailureCause::NotMedia);
  ASSERT_EQ(bad.size(), 2);
  // Told by the listing, not by looking the name up: the second one spells the real file.
  const QString mark(QChar::ReplacementCharacter);
  EXPECT_TRUE(bad.contains(QString::fromStdString(dir.path() + "/bad") + mark + QStringLiteral(".mp4")));
  EXPECT_TRUE(bad.contains(QString::fromStdString(dir.path() + "/real") + mark + QStringLiteral(".mp4")));
  // A replacement-character path with no file behind it gives BadName, while listed[0], an
  // existing file with such a name, gave NotMedia.
  EXPECT_EQ(SourceCause(QString::fromStdString(dir.path() + "/bad") + mark + QStringLiteral(".mp4")), TFailureCause::BadName);
  TLanguageTexts texts;
  // This sentence needs no facts, so empty TFailureFacts are passed.
  EXPECT_EQ(FailureText(TFailureCause::BadName, {}, texts),
            QStringLiteral("the file's name is not UTF-8 text, which this program cannot handle; rename the file to "
                           "convert it"));
}

// A missing output folder wins over the engine message, which on its own says nothing about the
// folder.
TEST(SourceCauses, AFolderGoneIsToldBeforeAnythingElse) {
  TFailureFacts f;
  f.OutputFolder = QStringLiteral("/nonexistent/folder");
  f.EngineMessage = QStringLiteral("Could not open the output");
  EXPECT_EQ(ClassifyFailure(f), TFailureCause::FolderMissing);
}

}  // namespace

namespace {

// The words scripts read in vidod-convert --json: fixed once published, one per cause.
TEST(CauseWords, AreStableAndDistinct) {
  // CauseWord returns a C string, compared with EXPECT_STREQ. Each of the twelve causes listed
  // needs a word of its own, and a new cause needs a new row here with a word not used before.
  const std::pair<TFailureCause, const char*> words[] = {
      {TFailureCause::Unknown, "other"},           {TFailureCause::NotFound, "not-found"},
      {TFailureCause::BadName, "bad-name"},
      {TFailureCause::NotReadable, "not-readable"}, {TFailureCause::NotMedia, "not-media"},
      {TFailureCause::NoSound, "no-sound"},         {TFailureCause::NoDecoder, "no-decoder"},
      {TFailureCause::NoEncoder, "no-encoder"},     {TFailureCause::FolderMissing, "folder-missing"},
      {TFailureCause::FolderReadOnly, "folder-read-only"}, {TFailureCause::DiskFull, "disk-full"},
      {TFailureCause::SourceGone, "source-gone"}};
  for (const auto& [cause, word] : words) EXPECT_STREQ(CauseWord(cause), word);
}

}  // namespace
