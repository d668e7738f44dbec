#include <QObject>

#include "app/form1.h"
#include "platform/gifanimator.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "radio/stations.h"

namespace {

// The station list hidden and the busy animation running in its place, for as long as the
// guard lives; every way out of the key handler, a failure included, shows the list again.
class BusyState {
 public:
  BusyState(QWidget* list, GifAnimator* animation) : list_(list), animation_(animation) {
    list_->hide();
    animation_->show();
    animation_->setAnimate(true);
  }
  ~BusyState() {
    list_->show();
    animation_->hide();
    animation_->setAnimate(false);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  QWidget* list_;
  GifAnimator* animation_;
};

// The station searches of one window. A GET pumps events, so Enter can start a second
// search while the first still waits for a page: the later search takes over the list and
// the earlier one gives way when its wait ends, leaving the lists alone.
class StationSearches : public QObject {
 public:
  using QObject::QObject;

  static StationSearches& of(QObject* window) {
    static const QString kName = QStringLiteral("narlo_station_searches");
    auto* searches = dynamic_cast<StationSearches*>(window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    if (!searches) {
      searches = new StationSearches(window);
      searches->setObjectName(kName);
    }
    return *searches;
  }

  quint64 latest = 0;  // number of the search that owns the list
  int running = 0;     // searches still inside their handler
};

// Counts a search as running for as long as it is inside its handler.
class Running {
 public:
  explicit Running(int& count) : count_(count) { ++count_; }
  ~Running() { --count_; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  int& count_;
};

}  // namespace

void TForm1::search_radioKeyPress(QObject*, QChar& Key) {
  const BusyState busy(radiobox, gifloader);
  if (Key != QChar(13)) return;
  Key = QChar(0);
  try {
    const QString text = search_radio->text();
    if (text.isEmpty()) return;

    StationSearches& searches = StationSearches::of(this);
    // An earlier search is still waiting for a page that nobody wants any more.
    if (searches.running > 0) httpradio->disconnect();
    const quint64 mine = ++searches.latest;
    const Running running(searches.running);

    const QString query = encode_station_query(text);
    radiobox->clear();
    station_ids = QStringList();
    station_titles = QStringList();
    const QString anchor = station_anchor(settings().tunein_host);
    for (const QString& url : station_directory_urls(settings().shoutcast_host, query)) {
      const QString page = httpradio->get(url);
      // A later search started while this one waited: the lists are its now.
      if (searches.latest != mine) return;
      const StationPage found = cut_stations(page, anchor);
      station_ids.append(found.ids);
      station_titles.append(found.titles);
    }
    radiobox->addLines(station_titles);
  } catch (...) {
    // No message: a failed search leaves the list empty.
  }
}

void TForm1::radioboxDblClick() {
  try {
    const int index = radiobox->selectedIndex();
    if (index < 0 || index >= station_ids.size() || index >= radiobox->count()) return;
    const QString id = station_ids.at(index);
    // Taken now: a search started while the tune-in waits may empty the list.
    const QString title = radiobox->line(index);
    const QString playlist = httpradio->get(tunein_request(settings().tunein_host, id));
    // Handed over as cut, line break included; the player ignores surrounding white space.
    player->setURL(cut_stream_address(playlist));
    scroll1->clearItems();
    scroll1->addItem(title);
    httpradio->disconnect();
  } catch (...) {
    // No message: the player keeps what it had.
  }
}
