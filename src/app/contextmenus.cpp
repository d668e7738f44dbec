#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "app/form1.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "radio/radiobrowser.h"
#include "radio/recorder.h"
#include "radio/retuner.h"
#include "radio/stations.h"

// The context menus of the four lists. Each item acts on the line the menu was opened for
// through the handler that already does it (a double-click's, a button's, the love
// button's question), selecting the line first where that handler works on the selection.

namespace {

const QString kRecordingNotice = QStringLiteral("Recording: ");

// A title of the outside world as a menu item's text: an ampersand stays an ampersand.
QString menu_text(const QString& text) {
  QString escaped = text;
  return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

void TForm1::setUpListMenus() {
  // A right press reaches the list's viewport; the keys reach the list itself.
  for (PaintedListBox* box : {ListBox, playlistbox, dirbox, radiobox}) box->viewport()->installEventFilter(this);
  // What a station names while it plays is kept for its menu.
  connect(player, &MediaPlayer::mediaNameChange, this,
          [this] { heard_titles.heard(player->URL(), stream_title(player->mediaTags())); });

  // While a station is recorded, the status line's notice names the song being recorded.
  connect(recorder, &StationRecorder::songChange, this, [this](const QString& song) {
    scroll1->setNotice(kRecordingNotice + (song.isEmpty() ? recorder->station() : song));
  });
  connect(recorder, &StationRecorder::stopped, this, [this] {
    if (scroll1->notice().startsWith(kRecordingNotice)) scroll1->setNotice(QString());
    // The station dropped under the recording: it is tuned in again by itself (the user's
    // stop, a play or another tune-in would have ended that first), and recorded again then.
    radio_state.record_when_back = recorder->endedWithStream() && !retuner->stream().isEmpty() &&
                                   radio_state.tunein_latest == radio_state.recorded_tunein;
  });
  // Told once the engine's event that ended it is over, not in the middle of it.
  connect(recorder, &StationRecorder::failed, this, [this](const QString& message) {
    QTimer::singleShot(0, this, [this, message] { dialogs().notify(this, message); });
  });
}

void TForm1::recordStation(int index) {
  if (index < 0 || index >= station_ids.size() || index >= radiobox->count()) return;
  const QString key = stationKey(radio_state.stations_from, station_ids.at(index));
  if (recorder->isRecording() && recorder->stationKey() == key) return;
  const QString title = radiobox->line(index);
  const auto tuned = [this, key] {
    return heard_titles.tunedStation() == key && player->URL() == heard_titles.tunedAddress();
  };
  // What the user hears is recorded, over its own connection: a station that does not play
  // is tuned in first, which also ends the recording of another.
  if (!tuned() || player->playState() == MediaPlayer::Stopped) {
    radiobox->selectIndex(index);
    radioboxDblClick();
    if (!tuned()) return;
  }
  startRecording(title, key);
  radio_state.recorded_tunein = radio_state.tunein_latest;
}

void TForm1::startRecording(const QString& title, const QString& key) {
  if (!recorder->start(*player, title, key, QDir::current()))
    dialogs().notify(this, QStringLiteral("%1 cannot be recorded: %2").arg(title, recorder->why()));
}

void TForm1::stopRecording() { recorder->stop(); }

QString TForm1::stationKey(StationDirectory directory, const QString& id) const {
  return QString::number(int(directory)) + QLatin1Char(':') + id;
}

void TForm1::stationTunedIn(StationDirectory directory, const QString& id, const QString& address) {
  heard_titles.tunedIn(stationKey(directory, id), address);
}

QString TForm1::stationAddress(int index) const {
  if (index < 0 || index >= station_ids.size()) return {};
  const auto listed = [index](const QStringList& addresses) {
    return index < addresses.size() && is_stream_address(addresses.at(index)) ? addresses.at(index) : QString();
  };
  switch (radio_state.stations_from) {
    case StationDirectory::RadioBrowser:
    case StationDirectory::Icecast:
      return listed(radio_state.station_streams);
    case StationDirectory::SomaFm:
      // Its playlist, which the player follows as the tune-in does.
      return listed(radio_state.station_playlists);
    case StationDirectory::Shoutcast:
      break;
  }
  // The stream address comes with the tune-in's playlist, which the player follows itself.
  return tunein_request(settings().tunein_host, station_ids.at(index));
}

bool TForm1::listMenuEvent(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu && event->type() != QEvent::KeyPress) return false;
  PaintedListBox* box = nullptr;
  for (PaintedListBox* list : {ListBox, playlistbox, dirbox, radiobox})
    if (watched == list || watched == list->viewport()) box = list;
  if (!box) return false;

  // From the keyboard the menu is the selected line's, shown under it.
  const auto from_keyboard = [this, box] {
    const int index = box->selectedIndex();
    if (index < 0) return;
    const QRect row = box->visualItemRect(box->item(index));
    const QPoint at = box->viewport()->rect().contains(row.bottomLeft()) ? row.bottomLeft() : QPoint(0, 0);
    openListMenu(box, index, box->viewport()->mapToGlobal(at));
  };
  if (event->type() == QEvent::ContextMenu) {
    const auto* request = static_cast<QContextMenuEvent*>(event);
    if (request->reason() == QContextMenuEvent::Mouse && watched == box->viewport()) {
      // The line under the pointer, selected first, so that the menu acts on the line that
      // shows highlighted; none below the last line.
      const QListWidgetItem* under = box->itemAt(request->pos());
      if (under) box->selectIndex(box->row(under));
      openListMenu(box, under ? box->row(under) : -1, request->globalPos());
    } else {
      from_keyboard();
    }
    return true;
  }
  const auto* press = static_cast<const QKeyEvent*>(event);
  const bool shift_f10 = press->key() == Qt::Key_F10 && press->modifiers() == Qt::ShiftModifier;
  if (watched != box || (!shift_f10 && press->key() != Qt::Key_Menu)) return false;
  if (!press->isAutoRepeat()) from_keyboard();
  return true;
}

void TForm1::searchHeard(const QString& title) {
  const auto answer =
      dialogs().ask(this, QStringLiteral("Radio actually playing"), QStringLiteral("Search it ?"), title);
  if (!answer) return;
  dlmp3Click();
  search->setText(*answer);
  QChar enter(13);
  searchKeyPress(search, enter);
}

void TForm1::openListMenu(PaintedListBox* box, int index, const QPoint& global) {
  if (index < 0 || index >= box->count()) return;
  // What the menu was opened for. A search, a load or an edit can change the list while the
  // menu is open: an item then does nothing, rather than act on another line.
  const QStringList* addresses = box == ListBox       ? &result_urls
                                 : box == playlistbox ? &playlist_urls
                                 : box == radiobox    ? &station_ids
                                                      : nullptr;
  const QString line = box->line(index);
  const QString address = addresses && index < addresses->size() ? addresses->at(index) : QString();
  if (addresses && index >= addresses->size()) return;
  const auto still = [this, box, index, line, address, addresses] {
    return index < box->count() && box->line(index) == line &&
           (!addresses || (index < addresses->size() && addresses->at(index) == address));
  };

  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("listmenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setAccessibleName(box->accessibleName());
  const auto item = [this, menu, &still](QMenu* into, const QString& text, std::function<void()> command,
                                         bool enabled = true) {
    QAction* action = into->addAction(text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, menu, still, command = std::move(command)] {
      // Chosen also where the menu does not close by itself (a screen reader's press).
      menu->close();
      // Once the menu is done with the choice: a command that pumps events (a download, a
      // tune-in) would otherwise find the closed menu deleted under the menu's own handler.
      QMetaObject::invokeMethod(
          this, [this, still, command] { if (still()) run(command); }, Qt::QueuedConnection);
    });
    return action;
  };
  // Selects the line, then runs a handler that works on the selection.
  const auto on_line = [this, box, index](void (TForm1::*handler)()) {
    return [this, box, index, handler] {
      box->selectIndex(index);
      (this->*handler)();
    };
  };
  const auto copy = [](const QString& text) { return [text] { QGuiApplication::clipboard()->setText(text); }; };
  const auto fixed = [](const QString& text) { return [text] { return text; }; };

  if (box == ListBox) {
    item(menu, QStringLiteral("Play"), on_line(&TForm1::ListBoxDblClick));
    item(menu, QStringLiteral("Add to playlist"),
         [this, line, address, fixed] { addToPlaylist(line, fixed(address)); });
    item(menu, QStringLiteral("Download..."), [this, address, fixed] { downloadOne(fixed(address)); });
    item(menu, QStringLiteral("Copy address"), copy(address));
  } else if (box == playlistbox) {
    item(menu, QStringLiteral("Play"), on_line(&TForm1::playlistboxDblClick));
    item(menu, QStringLiteral("Rename"), on_line(&TForm1::renameitemplaylistClick));
    item(menu, QStringLiteral("Delete"), on_line(&TForm1::DeleteitemplaylistClick));
    item(
        menu, QStringLiteral("Move up"), [this, index] { moveitemplaylist(index, -1); }, index > 0);
    item(
        menu, QStringLiteral("Move down"), [this, index] { moveitemplaylist(index, +1); }, index + 1 < box->count());
    item(menu, QStringLiteral("Download..."), [this, address, fixed] { downloadOne(fixed(address)); });
    item(menu, QStringLiteral("Copy address"), copy(address));
  } else if (box == dirbox) {
    item(menu, QStringLiteral("Load"), on_line(&TForm1::PlaylistloadClick));
  } else {
    const QString kept = stationAddress(index);
    item(menu, QStringLiteral("Tune in"), on_line(&TForm1::radioboxDblClick));
    const bool recording =
        recorder->isRecording() && recorder->stationKey() == stationKey(radio_state.stations_from, address);
    QAction* record = item(menu, QStringLiteral("Record"), [this, index] { recordStation(index); });
    record->setCheckable(true);
    record->setChecked(recording);
    item(
        menu, QStringLiteral("Stop recording"), [this] { stopRecording(); }, recording);
    item(
        menu, QStringLiteral("Add to playlist"), [this, line, kept, fixed] { addToPlaylist(line, fixed(kept)); },
        !kept.isEmpty());
    // What Add to playlist keeps, named as in the other lists: a directory that tunes in through
    // a playlist gives the playlist's address, which plays the station in any player and
    // outlives the stream it names; nothing is fetched for it.
    item(menu, QStringLiteral("Copy address"), copy(kept), !kept.isEmpty());
    QMenu* heard = menu->addMenu(QStringLiteral("Heard on this station"));
    const QStringList titles = heard_titles.titles(stationKey(radio_state.stations_from, address));
    for (const QString& title : titles) item(heard, menu_text(title), [this, title] { searchHeard(title); });
    heard->setEnabled(!titles.isEmpty());
  }
  menu->popup(global);
}
