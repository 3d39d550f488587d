/*
 * Turns a file's description into titled sections of named values for the file-information window,
 * and those sections into plain text for its Copy button. InfoSections builds a General section,
 * one section per stream through StreamSection, then Chapters and Tags; TRows drops empty values
 * as rows are added, so what the file does not state never appears. ClockText and the local
 * formatters give times, rates and ratios in fixed shapes.
 */
#include "media_info_view.h"

#include <cmath>
#include <cstdlib>

#include "vexlo/ff_decoder.h"

namespace vx::app {

namespace {

// Tags are written by anyone: one line each, and not without end.
constexpr int CMaxTagValue = 1000;

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

QString TagValue(const std::string& value) {
  // simplified turns line breaks and runs of whitespace into single spaces, so a tag is one line;
  // a longer text is cut to 1000 characters plus an ellipsis.
  QString v = Utf8(value).simplified();
  if (v.size() > CMaxTagValue) v = v.left(CMaxTagValue) + QChar(0x2026);
  return v;
}

QString BitRateText(int64_t bits_per_second) {
  if (bits_per_second < 1000) return QString::number(bits_per_second) + QStringLiteral(" b/s");
  // Rounded to whole kb/s: 1500 gives "2 kb/s", 999 stays "999 b/s".
  return QString::number(std::llround(static_cast<double>(bits_per_second) / 1000)) + QStringLiteral(" kb/s");
}

// "25", "29.97", "23.976": at most three decimals, none that are 0.
QString DecimalText(double value) {
  QString s = QString::number(value, 'f', 3);
  while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
  return s;
}

QString RatioText(const vx::TRatio& r) { return QStringLiteral("%1:%2").arg(r.Num).arg(r.Den); }

QString FrameRateText(const vx::TRatio& r) {
  const QString fps = DecimalText(static_cast<double>(r.Num) / r.Den) + QStringLiteral(" fps");
  // A fraction is shown beside the decimal: 30000/1001 gives "29.97 fps (30000/1001)".
  return r.Den == 1 ? fps : fps + QStringLiteral(" (%1/%2)").arg(r.Num).arg(r.Den);
}

QString NamesText(const std::string& name, const std::string& long_name) {
  if (long_name.empty() || long_name == name) return Utf8(name);
  if (name.empty()) return Utf8(long_name);
  return Utf8(name) + QStringLiteral(" (") + Utf8(long_name) + QLatin1Char(')');
}

QString KindText(vx::TStreamKind kind, const TLanguageTexts& t) {
  switch (kind) {
    case vx::TStreamKind::Video: return t.InfoVideo;
    case vx::TStreamKind::Audio: return t.InfoAudio;
    case vx::TStreamKind::Subtitle: return t.InfoSubtitle;
    case vx::TStreamKind::Data: return t.InfoData;
    case vx::TStreamKind::Attachment: return t.InfoAttachment;
    default: return t.InfoOtherKind;
  }
}

QString FieldOrderText(vx::TFieldOrder order, const TLanguageTexts& t) {
  switch (order) {
    case vx::TFieldOrder::Progressive: return t.InfoProgressive;
    case vx::TFieldOrder::TopFirst: return t.InfoTopFirst;
    case vx::TFieldOrder::BottomFirst: return t.InfoBottomFirst;
    case vx::TFieldOrder::TopCodedBottomFirst: return t.InfoTopCodedBottomFirst;
    case vx::TFieldOrder::BottomCodedTopFirst: return t.InfoBottomCodedTopFirst;
    // An unknown order gives an empty text, so TRows leaves the row out.
    default: return QString();
  }
}

// Rows with an empty value are not added.
class TRows {
 public:
  explicit TRows(QList<TInfoRow>& rows) : FRows(rows) {}
  void Add(const QString& name, const QString& value) {
    if (!value.isEmpty()) FRows.push_back({name, value});
  }
  void AddTag(const std::string& key, const std::string& value) {
    // A tag is kept even with an empty value, but not with an empty key; Tag true marks its name
    // as the file's own.
    if (!key.empty()) FRows.push_back({Utf8(key), TagValue(value), true});
  }
  void Add(const QString& name, const std::string& value) { Add(name, Utf8(value)); }

