/*
 * Checks helper functions around the media libraries: error-code texts, duration and
 * frame-interval formatting, codec and media-type captions, case-insensitive metadata lookup,
 * time-zone labels and whole-file reading. The libraries are loaded once for the suite in
 * SetUpTestSuite before any test calls into them. The time-zone test changes TZ and puts it back
 * at the end, and the file test captures the log to check the text of a read error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "options_support.h"
#include "test_support.h"
#include "ffutils.h"

using namespace vx;

class FFUtils : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { vx_test::LoadLibraries(); }
};

struct TErrorCase {
  int code;
  const char* text;
};

// Codes with the same meaning give the same text, some texts join two descriptions with ' / ', and
// a code with no known text falls back to 'Error number N occurred'.
TEST_F(FFUtils, ErrorTextsOfEveryGroup) {
  const TErrorCase cases[] = {
      {-2, "No such file or directory"},
      {-10060, "Connection timed out"},
      {-110, "Connection timed out"},
      {-22, "Invalid argument / Invalid data found when processing input"},
      {-10022, "Invalid argument / Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR_OPTION_NOT_FOUND, "Option not found"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {-11004, "WSANO_DATA"},
      {-12, "Not enough space / Out of memory"},
      {-1, "Operation not permitted"},
      {-131, "State not recoverable"},
      {-999, "Error number -999 occurred"},
      {AVERROR_EXPERIMENTAL, "Error number -733130664 occurred"},
  };
  for (const TErrorCase& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
  // print_error puts the file name and ': ' before the error text.
  EXPECT_EQ(print_error("C:\\a.avi", -2), "C:\\a.avi: No such file or directory");
}

TEST_F(FFUtils, DurationsAndFrameIntervals) {
  // Durations are in microseconds: 5025678000 is 1 h 23 min 45.678 s; hours do not wrap at 24, and
  // 999 shows as .000, so parts below a millisecond are dropped.
  EXPECT_EQ(DurationToStr(5025678000), "01:23:45.678");
  EXPECT_EQ(DurationToStr(90000000000), "25:00:00.000");
  EXPECT_EQ(DurationToStr(999), "00:00:00.000");
  EXPECT_EQ(DurationToStr(AV_NOPTS_VALUE), "N/A");
  EXPECT_EQ(DurationToStr(AV_NOPTS_VALUE, AVRational{1, 90000}), "N/A");
  // With a time base the ticks are converted first: 90000*61 + 45000 at 1/90000 is 61.5 s.
  EXPECT_EQ(DurationToStr(90000 * 61 + 45000, AVRational{1, 90000}), "00:01:01.500");
  EXPECT_EQ(DurationToStr(1500000, AVRational{1, 1000000}), "00:00:01.500");
  // The interval is in microseconds, truncated: 1001/30000 s is 33366.67, giving 33366; a zero
  // numerator or denominator falls back to 40000.
  EXPECT_EQ(GetFrameInterval(AVRational{30000, 1001}), 33366);
  EXPECT_EQ(GetFrameInterval(AVRational{25, 1}), 40000);
  EXPECT_EQ(GetFrameInterval(AVRational{0, 0}), 40000);
  EXPECT_EQ(GetFrameInterval(AVRational{30, 0}), 40000);
}

TEST_F(FFUtils, CodecNamesAndCaptions) {
  AVCodecParameters par{};
  par.codec_id = AV_CODEC_ID_MPEG4;
  // With the long flag set, the descriptor's long name follows in parentheses.
  EXPECT_EQ(GetCodecName(&par, true), "mpeg4(MPEG-4 part 2)");
  par.codec_id = AV_CODEC_ID_MPEG2TS;
  EXPECT_EQ(GetCodecName(&par, false), "mpeg2ts");
  par.codec_id = AV_CODEC_ID_NONE;
  // Without a codec id the tag is shown as text plus hex; the tag 0x01 gives only a four-digit hex
  // form.
  par.codec_tag = MKTAG('x', 'v', 'i', 'd');
  EXPECT_EQ(GetCodecName(&par, false), "xvid / 0x64697678");
  par.codec_tag = 0x01;
  EXPECT_EQ(GetCodecName(&par, false), "0x0001");

  EXPECT_EQ(AVMediaTypeCaption(AVMEDIA_TYPE_VIDEO), "Video");
  EXPECT_EQ(AVMediaTypeCaption(AVMEDIA_TYPE_ATTACHMENT), "Attachment");
  EXPECT_EQ(AVMediaTypeCaption(AVMEDIA_TYPE_UNKNOWN), "Unknown");
  EXPECT_EQ(AVPictureTypeCaption(AV_PICTURE_TYPE_B), "Bi-dir predicted");
  EXPECT_EQ(AVPictureTypeCaption(AV_PICTURE_TYPE_BI), "BI type");
  EXPECT_EQ(AVPictureTypeCaption(0), "Unknown");
}

// Keys match in any letter case but must match whole; a null dictionary gives the default.
TEST_F(FFUtils, MetadataLookupIgnoresCase) {
  AVDictionary* d = nullptr;
  ff::av_dict_set(&d, "Title", "Clip", 0);
  EXPECT_EQ(GetMetaValue(d, "title", "none"), "Clip");
  EXPECT_EQ(GetMetaValue(d, "tit", "none"), "none");
  EXPECT_EQ(GetMetaValue(nullptr, "title", "none"), "none");
  ff::av_dict_free(&d);
}

struct TZoneCase {
  const char* tz;
  const char* label;
  int bias;
};

TEST_F(FFUtils, TimeZoneLabelUsesStandardTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // Central Europe is on summer time half the year: the label stays standard time.
  const TZoneCase cases[] = {{"UTC", "UTC", 0},
                             {"Asia/Shanghai", "UTC+08:00", -480},
                             {"Europe/Berlin", "UTC+01:00", -60},
                             {"America/St_Johns", "UTC-03:30", 210}};
  // Bias is in minutes west of UTC, hence -480 for UTC+08:00, and DateTimeOffset is the negated
  // bias as a fraction of a day.
  for (const TZoneCase& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(GetTimeZoneAbbreviation(), c.label) << c.tz;
    EXPECT_EQ(StandardTimeZoneBias(), c.bias) << c.tz;
    EXPECT_DOUBLE_EQ(DateTimeOffset(), -c.bias / 1440.0) << c.tz;
  }
  setenv("TZ", "UTC", 1);
  tzset();
  // 86400 seconds is one day past the Unix epoch, which this day count places at 25569.
  EXPECT_DOUBLE_EQ(UnixToDateTimeEx(86400), 25570.0);
  // TZ is put back so later tests see the process's own zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// ffutils_read_file allocates one byte more than the file holds and writes a zero there, and size
// includes that byte: 7 data bytes give 8, an empty file gives 1; the buffer is released with
// av_free.
TEST_F(FFUtils, ReadFileWholeOrWithItsError) {
  vx_test::TempDir dir;
  vx_test::LogCapture log;
  uint8_t* buf = nullptr;
  size_t size = 0;
  vx_test::WriteFile(dir.file("stats.log"), std::string("abc\0def", 7));
  ASSERT_EQ(ffutils_read_file(dir.file("stats.log"), &buf, &size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 7), std::string("abc\0def", 7));
  EXPECT_EQ(buf[7], 0);
  ff::av_free(buf);

  vx_test::WriteFile(dir.file("empty.log"), "");
  ASSERT_EQ(ffutils_read_file(dir.file("empty.log"), &buf, &size), 0);
  EXPECT_EQ(size, 1u);
  ff::av_free(buf);

  // A missing file returns -1, leaves the pointer null and logs the quoted name.
  EXPECT_EQ(ffutils_read_file(dir.file("missing.log"), &buf, &size), -1);
  EXPECT_EQ(buf, nullptr);
  EXPECT_TRUE(log.Contains("Cannot read file \"" + dir.file("missing.log") + "\""));
  // A folder opens but cannot be read as a file.
  EXPECT_LT(ffutils_read_file(dir.path(), &buf, &size), 0);
  EXPECT_EQ(buf, nullptr);
}
