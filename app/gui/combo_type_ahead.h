// Type-ahead for the "Convert to" box, whose preset rows are indented with blanks (so Qt's
// own search, which compares the text from its first character, never finds them): letters
// typed within the keyboard interval select the first enabled row whose text, blanks left
// out, starts with them, in the closed box and in its open list.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QComboBox;

namespace vx::gui {

class TComboTypeAhead : public QObject {
 public:
  explicit TComboTypeAhead(QComboBox* box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The first enabled row matching the typed text, -1 when none does.
  int Find(const QString& typed) const;

  QComboBox* FBox;
  QString FTyped;
  const QObject* FTypedInto = nullptr;
  QElapsedTimer FLast;
};

}  // namespace vx::gui
