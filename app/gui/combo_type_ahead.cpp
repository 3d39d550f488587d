#include "combo_type_ahead.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

namespace vx::gui {

TComboTypeAhead::TComboTypeAhead(QComboBox* box) : QObject(box), FBox(box) {
  box->installEventFilter(this);
  box->view()->installEventFilter(this);
}

int TComboTypeAhead::Find(const QString& typed) const {
  for (int row = 0; row < FBox->count(); ++row) {
    const QModelIndex index = FBox->model()->index(row, FBox->modelColumn(), FBox->rootModelIndex());
    if (!(index.flags() & Qt::ItemIsEnabled)) continue;
    if (FBox->itemText(row).trimmed().startsWith(typed, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

bool TComboTypeAhead::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Shift and the other modifiers pressed on their own belong to the next letter: a capital
  // letter does not end the word.
  switch (key->key()) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr: case Qt::Key_Meta:
    case Qt::Key_CapsLock:
      return false;
    default:
      break;
  }
  const QString text = key->text();
  if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    FTyped.clear();  // another key (an arrow, Return) ends a word
    return false;
  }
  // A word is typed into one place (the box or its list) within the keyboard interval.
  if (!FLast.isValid() || FLast.elapsed() > QApplication::keyboardInputInterval() || watched != FTypedInto)
    FTyped.clear();
  FTypedInto = watched;
  // A blank starts nothing (in the closed box it is the key that opens the list).
  if (FTyped.isEmpty() && text.at(0).isSpace()) return false;
  FLast.start();
  FTyped += text;
  const int row = Find(FTyped);
  if (row < 0) return true;  // nothing matches: the selection stays
  if (watched == FBox->view()) {
    FBox->view()->setCurrentIndex(FBox->model()->index(row, FBox->modelColumn(), FBox->rootModelIndex()));
  } else {
    FBox->setCurrentIndex(row);
  }
  return true;
}

}  // namespace vx::gui
