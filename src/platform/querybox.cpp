#include "platform/querybox.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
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

void QueryBox::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // Where the toolkit shows the hint itself, or there is nothing to show, it is done.
  if (!hasFocus() || !(alignment() & Qt::AlignHCenter) || !text().isEmpty() || placeholderText().isEmpty()) return;
  // Drawn as the toolkit draws it for a box without the focus: in the contents, within the
  // line edit's own margins of 2 px across and 1 px down, in the hint's colour.
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                             .marginsRemoved(textMargins())
                             .adjusted(2, 1, -2, -1);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.drawText(contents, int(alignment()),
                   fontMetrics().elidedText(placeholderText(), Qt::ElideRight, contents.width()));
}
