#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A button that shows a picture, and another picture while the mouse is over it.
// No text; a disabled button shows its picture faded.
class PictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PictureButton(QWidget* parent = nullptr);

  void setPictures(const QPixmap& normal, const QPixmap& hover);
  QPixmap normalPicture() const { return normal_; }
  QPixmap hoverPicture() const { return hover_; }
  bool isHovered() const { return hovered_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap normal_;
  QPixmap hover_;
  bool hovered_ = false;
};
