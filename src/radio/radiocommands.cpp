#include "app/busystate.h"
#include "app/form1.h"
#include "app/scopedcount.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "radio/radiobrowser.h"
#include "radio/stations.h"

void TForm1::search_radioKeyPress(QObject*, QChar& Key) {
  const BusyState busy(radiobox, gifloader);
  if (Key != QChar(13)) return;
  Key = QChar(0);
  quint64 mine = 0;
  try {
    const QString text = search_radio->text();
    if (text.isEmpty()) return;
    scroll1->setNotice(QString());

    // A GET pumps events, so Enter can start a second search while the first still waits
    // for a page: the later search takes over the lists, and the earlier one gives way when
    // its wait ends. Its page is not wanted any more.
    if (radio_state.searches_running > 0) {
      httpradio->Disconnect();
      radiobrowser->client()->Disconnect();
    }
    mine = ++radio_state.search_latest;
    const ScopedCount running(radio_state.searches_running);

    radiobox->clear();
    station_ids = QStringList();
    station_titles = QStringList();
    radio_state.station_streams = QStringList();
    radio_state.stations_from = directorycombo->currentIndex() == kRadioBrowserDirectory
                                    ? StationDirectory::RadioBrowser
                                    : StationDirectory::Shoutcast;
    if (radio_state.stations_from == StationDirectory::RadioBrowser) {
      const QList<BrowserStation> found = radiobrowser->search(text);
      if (radio_state.search_latest != mine) return;
      // Filled only once both searches are in: a failed one leaves all three lists empty.
      for (const BrowserStation& station : found) {
        station_ids.append(station.uuid);
        station_titles.append(station.name);
        radio_state.station_streams.append(station.stream);
      }
      radiobox->addLines(station_titles);
      return;
    }
    const QString query = encode_station_query(text);
    const QString anchor = station_anchor(settings().tunein_host);
    for (const QString& url : station_directory_urls(settings().shoutcast_host, query)) {
      const QString page = httpradio->get(url);
      // A later search started while this one waited: the lists are its now.
      if (radio_state.search_latest != mine) return;
      const StationPage found = cut_stations(page, anchor);
      station_ids.append(found.ids);
      station_titles.append(found.titles);
    }
    radiobox->addLines(station_titles);
  } catch (...) {
    // No box: a failed search leaves the list empty, and the status line says why. A search
    // that gave way to a later one failed only because its page was not wanted any more.
    if (mine != 0 && radio_state.search_latest == mine) noteFailure(QStringLiteral("Station search"));
  }
}

void TForm1::radioboxDblClick() {
  quint64 mine = 0;
  try {
    const int index = radiobox->selectedIndex();
    if (index < 0 || index >= station_ids.size() || index >= radiobox->count()) return;
    const QString id = station_ids.at(index);
    // Taken now: a search started while the tune-in waits may empty the list.
    const QString title = radiobox->line(index);
    const bool from_browser = radio_state.stations_from == StationDirectory::RadioBrowser;
    QString stream;
    if (from_browser) {
      // Only an http or https address reaches the player.
      const QStringList& streams = radio_state.station_streams;
      if (index >= streams.size() || !is_stream_address(streams.at(index))) return;
      stream = streams.at(index);
    }
    // The latest tune-in wins: a double-click on another station while this one waits for
    // its playlist makes this one give way, whichever reply comes first.
    mine = ++radio_state.tunein_latest;
    scroll1->setNotice(QString());
    if (from_browser) {
      // The directory counts the play first, as it asks; the stream address is already
      // known, so a count that fails (or a directory that is down) still plays the station.
      radiobrowser->countClick(id);
    } else {
      const QString playlist = httpradio->get(tunein_request(settings().tunein_host, id));
      // Handed over as cut, line break included; the player ignores surrounding white space.
      stream = cut_stream_address(playlist);
    }
    // An ended session plays nothing: the click count, which never fails, ends with it.
    if (radio_state.tunein_latest != mine || closing_) return;
    player->setURL(stream);
    radio_state.tuned_stream = stream;
    scroll1->clearItems();
    scroll1->addItem(title);
    play_status = {title, title};
    // The directory's client keeps its connection for the next request: only the tune-in
    // service's is closed, as it always was.
    if (!from_browser) httpradio->Disconnect();
  } catch (...) {
    // No box: the player keeps what it had, and the status line says why.
    if (mine != 0 && radio_state.tunein_latest == mine) noteFailure(QStringLiteral("Tune-in"));
  }
}
