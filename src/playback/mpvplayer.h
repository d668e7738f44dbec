#pragma once

#include "playback/mediaplayer.h"

struct mpv_handle;

// The media player on libmpv. Created once; mpv's events reach the GUI thread through its
// wakeup callback and a queued call, and become the published state numbers. No external
// downloader, no scripts, no config files; with no audio device it plays into a null
// output with the same events. Starts with automatic start on and volume 50.
class MpvPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  explicit MpvPlayer(QObject* parent = nullptr);
  ~MpvPlayer() override;

  void setURL(const QString& url) override;
  QString URL() const override;
  int playState() const override;
  void play() override;
  void stop() override;
  void setMode(const QString& mode, bool on) override;
  bool mode(const QString& mode) const override;
  void setVolume(int volume) override;
  int volume() const override;
  QString currentMediaName() const override;

 private:
  mpv_handle* mpv_ = nullptr;
  QString url_;
  int play_state_ = 0;
  bool loop_ = false;
  int volume_ = 50;
};
