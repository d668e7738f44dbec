#include "platform/querybox.h"

#include <QFocusEvent>
#include <QValidator>

#include "platform/shownname.h"

namespace {

// Cuts whatever the box is given, set or typed, before it is laid out; every text is taken.
class ReadableLength : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    if (input.size() > kShownNameLength) input = shown_name(input);
    return Acceptable;
  }
};

}  // namespace

QueryBox::QueryBox(QWidget* parent) : QLineEdit(parent) { setValidator(new ReadableLength(this)); }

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
