#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "app/form1.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "playback/sleeptimer.h"

void TForm1::setUpSleepTimer() {
  sleeper = new SleepTimer(player, this);
  // The notice place says how long is left; only the timer's own notice goes with it.
  connect(sleeper, &SleepTimer::noticeChanged, this, [this](const QString& notice) {
    if (!notice.isEmpty() || scroll1->notice() == sleep_notice_) scroll1->setNotice(notice);
    sleep_notice_ = notice;
  });
  // From the event loop: the player's own event may be what made the timer due.
  connect(sleeper, &SleepTimer::due, this, [this] { run(&TForm1::sleepDue); }, Qt::QueuedConnection);
  boutonstop->installEventFilter(this);
}

bool TForm1::stopMenuEvent(QObject* watched, QEvent* event) {
  if (watched != boutonstop) return false;
  if (event->type() == QEvent::ContextMenu) {
    const auto* request = static_cast<QContextMenuEvent*>(event);
    openStopMenu(request->reason() == QContextMenuEvent::Mouse
                     ? request->globalPos()
                     : boutonstop->mapToGlobal(boutonstop->rect().bottomLeft()));
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* press = static_cast<const QKeyEvent*>(event);
  const bool shift_f10 = press->key() == Qt::Key_F10 && press->modifiers() == Qt::ShiftModifier;
  if (!shift_f10 && press->key() != Qt::Key_Menu) return false;
  if (!press->isAutoRepeat()) openStopMenu(boutonstop->mapToGlobal(boutonstop->rect().bottomLeft()));
  return true;
}

void TForm1::openStopMenu(const QPoint& global) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("stopmenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setAccessibleName(QStringLiteral("Sleep timer"));
  const auto item = [this, menu](const QString& text, std::function<void()> command, bool enabled = true) {
    QAction* action = menu->addAction(text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, menu, command = std::move(command)] {
      menu->close();
      // Once the menu is done with the choice, which deletes it when closed.
      QMetaObject::invokeMethod(this, [this, command] { run(command); }, Qt::QueuedConnection);
    });
  };
  const int state = player->playState();
  const bool playing = state == MediaPlayer::Playing || state == MediaPlayer::Paused;
  item(QStringLiteral("Stop after this song"), [this] { sleepAfterThisSong(); }, playing);
  for (const int minutes : {15, 30, 60})
    item(QStringLiteral("Stop in %1 minutes").arg(minutes), [this, minutes] { setSleepTimer(minutes); });
  if (sleeper->isSet()) item(QStringLiteral("No sleep timer"), [this] { endSleepTimer(); });
  menu->popup(global);
}

void TForm1::sleepAfterThisSong() {
  endSleepTimer();
  sleeper->stopAfterThisMedia();
  // The song must end to be waited for: the engine's own loop would play it again.
  if (sleeper->waitsForTheEnd()) {
    player->setMode(QStringLiteral("loop"), false);
    sleep_loop_off_ = true;
  }
}

void TForm1::setSleepTimer(int minutes) {
  endSleepTimer();
  sleeper->stopIn(minutes);
}

void TForm1::endSleepTimer() {
  sleeper->cancel();
  if (sleep_loop_off_) {
    sleep_loop_off_ = false;
    player->setMode(QStringLiteral("loop"), loop_on);
  }
  if (const int volume = sleeper->takeFadedVolume(); volume >= 0) player->setVolume(volume);
}

// What Stop does, which puts the volume back once the player has stopped.
void TForm1::sleepDue() { boutonstopClick(); }
