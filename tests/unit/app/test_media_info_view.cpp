// The file-information window's sections from a description: what a file does not say is
// left out, times and rates read the way people write them, and tags written by anyone (lines,
// megabytes) stay one bounded line.
#include <gtest/gtest.h>

#include <climits>

#include "media_info_view.h"

using namespace vx::app;

namespace {

// Default texts, so that the expected titles and row names are the English ones.
const TLanguageTexts CTexts;

// Returns nullptr when no section has the title, so Value can be called without a check.
const TInfoSection* Section(const QList<TInfoSection>& sections, const QString& title) {
  for (const TInfoSection& s : sections)
    if (s.Title == title) return &s;
  return nullptr;
}

// A missing row gives a null QString, which the test tells apart from an empty value with isNull.
QString Value(const TInfoSection* s, const QString& name) {
  if (s)
    for (const TInfoRow& r : s->Rows)
      if (r.Name == name) return r.Value;
  return QString();
}

TEST(MediaInfoView, ClockTexts) {
  const struct {
    int64_t us;
    const char* text;
  } cases[] = {
      {0, "00:00:00.000"},          {2023000, "00:00:02.023"},           {999, "00:00:00.000"},
      {3723004000, "01:02:03.004"}, {360000000000, "100:00:00.000"},     {-1000000, "-00:00:01.000"},
      {INT64_MIN, "-2562047788:00:54.775"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.us), QLatin1String(c.text)) << c.us;
}

// A file that says almost nothing: only what it says is shown, and nothing as "unknown".
TEST(MediaInfoView, WhatTheFileDoesNotSayIsLeftOut) {
  // Only the index and kind are set on the streams; every other field keeps its default.
  vx::TMediaDescription m;
  m.FileName = "/media/a.bin";
  vx::TStreamDescription s;
  s.Index = 0;
  s.Kind = vx::TStreamKind::Video;
  m.Streams.push_back(s);
  s.Index = 1;
  s.Kind = vx::TStreamKind::Data;
  m.Streams.push_back(s);
  const QList<TInfoSection> sections = InfoSections(m, CTexts);
  // There is one General section plus one section per stream; the Chapters and Tags sections
  // appear only when the file has them.
  ASSERT_EQ(sections.size(), 3);  // no chapters, no tags
  EXPECT_EQ(sections[0].Title, QStringLiteral("General"));
  EXPECT_EQ(sections[0].Rows, (QList<TInfoRow>{{"File", "/media/a.bin"}}));
  EXPECT_EQ(sections[1].Title, QStringLiteral("Stream #0: Video"));
  // Default and Forced are shown as Yes or No even when the stream says nothing else.
  EXPECT_EQ(sections[1].Rows, (QList<TInfoRow>{{"Default", "No"}, {"Forced", "No"}}));
  EXPECT_EQ(sections[2].Title, QStringLiteral("Stream #1: Data"));
}

TEST(MediaInfoView, StreamsChaptersAndTags) {
  vx::TMediaDescription m;
  m.FileName = "/media/b.ts";
  m.FormatName = "mpegts";
  m.FormatLongName = "MPEG-TS (MPEG-2 Transport Stream)";
  m.ShowsIds = true;
  // 90500000 us is shown as 00:01:30.500.
  m.Duration = 90500000;
  // 2048 bytes gives "2.00 KB", so a KB here is 1024 bytes.
  m.FileSize = 2048;
  // 181 is shown as "181 b/s", while the audio's 448000 becomes "448 kb/s", so kb/s counts
  // thousands.
  m.BitRate = 181;
  m.StartTime = 1400000;
  vx::TStreamDescription v;
  v.Index = 0;
  // The ID rows are in hex and appear because ShowsIds is set.
  v.Id = 0x100;
  v.Kind = vx::TStreamKind::Video;
  v.CodecName = "h264";
  v.CodecLongName = "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10";
  v.Width = 1920;
  v.Height = 1080;
  v.SampleAspect = {1, 1};
  v.DisplayAspect = {16, 9};
  // 30000/1001 is 29.97 to two places, and both the rounded rate and the fraction are shown.
  v.FrameRate = {30000, 1001};
  v.FieldOrder = vx::TFieldOrder::TopFirst;
  v.HasRotation = true;
  v.Rotation = -90;
  v.BitDepth = 8;
  v.Default = true;
  m.Streams.push_back(v);
  vx::TStreamDescription a;
  a.Index = 1;
  a.Id = 0x101;
  a.Kind = vx::TStreamKind::Audio;
  a.CodecName = "ac3";
  a.SampleRate = 48000;
  a.Channels = 6;
  a.ChannelLayout = "5.1(side)";
  a.BitRate = 448000;
  a.Language = "deu";
  // Line breaks and runs of blanks in a tag collapse to one space; the nameless tag is dropped;
  // the 5000-character value is cut to 1000 characters plus an ellipsis, 1001 in all.
  a.Tags = {{"comment", "line one\nline two\r\n  three"}, {"", "nameless"}, {"huge", std::string(5000, 'x')}};
  m.Streams.push_back(a);
  // The chapter with an empty title is named by its 1-based place, "Chapter 1", and each chapter
  // row shows start and end joined by an en dash.
  m.Chapters = {{0, 1500000, ""}, {1500000, 90500000, "Ende"}};
  m.Tags = {{"service_name", "Das Erste"}};

  const QList<TInfoSection> sections = InfoSections(m, CTexts);
  const TInfoSection* general = Section(sections, QStringLiteral("General"));
  EXPECT_EQ(Value(general, QStringLiteral("Format")), QStringLiteral("mpegts (MPEG-TS (MPEG-2 Transport Stream))"));
  EXPECT_EQ(Value(general, QStringLiteral("Duration")), QStringLiteral("00:01:30.500"));
  EXPECT_EQ(Value(general, QStringLiteral("File size")), QStringLiteral("2.00 KB (2048 bytes)"));
  EXPECT_EQ(Value(general, QStringLiteral("Overall bit rate")), QStringLiteral("181 b/s"));
  EXPECT_EQ(Value(general, QStringLiteral("Start time")), QStringLiteral("00:00:01.400"));

  const TInfoSection* video = Section(sections, QStringLiteral("Stream #0: Video"));
  EXPECT_EQ(Value(video, QStringLiteral("ID")), QStringLiteral("0x100"));
  EXPECT_EQ(Value(video, QStringLiteral("Frame rate")), QStringLiteral("29.97 fps (30000/1001)"));
  EXPECT_EQ(Value(video, QStringLiteral("Field order")), QStringLiteral("interlaced, top field first"));
  EXPECT_EQ(Value(video, QStringLiteral("Rotation")), QStringLiteral("-90\u00b0"));
  EXPECT_EQ(Value(video, QStringLiteral("Default")), QStringLiteral("Yes"));
  // No pixel format was given, so there is no such row at all.
  EXPECT_TRUE(Value(video, QStringLiteral("Pixel format")).isNull());

  const TInfoSection* audio = Section(sections, QStringLiteral("Stream #1: Audio"));
  EXPECT_EQ(Value(audio, QStringLiteral("Codec")), QStringLiteral("ac3"));
  EXPECT_EQ(Value(audio, QStringLiteral("Bit rate")), QStringLiteral("448 kb/s"));
  EXPECT_EQ(Value(audio, QStringLiteral("Sample rate")), QStringLiteral("48000 Hz"));
  EXPECT_EQ(Value(audio, QStringLiteral("Channel layout")), QStringLiteral("5.1(side)"));
  EXPECT_EQ(Value(audio, QStringLiteral("Language")), QStringLiteral("deu"));
  // Tags: one line each, bounded, marked as the file's own; a tag without a name is none.
  EXPECT_EQ(Value(audio, QStringLiteral("comment")), QStringLiteral("line one line two three"));
  const QString huge = Value(audio, QStringLiteral("huge"));
  EXPECT_EQ(huge.size(), 1001);
  EXPECT_TRUE(huge.endsWith(QChar(0x2026)));
  // The Tag flag marks exactly the rows that come from the file's own tags.
  for (const TInfoRow& r : audio->Rows) {
    EXPECT_FALSE(r.Name.isEmpty());
    EXPECT_EQ(r.Tag, r.Name == QStringLiteral("comment") || r.Name == QStringLiteral("huge")) << r.Name.toStdString();
  }

  const TInfoSection* chapters = Section(sections, QStringLiteral("Chapters"));
  ASSERT_NE(chapters, nullptr);
  EXPECT_EQ(chapters->Rows, (QList<TInfoRow>{{"Chapter 1", "00:00:00.000 \u2013 00:00:01.500"},
                                             {"Ende", "00:00:01.500 \u2013 00:01:30.500"}}));
  const TInfoSection* tags = Section(sections, QStringLiteral("Tags"));
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->Rows, (QList<TInfoRow>{{"service_name", "Das Erste", true}}));

  // The text Copy gives: titles, then indented rows, sections apart.
  const QString text = InfoSectionsText(sections);
  // Copy's text puts each title on its own line, each row under it as two spaces then "Name:
  // value", and a blank line between sections.
  EXPECT_TRUE(text.startsWith(QStringLiteral("General\n  File: /media/b.ts\n  Format: mpegts"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\n\nStream #1: Audio\n  ID: 0x101\n  Codec: ac3\n"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nTags\n  service_name: Das Erste\n"))) << text.toStdString();
}

}  // namespace
