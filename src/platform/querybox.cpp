#include "platform/querybox.h"

#include <QFocusEvent>

QueryBox::QueryBox(QWidget* parent) : QLineEdit(parent) {}

void QueryBox::focusInEvent(QFocusEvent* event) {
  switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: {
      // These are the reasons QLineEdit selects all for; it handles any other reason
      // (cursor blink, input method, completer) the same way, just without the selection.
      QFocusEvent plain(event->type(), Qt::OtherFocusReason);
      QLineEdit::focusInEvent(&plain);
      event->setAccepted(plain.isAccepted());
      return;
    }
    default:
      QLineEdit::focusInEvent(event);
  }
}
