#include "conv_texts.h"

#include <QStringList>
#include <cmath>
#include <cstdint>

namespace vx::app {

namespace {

QString ScaledSize(int64_t bytes, const char* small_suffix) {
  if (bytes < 1024) return QString::number(bytes) + QLatin1String(small_suffix);
  if (bytes < 1048576) return QString::asprintf("%0.2f K", static_cast<double>(bytes) / 1024);
  if (bytes < 1073741824) return QString::asprintf("%0.2f M", static_cast<double>(bytes) / 1048576);
  return QString::asprintf("%0.2f G", static_cast<double>(bytes) / 1073741824);
}

bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!c.isDigit()) return false;
  return true;
}

}  // namespace

QString SizeTextA(int64_t bytes) { return ScaledSize(bytes, ""); }
QString SizeTextB(int64_t bytes) { return ScaledSize(bytes, " bytes"); }

QString DurationTextB(int64_t seconds) {
  return QString::asprintf("%lld:%lld:%lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
}

QString TFileInfoFacts::DurationTextA() const {
  return HasDuration ? Hours + QLatin1Char(':') + Minutes + QLatin1Char(':') + Seconds : QStringLiteral("N/A");
}

int64_t TFileInfoFacts::DurationSeconds() const {
  if (!HasDuration) return -1;
  bool h_ok = false, m_ok = false, s_ok = false;
  const int64_t h = Hours.toLongLong(&h_ok), m = Minutes.toLongLong(&m_ok), sec = Seconds.toLongLong(&s_ok);
  if (!h_ok || !m_ok || !s_ok || h < 0 || m < 0 || sec < 0) return -1;
  // The task list keeps the duration in microseconds: a longer one is no duration it can use
  // (a text written by something else than the library, or a broken file).
  constexpr int64_t CMaxSeconds = INT64_MAX / 1000000;
  if (h > CMaxSeconds / 3600 || m > CMaxSeconds / 60 || sec > CMaxSeconds) return -1;
  const int64_t total = h * 3600 + m * 60 + sec;
  return total <= CMaxSeconds ? total : -1;
}

TFileInfoFacts ParseFileInfoText(const QString& text) {
  TFileInfoFacts f;
  const QStringList lines = text.trimmed().split(QStringLiteral("\r\n"));
  bool have_size = false;
  for (qsizetype i = 0; i < lines.size() && i < 200; ++i) {
    // Only the lines the library writes at the start of a line count; a tag's value that
    // happens to say "Duration:" sits after the tag's name.
    const QString line = lines[i].trimmed();
    if (line.startsWith(QLatin1String("File Size:")) && !have_size) {
      have_size = true;
      const QString value = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
      const qsizetype blank = value.indexOf(QLatin1Char(' '));
      const QString unit = blank < 0 ? QString() : value.mid(blank + 1).trimmed();
      const QString number = (blank < 0 ? value : value.left(blank)).trimmed();
      bool ok = false;
      double n = number.toDouble(&ok);
      if (!ok || !std::isfinite(n)) continue;
      if (unit == QLatin1String("KB")) n *= 1024;
      else if (unit == QLatin1String("MB")) n *= 1048576;
      else if (unit == QLatin1String("GB")) n *= 1073741824;
      // No file has a negative size or one past what 64 bits hold: such a text is unreadable.
      if (!(n >= 0 && n < 9223372036854775807.0)) continue;
      f.Size = static_cast<int64_t>(n);
    } else if (line.startsWith(QLatin1String("Duration:")) && !f.HasDuration) {
      QString value = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
      const qsizetype comma = value.indexOf(QLatin1Char(','));
      if (comma >= 0) value = value.left(comma);
      const qsizetype c1 = value.indexOf(QLatin1Char(':'));
      if (c1 < 0) continue;  // "N/A"
      const QString hours = value.left(c1).trimmed();
      const QString rest = value.mid(c1 + 1).trimmed();
      const qsizetype c2 = rest.indexOf(QLatin1Char(':'));
      if (c2 < 0) continue;
      const QString minutes = rest.left(c2).trimmed();
      QString seconds = rest.mid(c2 + 1).trimmed();
      const qsizetype dot = seconds.indexOf(QLatin1Char('.'));
      if (dot >= 0) seconds = seconds.left(dot);
      if (!AllDigits(hours) || !AllDigits(minutes) || !AllDigits(seconds)) continue;
      f.Hours = hours;
      f.Minutes = minutes;
      f.Seconds = seconds;
      f.HasDuration = true;
    }
  }
  return f;
}

}  // namespace vx::app
