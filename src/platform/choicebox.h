#pragma once

#include <QComboBox>
#include <QPixmap>

// A drop-down choice box narrower than its longest choice: its list opens wide enough to
// read every choice. The width is measured when the list first opens (and again after the
// choices change), not when the box is built, as measuring lays out every choice's text.
//
// Its drop-down arrow is a picture of the program's (setArrow), painted over the styled
// box in the middle of the drop-down button, right of the button's 1 px edge line. The
// window's style sheet names no picture for it: a picture named there is read in a way
// that loads every image format plugin first, in the middle of the window's first paint.
class ChoiceBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);

  void showPopup() override;

  // The drop-down arrow's picture; a null picture paints none.
  void setArrow(const QPixmap& arrow);
  QPixmap arrow() const { return arrow_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Letters and digits pick nothing: a choice changes by the arrows, the wheel or the list.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool measured_ = false;
  QPixmap arrow_;
};
