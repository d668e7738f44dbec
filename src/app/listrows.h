#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QPainter;

// Row fills of the four lists.
inline const QColor kSelectedRow(160, 160, 160);
inline const QColor kEvenRow(227, 227, 227);  // the light 3-D edge colour
inline const QColor kOddRow(255, 255, 255);

// Paints one list row: the fill chosen by index and selection over the whole rectangle,
// then the text at the rectangle's top-left corner with no margin, in the given font and
// colour. The text is not cut at the row's right edge; the list's own edge cuts it. Only
// its readable start is drawn (shown_name).
void draw_list_row(QPainter& painter, const QRect& rect, int index, bool selected, const QString& text,
                   const QFont& font, const QColor& text_colour);

// The delegate that makes a list's rows 13 px high and painted by draw_list_row.
class ListRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