 private:
  QList<TInfoRow>& FRows;
};

TInfoSection StreamSection(const vx::TStreamDescription& s, bool shows_ids, const TLanguageTexts& t) {
  TInfoSection section{t.InfoStream.arg(s.Index).arg(KindText(s.Kind, t)), {}};
  TRows rows(section.Rows);
  // Hexadecimal without padding: an Id of 481 shows as "0x1e1".
  if (shows_ids) rows.Add(t.InfoStreamId, QStringLiteral("0x%1").arg(s.Id, 0, 16));
  rows.Add(t.InfoCodec, NamesText(s.CodecName, s.CodecLongName));
  rows.Add(t.InfoProfile, s.Profile);
  rows.Add(t.InfoLanguage, s.Language);
  rows.Add(t.InfoTitle, s.Title);
  // A negative duration stands for none, so the row is left out.
  if (s.Duration >= 0) rows.Add(t.InfoDuration, ClockText(s.Duration));
  if (s.StartTime) rows.Add(t.InfoStartTime, ClockText(*s.StartTime));
  if (s.BitRate > 0) rows.Add(t.InfoBitRate, BitRateText(s.BitRate));
  if (s.Kind == vx::TStreamKind::Video) {
    if (s.Width > 0 && s.Height > 0)
      rows.Add(t.InfoResolution, QStringLiteral("%1 \u00d7 %2").arg(s.Width).arg(s.Height));
    if (s.SampleAspect.Known()) rows.Add(t.InfoSampleAspect, RatioText(s.SampleAspect));
    if (s.DisplayAspect.Known()) rows.Add(t.InfoDisplayAspect, RatioText(s.DisplayAspect));
    // Only a known rate is formatted, so FrameRateText never divides by a zero denominator.
    if (s.FrameRate.Known()) rows.Add(t.InfoFrameRate, FrameRateText(s.FrameRate));
    rows.Add(t.InfoPixelFormat, s.PixelFormat);
    rows.Add(t.InfoColorRange, s.ColorRange);
    rows.Add(t.InfoColorPrimaries, s.ColorPrimaries);
    rows.Add(t.InfoColorTransfer, s.ColorTransfer);
    rows.Add(t.InfoColorMatrix, s.ColorMatrix);
    rows.Add(t.InfoFieldOrder, FieldOrderText(s.FieldOrder, t));
    if (s.HasRotation) rows.Add(t.InfoRotation, DecimalText(s.Rotation) + QChar(0x00b0));
  }
  if (s.Kind == vx::TStreamKind::Audio) {
    if (s.SampleRate > 0) rows.Add(t.InfoSampleRate, QStringLiteral("%1 Hz").arg(s.SampleRate));
    if (s.Channels > 0) rows.Add(t.InfoChannels, QString::number(s.Channels));
    rows.Add(t.InfoChannelLayout, s.ChannelLayout);
    rows.Add(t.InfoSampleFormat, s.SampleFormat);
  }
  if (s.BitDepth > 0 && (s.Kind == vx::TStreamKind::Video || s.Kind == vx::TStreamKind::Audio))
    rows.Add(t.InfoBitDepth, t.InfoBits.arg(s.BitDepth));
  // Both flags always give a row, as yes or no.
  rows.Add(t.InfoDefault, s.Default ? t.InfoYes : t.InfoNo);
  rows.Add(t.InfoForced, s.Forced ? t.InfoYes : t.InfoNo);
  for (const auto& [key, value] : s.Tags) rows.AddTag(key, value);
  return section;
}

}  // namespace

QString ClockText(int64_t microseconds) {
  const bool negative = microseconds < 0;
  // Negated in unsigned arithmetic, so even the lowest int64_t value gets a magnitude without
  // signed overflow.
  const uint64_t us = negative ? 0 - static_cast<uint64_t>(microseconds) : static_cast<uint64_t>(microseconds);
  const uint64_t ms = us / 1000, s = ms / 1000;
  // Hours are not wrapped and may take more than two digits. Example: 65,250,000 microseconds
  // gives ms 65250 and s 65, so "00:01:05.250".
  return QStringLiteral("%1%2:%3:%4.%5")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QList<TInfoSection> InfoSections(const vx::TMediaDescription& m, const TLanguageTexts& t) {
  QList<TInfoSection> sections;
  TInfoSection general{t.InfoGeneral, {}};
  TRows rows(general.Rows);
  rows.Add(t.InfoFile, m.FileName);
  rows.Add(t.InfoFormat, NamesText(m.FormatName, m.FormatLongName));
  if (m.Duration >= 0) rows.Add(t.InfoDuration, ClockText(m.Duration));
  if (m.FileSize >= 0)
    rows.Add(t.InfoFileSize, Utf8(vx::FileSizeText(m.FileSize)) + QStringLiteral(" (") + t.InfoBytes.arg(m.FileSize) +
                                 QLatin1Char(')'));
  if (m.BitRate > 0) rows.Add(t.InfoOverallBitRate, BitRateText(m.BitRate));
  if (m.StartTime) rows.Add(t.InfoStartTime, ClockText(*m.StartTime));
  sections.push_back(general);

  for (const vx::TStreamDescription& s : m.Streams) sections.push_back(StreamSection(s, m.ShowsIds, t));

  if (!m.Chapters.empty()) {
    TInfoSection chapters{t.InfoChapters, {}};
    for (qsizetype i = 0; i < static_cast<qsizetype>(m.Chapters.size()); ++i) {
      const vx::TChapterDescription& c = m.Chapters[static_cast<size_t>(i)];
      // An untitled chapter gets a number counted from 1.
      const QString title = c.Title.empty() ? t.InfoChapter.arg(i + 1) : TagValue(c.Title);
      chapters.Rows.push_back({title, ClockText(c.Start) + QStringLiteral(" \u2013 ") + ClockText(c.End)});
    }
    sections.push_back(chapters);
  }
  if (!m.Tags.empty()) {
    TInfoSection tags{t.InfoTags, {}};
    TRows tag_rows(tags.Rows);
    for (const auto& [key, value] : m.Tags) tag_rows.AddTag(key, value);
    // Added only if a row survived, since tags with empty keys are dropped.
    if (!tags.Rows.isEmpty()) sections.push_back(tags);
  }
  return sections;
}

QString InfoSectionsText(const QList<TInfoSection>& sections) {
  QString text;
  for (const TInfoSection& s : sections) {
    // Each row ends with a newline, so this extra one leaves an empty line before every title but
    // the first.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += s.Title + QLatin1Char('\n');
    for (const TInfoRow& r : s.Rows) text += QStringLiteral("  ") + r.Name + QStringLiteral(": ") + r.Value + QLatin1Char('\n');
  }
  return text;
}

}  // namespace vx::app
