#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <optional>

// A button that shows a picture, and another picture while the mouse is over it.
// No text; a disabled button shows its picture faded and takes no clicks. Space and
// Enter click it when it has the keyboard focus.
class PictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PictureButton(QWidget* parent = nullptr);

  void setPictures(const QPixmap& normal, const QPixmap& hover);
  QPixmap normalPicture() const { return normal_; }
  QPixmap hoverPicture() const { return hover_; }
  bool isHovered() const { return hovered_; }

  QSize sizeHint() const override;

  // The picture painted in the button's present state (hover, pressed, disabled).
  QPixmap currentPicture() const;

  // A toggle tells assistive technology whether it is on: it is checkable, and only
  // setChecked changes that (a click leaves it to the click's handler, which sets it once
  // the change has taken effect).
  void setToggle(bool toggle) { setCheckable(toggle); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void nextCheckState() override {}

 private:
  QPixmap normal_;
  QPixmap hover_;
  // Derived looks, made on their first showing after a picture change: most buttons are
  // never pressed or disabled, and none is before the window's first frame.
  mutable std::optional<QPixmap> pressedNormal_;
  mutable std::optional<QPixmap> pressedHover_;
  mutable std::optional<QPixmap> disabled_;
  bool hovered_ = false;
};
