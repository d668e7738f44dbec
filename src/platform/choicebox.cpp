/*
 * Lays out the current choice on one line or two and sizes the drop-down list to its contents.
 * label() works the layout out afresh on each call: when it returns two lines, initStyleOption()
 * blanks the style's own text and paintEvent() draws them over the finished box, with the arrow
 * last. label() fills its option through the base class, because this class's initStyleOption()
 * calls label() and the two would recurse. The list's width is kept until a model signal clears
 * measured_.
 */
#include "platform/choicebox.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "platform/paintedaccessibility.h"

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
  installPaintedControlAccessibility();
  const auto stale = [this] { measured_ = false; };
  connect(model(), &QAbstractItemModel::rowsInserted, this, stale);
  connect(model(), &QAbstractItemModel::rowsRemoved, this, stale);
  connect(model(), &QAbstractItemModel::dataChanged, this, stale);
  connect(model(), &QAbstractItemModel::modelReset, this, stale);
}

void ChoiceBox::showPopup() {
  if (!measured_) {
    QAbstractItemView* list = view();
    // The widest row plus both frame edges and 8 px to spare: a hint of 120 with a 1 px frame
    // gives 130.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8);
    measured_ = true;
  }
  QComboBox::showPopup();
}

void ChoiceBox::setArrow(const QPixmap& arrow) {
  arrow_ = arrow;
  update();
}

ChoiceBox::Label ChoiceBox::label() const {
  QStyleOptionComboBox option;
  QComboBox::initStyleOption(&option);
  Label label{style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this), font(),
              {currentText()}};
  const QString text = currentText();
  if (QFontMetrics(label.font).horizontalAdvance(text) <= label.rect.width()) return label;
  const qsizetype blank = text.indexOf(u' ');
  if (blank < 0) return label;
  // Only the first blank breaks the text: "Radio France Info" becomes "Radio" and "France Info".
  label.lines = {text.left(blank), text.mid(blank + 1)};
  // Two lines take the height inside the box's edge, not only the one line's field.
  label.rect.setTop(1);
  // The bottom row is inclusive: a box 24 px high gives rows 1 to 22, so each line may be 11 px
  // high.
  label.rect.setBottom(height() - 2);
  // From the box's size down to a small one that still reads.
  for (int pixels = QFontInfo(font()).pixelSize() - 1; pixels >= 7; --pixels) {
    label.font.setPixelSize(pixels);
    const QFontMetrics metrics(label.font);
    if (2 * metrics.height() <= label.rect.height() &&
        std::max(metrics.horizontalAdvance(label.lines[0]), metrics.horizontalAdvance(label.lines[1])) <=
            label.rect.width())
      return label;
  }
  // Not even 7 px fitted. A single line makes the callers leave the text to the style, in the
  // box's own font.
  return {label.rect, font(), {text}};
}

void ChoiceBox::initStyleOption(QStyleOptionComboBox* option) const {
  QComboBox::initStyleOption(option);
  if (label().lines.size() > 1) option->currentText.clear();
}

void ChoiceBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  const Label two = label();
  if (two.lines.size() > 1) {
    QPainter painter(this);
    painter.setFont(two.font);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(two.rect, int(Qt::AlignLeft | Qt::AlignVCenter), two.lines.join(u'\n'));
  }
  if (arrow_.isNull()) return;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect button = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  // Centred in what the button's edge line leaves of it.
  const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, arrow_.deviceIndependentSize().toSize(),
                                          button.adjusted(1, 0, 0, 0));
  // The painter for the two lines has ended with its block, as a widget takes one active painter
  // at a time.
  QPainter(this).drawPixmap(place, arrow_);
}

void ChoiceBox::keyPressEvent(QKeyEvent* event) {
  // The toolkit picks the next choice that starts with a typed character; Space still opens
  // the list.
  const QString text = event->text();
  const bool typed = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typed) {
    // Accepted, so the key does not go on to the parent widget.
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}
