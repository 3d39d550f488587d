// A read-only INI file with the rules of the Windows profile functions, for files written by
// others (language files, "Data/settings.ini"): section and key names compare without regard
// to letter case, values are trimmed and taken whole (a comma is an ordinary character), the
// first occurrence of a section or of a key wins, lines starting with ";" are comments, a
// UTF-8 byte-order mark is skipped and a value enclosed in a pair of quotes loses them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace vx::app {

class TIniFile {
 public:
  // Reads the file; false (and an empty file) when it cannot be read.
  bool Load(const QString& path);
  // Reads INI text held in memory (UTF-8).
  void LoadText(const QByteArray& text);

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  // The value, or the default when the section or the key is missing. A key that is present
  // with nothing after "=" gives the empty text.
  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // Where a value was read: its line (1-based), 0 when the section or the key is missing.
  int LineOf(const QString& section, const QString& key) const;
  // The keys of a section as the file spells them, in the file's order.
  QStringList Keys(const QString& section) const;

 private:
  struct TKeyPlace {
    QString Key;  // as spelt in the file
    int Line = 0;
  };
  QHash<QString, QHash<QString, QString>> FSections;  // case-folded names
  QHash<QString, QList<TKeyPlace>> FPlaces;            // the keys of each section, in order
};

// Strict decimal conversion of a whole text (an optional sign, then digits) into a 32-bit
// integer; false for anything else, including blanks and numbers out of range.
bool TryStrToInt(const QString& text, int& value);

}  // namespace vx::app
