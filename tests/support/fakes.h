#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <stdexcept>

#include "app/application.h"
#include "app/settings.h"
#include "platform/dialogs.h"
#include "playback/mediaplayer.h"

// Settings with every outside site at one host (a loopback server's host()), the Radio
// Browser server, the Icecast directory and SomaFM as plain http addresses on it.
inline Settings sites_at(const QString& host) {
  Settings settings;
  settings.dilandau_host = host;
  settings.mp3skull_host = host;
  settings.shoutcast_host = host;
  settings.tunein_host = host;
  settings.radiobrowser_url = QStringLiteral("http://") + host;
  settings.archive_url = QStringLiteral("http://") + host;
  settings.icecast_directory_url = QStringLiteral("http://") + host;
  settings.somafm_url = QStringLiteral("http://") + host;
  return settings;
}

// Dialogs that answer from a script and record what they were asked.
class ScriptedDialogs : public Dialogs {
 public:
  struct Question {
    QString caption, prompt, initial;
  };

  // The next answers of ask(): a value for OK, std::nullopt for Cancel. With none left,
  // ask() answers Cancel.
  std::deque<std::optional<QString>> answers;
  std::vector<Question> questions;
  QStringList notices;

  std::optional<QString> ask(QWidget*, const QString& caption, const QString& prompt, const QString& initial) override {
    questions.push_back({caption, prompt, initial});
    if (answers.empty()) return std::nullopt;
    const bool ok = answers.front().has_value();
    const QString value = answers.front().value_or(QString());
    answers.pop_front();
    if (!ok) return std::nullopt;
    return value;
  }
  void notify(QWidget*, const QString& text) override { notices.append(text); }
};

// A player that only records what it is told; tests raise its events by hand.
class FakePlayer : public MediaPlayer {
 public:
  QString url;
  int state = 0;
  bool loop = false;
  int vol = 50;
  QString name;
  MediaTags tags;
  qint64 pos = 0;  // position() and length(), scripted
  qint64 len = -1;
  QStringList
      calls;  // "setURL <url>", "play", "stop", "pause", "resume", "seek 1500", "setMode loop 1", "setVolume 53"
  bool refuse = false;  // when set, every operation throws

  void setURL(const QString& u) override {
    record(QStringLiteral("setURL ") + u);
    url = u;
  }
  QString URL() const override { return url; }
  int playState() const override { return state; }
  void play() override { record(QStringLiteral("play")); }
  void stop() override { record(QStringLiteral("stop")); }
  void pause() override { record(QStringLiteral("pause")); }
  void resume() override { record(QStringLiteral("resume")); }
  qint64 position() const override { return pos; }
  qint64 length() const override { return len; }
  void seek(qint64 position) override { record(QStringLiteral("seek %1").arg(position)); }
  void setMode(const QString& mode, bool on) override {
    record(QStringLiteral("setMode %1 %2").arg(mode).arg(on));
    loop = on;
  }
  bool mode(const QString&) const override { return loop; }
  void setVolume(int v) override {
    record(QStringLiteral("setVolume %1").arg(v));
    vol = v;
  }
  int volume() const override { return vol; }
  QString currentMediaName() const override { return name; }
  MediaTags mediaTags() const override { return tags; }

  void raiseOpen(int s) { emit openStateChange(s); }
  // The media names itself.
  void raiseName(const QString& n) {
    name = n;
    emit mediaNameChange();
  }
  void raiseTags(const MediaTags& t) {
    tags = t;
    emit mediaNameChange();
  }
  void raisePlay(int s) {
    state = s;
    emit playStateChange(s);
  }
  // A seek was carried out: the media now stands at p.
  void raiseSeeked(qint64 p) {
    pos = p;
    emit seeked();
  }

 private:
  // Notes an operation, unless the player refuses every one.
  void record(const QString& call) {
    if (refuse) throw std::runtime_error("player refused");
    calls.append(call);
  }
};

// Records what the exception box would show, for the life of the object, instead of
// showing a modal box that no one closes.
struct RecordedExceptionBox {
  QStringList texts;
  RecordedExceptionBox() {
    NarloApplication::setExceptionBox([this](const QString& text) { texts.append(text); });
  }
  ~RecordedExceptionBox() { NarloApplication::setExceptionBox({}); }
  RecordedExceptionBox(const RecordedExceptionBox&) = delete;
  RecordedExceptionBox& operator=(const RecordedExceptionBox&) = delete;
};
