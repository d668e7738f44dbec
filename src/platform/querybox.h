#pragma once

#include <QLineEdit>

// An edit box for a query that keeps its text and cursor when the keyboard focus comes to
// it: QLineEdit selects everything when reached by Tab, Backtab or a shortcut, so the next
// key would wipe the last query. In every other way it is a QLineEdit.
class QueryBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit QueryBox(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};
