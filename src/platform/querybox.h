#pragma once

#include <QLineEdit>

// An edit box for a query that keeps its text and cursor when the keyboard focus comes to
// it: QLineEdit selects everything when reached by Tab, Backtab or a shortcut, so the next
// key would wipe the last query. A text longer than a person reads (a station's title taken
// over as the query) is cut to its readable start (shown_name) before it is laid out. In
// every other way it is a QLineEdit, except that its hint shows whenever it is empty: the
// toolkit hides a centred box's hint while the box has the focus, and the focus is where the
// user meets the box first.
class QueryBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit QueryBox(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
