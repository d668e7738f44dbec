#pragma once

#include <QComboBox>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QStringList>

// A drop-down choice box narrower than its longest choice: its list opens wide enough to
// read every choice, and a choice too long for the box's one line shows whole on two, in a
// font as much smaller as that takes ("Radio" over "Browser"). The width is measured when the list first opens (and again after the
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

  // Where the label of the current choice goes, and the font and lines it takes there: one
  // line in the box's own font where it fits, else two (broken at the first blank) in the
  // largest font they fit in.
  struct Label {
    QRect rect;
    QFont font;
    QStringList lines;
  };
  Label label() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Letters and digits pick nothing: a choice changes by the arrows, the wheel or the list.
  void keyPressEvent(QKeyEvent* event) override;
  // The style draws the label only where the current choice fits on one line.
  void initStyleOption(QStyleOptionComboBox* option) const override;

 private:
  bool measured_ = false;
  QPixmap arrow_;
};
