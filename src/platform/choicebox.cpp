#include "platform/choicebox.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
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
