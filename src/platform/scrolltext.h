#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

// A status line whose text enters from the right and moves one pixel to the left every
// 50 ms while active, starting again from the right when it has passed. Its text is an
// item list; the items are shown one after another.
class ScrollText : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollText(QWidget* parent = nullptr);

  QStringList items() const { return items_; }
  void setItems(const QStringList& items);
  void addItem(const QString& item);
  void clearItems();

  bool isActive() const { return active_; }
  void setActive(bool active);

  // Horizontal offset of the text from the left edge, for tests.
  int offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void step();
  void restart();

  QStringList items_;
  bool active_ = false;
  int offset_ = 0;
  QTimer timer_;
};
