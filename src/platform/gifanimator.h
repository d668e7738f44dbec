#pragma once

#include <QLabel>

class QMovie;

// The busy animation: an animated GIF, centred, that runs only while asked to. Assistive
// technology sees an animation named "Busy" (unless named otherwise) that says whether it runs.
class GifAnimator : public QLabel {
  Q_OBJECT

 public:
  explicit GifAnimator(QWidget* parent = nullptr);

  // Loads the animation (a file or resource path); it keeps running if it ran.
  void setAnimation(const QString& resource);
  // Names the animation without reading it yet: it is loaded when first shown or started.
  void setAnimationOnFirstUse(const QString& resource);
  bool isAnimating() const;
  void setAnimate(bool on);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void loadPending();

  QMovie* movie_ = nullptr;
  QString pending_;
};
