#pragma once

#include <QListWidget>

// A list box of fixed 13 px rows, each painted by draw_list_row. The selected index is
// the index into the address list that runs beside the list.
class PaintedListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 13;

  explicit PaintedListBox(QWidget* parent = nullptr);

  int count() const { return QListWidget::count(); }
  // The selected line's index, -1 when no line is selected.
  int selectedIndex() const;
  // Selects line i (scrolling it into view); -1 removes the selection.
  void selectIndex(int i);
  QString line(int i) const;
  QStringList lines() const;
  void addLine(const QString& text);
  void addLines(const QStringList& lines);
  void setLine(int i, const QString& text);
  // Removes line i. When it was the selected line no line is selected afterwards;
  // otherwise the same entry stays selected.
  void removeLine(int i);
  // Whether typing selects the next line that starts with the typed text.
  void setTypeAhead(bool on) { type_ahead_ = on; }
  void keyboardSearch(const QString& search) override;

 signals:
  // A double-click of the left button anywhere on the list, after the click's own
  // selection took effect; below the last line a click keeps the selection as it is. The
  // other buttons neither select nor double-click.
  void dblClick();

 protected:
  // Reached by Tab or Backtab, a list with no selected line selects the line the focus is on
  // (line 0 at first): the focus shows, Enter plays it, and Down goes on from it.
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool type_ahead_ = true;
  // The last left press fell below the last line (or on an empty list), where it changes
  // nothing: neither it nor its release touches the selection.
  bool pressed_outside_ = false;
};
