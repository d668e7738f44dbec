#include "platform/paintedlistbox.h"

#include <QFocusEvent>
#include <QMouseEvent>

PaintedListBox::PaintedListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextElideMode(Qt::ElideNone);
}

int PaintedListBox::selectedIndex() const {
  const auto selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void PaintedListBox::selectIndex(int i) {
  if (i < 0 || i >= count()) {
    clearSelection();
    setCurrentRow(-1, QItemSelectionModel::Clear);
    return;
  }
  setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
  scrollToItem(item(i));
}

QString PaintedListBox::line(int i) const { return item(i)->text(); }

QStringList PaintedListBox::lines() const {
  QStringList all;
  all.reserve(count());
  for (int i = 0; i < count(); ++i) all.append(item(i)->text());
  return all;
}

void PaintedListBox::addLine(const QString& text) { addItem(text); }

void PaintedListBox::addLines(const QStringList& lines) { addItems(lines); }

void PaintedListBox::setLine(int i, const QString& text) { item(i)->setText(text); }

void PaintedListBox::removeLine(int i) {
  if (i < 0 || i >= count()) return;
  // In single selection the view moves the current row onto a neighbour of a removed
  // current row and selects it. Taking the current row away first leaves the list as the
  // user had it: nothing selected when the selected line goes, else the same entry.
  const int selected = selectedIndex();
  if (selected == i)
    selectIndex(-1);
  else if (currentRow() == i)
    selectionModel()->setCurrentIndex(selected < 0 ? QModelIndex() : indexFromItem(item(selected)),
                                      QItemSelectionModel::NoUpdate);
  delete takeItem(i);
}

void PaintedListBox::keyboardSearch(const QString& search) {
  if (type_ahead_) QListWidget::keyboardSearch(search);
}

void PaintedListBox::focusInEvent(QFocusEvent* event) {
  QListWidget::focusInEvent(event);
  const bool by_tab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (by_tab && count() > 0 && selectedIndex() < 0) selectIndex(qMax(currentRow(), 0));
}

// Only the left button selects and double-clicks, and only on a line: below the last one a
// press changes nothing (the toolkit would clear the selection, so that a double-click there
// would find none, and its release would clear the one its handler set).
void PaintedListBox::mousePressEvent(QMouseEvent* event) {
  pressed_outside_ = event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid();
  if (event->button() == Qt::LeftButton && !pressed_outside_)
    QListWidget::mousePressEvent(event);
  else
    event->accept();
}

void PaintedListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !pressed_outside_)
    QListWidget::mouseReleaseEvent(event);
  else
    event->accept();
}

void PaintedListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // Off a line the toolkit takes the second click as a press of its own (mousePressEvent).
  QListWidget::mouseDoubleClickEvent(event);
  emit dblClick();
}
