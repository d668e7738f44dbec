#pragma once

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <algorithm>

#include "app/form1.h"
#include "platform/paintedlistbox.h"

// The lists' context menus used as the user and a screen reader use them.

// The context menu open now, if any.
inline QMenu* open_menu() {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return menu && menu->isVisible() ? menu : nullptr;
}

// A right press of the mouse on line `row` of a list (or below the last line), as the window
// system delivers it; gives the menu that opened, if any.
inline QMenu* right_press(TForm1& form, PaintedListBox* box, int row) {
  const QRect rect = box->visualItemRect(box->item(std::min(row, box->count() - 1)));
  QPoint at = rect.center();
  if (row >= box->count()) at.ry() += (row - box->count() + 1) * rect.height();
  const QPoint in_window = box->viewport()->mapTo(&form, at);
  QTest::mousePress(form.windowHandle(), Qt::RightButton, {}, in_window);
  QMenu* menu = open_menu();
  QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, in_window);
  return menu;
}

// The accessible item of a menu with that name; null when there is none.
inline QAccessibleInterface* menu_item(QMenu* menu, const QString& text) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
  for (int i = 0; accessible && i < accessible->childCount(); ++i)
    if (accessible->child(i)->text(QAccessible::Name) == text) return accessible->child(i);
  return nullptr;
}

// The names of a menu's items, as a screen reader reads them.
inline QStringList menu_items(QMenu* menu) {
  QStringList texts;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
  for (int i = 0; accessible && i < accessible->childCount(); ++i)
    texts.append(accessible->child(i)->text(QAccessible::Name));
  return texts;
}

// Chooses an item as a screen reader does: the accessible item's press action. False when
// there is no such item or it is disabled.
inline bool choose(QMenu* menu, const QString& text) {
  QAccessibleInterface* item = menu_item(menu, text);
  if (!item || item->state().disabled) return false;
  item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The command runs once the menu is done with the choice.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  return true;
}
