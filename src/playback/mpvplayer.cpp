#include "playback/mpvplayer.h"

// Placeholder until the engine is wired in: remembers what it is told.
MpvPlayer::MpvPlayer(QObject* parent) : MediaPlayer(parent) {}
MpvPlayer::~MpvPlayer() = default;
void MpvPlayer::setURL(const QString& url) { url_ = url; }
QString MpvPlayer::URL() const { return url_; }
int MpvPlayer::playState() const { return play_state_; }
void MpvPlayer::play() {}
void MpvPlayer::stop() {}
void MpvPlayer::setMode(const QString&, bool on) { loop_ = on; }
bool MpvPlayer::mode(const QString&) const { return loop_; }
void MpvPlayer::setVolume(int volume) { volume_ = volume; }
int MpvPlayer::volume() const { return volume_; }
QString MpvPlayer::currentMediaName() const { return {}; }
