#include "platform/paintedlistbox.h"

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

void PaintedListBox::removeLine(int i) { delete takeItem(i); }

void PaintedListBox::keyboardSearch(const QString& search) {
  if (type_ahead_) QListWidget::keyboardSearch(search);
}

void PaintedListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  emit dblClick();
}
