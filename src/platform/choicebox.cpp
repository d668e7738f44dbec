#include "platform/choicebox.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>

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
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8);
    measured_ = true;
  }
  QComboBox::showPopup();
}

void ChoiceBox::setArrow(const QPixmap& arrow) {
  arrow_ = arrow;
  update();
}

void ChoiceBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  if (arrow_.isNull()) return;
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect button = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  // Centred in what the button's edge line leaves of it.
  const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, arrow_.deviceIndependentSize().toSize(),
                                          button.adjusted(1, 0, 0, 0));
  QPainter(this).drawPixmap(place, arrow_);
}

void ChoiceBox::keyPressEvent(QKeyEvent* event) {
  // The toolkit picks the next choice that starts with a typed character; Space still opens
  // the list.
  const QString text = event->text();
  const bool typed = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typed) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}
