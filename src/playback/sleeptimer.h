#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class MediaPlayer;

// The sleep timer: stops what plays after a while, or at the end of the song that plays. Over
// the last 10 s before the stop the player's volume fades to nothing; the window then does
// what Stop does and puts the volume back (the volume slider never moves). While a timer runs
// it says each minute how long is left, for the status line's notice place. Nothing of it
// outlives the run.
class SleepTimer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinuteMs = 60 * 1000;
  static constexpr int kFadeMs = 10 * 1000;
  // How often the fade lowers the volume, and how often the end of a song is looked for.
  static constexpr int kStepMs = 200;

  explicit SleepTimer(MediaPlayer* player, QObject* parent = nullptr);

  // A stop in this many minutes from now.
  void stopIn(int minutes);
  // A stop when the media that plays ends; a media without a length of its own (a station)
  // has no end, and stops in 30 minutes.
  void stopAfterThisMedia();
  // No timer any more; a fade under way stops where it is (takeFadedVolume puts it back).
  void cancel();
  // The volume before the fade, once: -1 when nothing faded. The window puts it back once it
  // has stopped (or the timer was taken back).
  int takeFadedVolume();

  bool isSet() const { return mode_ != Mode::Off; }
  bool waitsForTheEnd() const { return mode_ == Mode::AtTheEnd; }
  // What the notice place says while the timer runs ("Stops in 14 min"), empty when it does not.
  QString notice() const;

  // The media ended: true when that was what the timer waited for (it is over then, and the
  // window stops); nothing else reaches the timer of the media's end.
  bool mediaEnded();

  // Another length of a minute and of the fade (tests only).
  void setTimes(int minute_ms, int fade_ms);

 signals:
  // The notice changed (empty: the timer is over).
  void noticeChanged(const QString& notice);
  // The time has come: the timer is over, and the window stops.
  void due();

 private:
  enum class Mode { Off, AtTime, AtTheEnd };

  void tick();
  // Lowers the volume for the time left in the fade.
  void fade(qint64 left_ms);
  void finish();
  qint64 leftMs() const;

  MediaPlayer* player_;
  Mode mode_ = Mode::Off;
  QElapsedTimer clock_;
  qint64 deadline_ms_ = 0;  // by clock_, at a time
  QString shown_;
  // The volume when the fade began; -1 while there is no fade.
  int faded_from_ = -1;
  QTimer ticker_;
  int minute_ms_ = kMinuteMs;
  int fade_ms_ = kFadeMs;
};
