/*
 * Paints list rows and fixes their height: the delegate takes the state, font and palette the view
 * passes in, and leaves the drawing to one free function.
 */
#include "app/listrows.h"

#include <QPainter>

#include "platform/paintedlistbox.h"
#include "platform/shownname.h"

void draw_list_row(QPainter& painter, const QRect& rect, int index, bool selected, const QString& text,
                   const QFont& font, const QColor& text_colour) {
  QColor fill = (index % 2 == 0) ? kEvenRow : kOddRow;
  if (selected) fill = kSelectedRow;
  painter.save();
  painter.fillRect(rect, fill);
  painter.setFont(font);
  painter.setPen(text_colour);
  // Drawing at a point sets the baseline, so the ascent is added: top 26 and ascent 10 give 36.
  const QFontMetrics metrics(font);
  // The text's top-left corner is the row's top-left corner.
  painter.drawText(QPoint(rect.left(), rect.top() + metrics.ascent()), shown_name(text));
  painter.restore();
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  // The Active group is read even when the window is inactive, so the text colour doesn't change
  // with focus.
  const QColor text_colour =
      option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
  draw_list_row(*painter, option.rect, index.row(), selected, index.data(Qt::DisplayRole).toString(), option.font,
                text_colour);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), PaintedListBox::kRowHeight};
}
