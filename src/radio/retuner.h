#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class MediaPlayer;

// Tunes a station in again when it stops without the user's stop (the server closed the
// stream, the connection broke): the same stream address is played again after growing waits
// (1, 2, 4, 8, 15 and then every 30 s) for two minutes from the stop; then the station is
// left stopped. A station that plays a moment and drops again goes on with the waits and the
// two minutes where they stood: only steady play (30 s) starts them over. It follows the player's events for the station it watches, the one the last
// tune-in played, and only once that has played: a media with a length of its own (a song)
// that ends is never played again this way. The user's stop, another play or another tune-in
// ends the watch (forget()).
class StationRetuner : public QObject {
  Q_OBJECT

 public:
  // The waits before the tries, the last one repeated, and how long after the stop tries go on.
  static const QList<int> kWaitsMs;
  static constexpr int kTriesForMs = 120 * 1000;
  static constexpr int kSteadyMs = 30 * 1000;

  explicit StationRetuner(MediaPlayer* player, QObject* parent = nullptr);

  // A tune-in handed the player this stream for this station: watched from now on.
  void watch(const QString& stream, const QString& title);
  // The station is no longer watched (the user stopped, played something else, tuned in
  // again); a wait under way ends. Says nothing.
  void forget();

  // The station watched (empty: none), and whether a wait before a try is under way.
  QString stream() const { return stream_; }
  QString title() const { return title_; }
  bool waiting() const { return wait_.isActive(); }
  // Tries since the first stop that steady play has not undone (0: the waits start over).
  int tries() const { return tries_; }

  // Other waits, another time for the tries and another time of steady play (for tests).
  void setWaits(const QList<int>& waits_ms, int tries_for_ms, int steady_ms = kSteadyMs);

 signals:
  // A wait has begun: the station is being tuned in again.
  void retuning(const QString& title);
  // The station plays again after it stopped, or the tries ended without it.
  void back(const QString& title);
  void gaveUp(const QString& title);

 private:
  // The player's events, for the station watched only.
  void playState(int state);
  void openState(int state);
  bool isWatched() const;
  // The station stopped: a wait begins, unless one is under way or a try is connecting.
  void stopped();
  void tryAgain();

  MediaPlayer* player_;
  QString stream_;
  QString title_;
  bool played_ = false;      // it played since it was tuned in
  bool connecting_ = false;  // a try (or the player's own restart) is connecting
  bool down_ = false;        // it stopped, and has not played again since
  int tries_ = 0;            // tries since the first stop that steady play has not undone
  QElapsedTimer since_stop_;
  QTimer wait_;
  // Runs while the station plays again after a stop: at its end the station plays steadily.
  QTimer steady_;
  QList<int> waits_ms_ = kWaitsMs;
  int tries_for_ms_ = kTriesForMs;
};
