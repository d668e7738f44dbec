#pragma once

#include <QLabel>

class QMovie;

// The busy animation: an animated GIF, centred, that runs only while asked to.
class GifAnimator : public QLabel {
  Q_OBJECT

 public:
  explicit GifAnimator(QWidget* parent = nullptr);

  void setAnimation(const QString& resource);
  bool isAnimating() const;
  void setAnimate(bool on);

 private:
  QMovie* movie_ = nullptr;
};
