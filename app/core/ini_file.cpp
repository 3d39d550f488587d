/*
 * Parses INI text once into case-folded lookup tables and answers every query from them. LoadText
 * fills two maps side by side: FSections holds the values, and FPlaces holds the keys as spelt
 * with their line numbers, in file order. Both maps are written only for the first occurrence of a
 * section or key, so they stay in step. Each query trims and case-folds its names the same way
 * before looking them up.
 */
#include "ini_file.h"

#include <QFile>
#include <QStringList>

namespace vx::app {

bool TIniFile::Load(const QString& path) {
  FSections.clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  LoadText(f.readAll());
  return true;
}

void TIniFile::LoadText(const QByteArray& bytes) {
  FSections.clear();
  FPlaces.clear();
  QByteArray text = bytes;
  // A leading UTF-8 byte-order mark is dropped so it does not cling to the first line's name.
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  QHash<QString, QString>* current = nullptr;  // nullptr: before any section, or a repeated one
  QList<TKeyPlace>* places = nullptr;
  const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
  int number = 0;
  for (const QString& raw : lines) {
    ++number;
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      // Without a closing bracket the rest of the line is the name, so "[Info" reads as section
      // "info".
      const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed().toCaseFolded();
      // A section named again later is not read: the first one answers every question.
      current = FSections.contains(name) ? nullptr : &FSections[name];
      places = current ? &FPlaces[name] : nullptr;
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Lines before any section, lines inside a repeated section, and lines whose "=" is missing or
    // comes first are all ignored.
    if (!current || eq <= 0) continue;
    const QString key = line.left(eq).trimmed().toCaseFolded();
    // A repeated key keeps its first value and its first line.
    if (key.isEmpty() || current->contains(key)) continue;
    QString value = line.mid(eq + 1).trimmed();
    // Only a matching pair of quotes is stripped: "abc" gives abc, while "abc' stays as written.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    current->insert(key, value);
    places->append({line.left(eq).trimmed(), number});
  }
}

bool TIniFile::SectionExists(const QString& section) const {
  return FSections.contains(section.trimmed().toCaseFolded());
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  const auto s = FSections.constFind(section.trimmed().toCaseFolded());
  return s != FSections.cend() && s->contains(key.trimmed().toCaseFolded());
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const auto s = FSections.constFind(section.trimmed().toCaseFolded());
  if (s == FSections.cend()) return def;
  const auto v = s->constFind(key.trimmed().toCaseFolded());
  return v == s->cend() ? def : *v;
}

int TIniFile::LineOf(const QString& section, const QString& key) const {
  const auto s = FPlaces.constFind(section.trimmed().toCaseFolded());
  if (s == FPlaces.cend()) return 0;
  const QString folded = key.trimmed().toCaseFolded();
  for (const TKeyPlace& p : *s)
    if (p.Key.toCaseFolded() == folded) return p.Line;
  return 0;
}

QStringList TIniFile::Keys(const QString& section) const {
  QStringList keys;
  const auto s = FPlaces.constFind(section.trimmed().toCaseFolded());
  if (s != FPlaces.cend())
    for (const TKeyPlace& p : *s) keys << p.Key;
  return keys;
}

bool TryStrToInt(const QString& text, int& value) {
  if (text.isEmpty()) return false;
  // The digit scan lets only an optional sign and digits reach toInt, which then rejects anything
  // beyond 32 bits: "2147483648" fails, "-2147483648" fits.
  qsizetype i = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
  // A lone sign is not a number.
  if (i == text.size()) return false;
  for (qsizetype k = i; k < text.size(); ++k)
    if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9')) return false;
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  if (!ok) return false;
  value = v;
  return true;
}

}  // namespace vx::app
