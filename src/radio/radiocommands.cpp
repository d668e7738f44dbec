#include "app/busystate.h"
#include "app/form1.h"
#include "app/scopedcount.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "radio/recorder.h"
#include "radio/retuner.h"
#include "radio/somafm.h"
#include "radio/stations.h"

namespace {

// The directory chosen in the directory box, whose lines are in the enum's order; anything
// else is the SHOUTcast directory.
StationDirectory chosen_directory(int index) {
  return index >= 0 && index <= int(StationDirectory::SomaFm) ? StationDirectory(index) : StationDirectory::Shoutcast;
}

}  // namespace

void TForm1::search_radioKeyPress(QObject*, QChar& Key) {
  const BusyState busy(radiobox, gifloader);
  if (Key != QChar(13)) return;
  Key = QChar(0);
  quint64 mine = 0;
  try {
    const QString text = search_radio->text();
    const StationDirectory directory = chosen_directory(directorycombo->currentIndex());
    // SomaFM's few dozen channels are all listed for an empty query.
    if (text.isEmpty() && directory != StationDirectory::SomaFm) return;
    scroll1->setNotice(QString());

    // A GET pumps events, so Enter can start a second search while the first still waits
    // for a page: the later search takes over the lists, and the earlier one gives way when
    // its wait ends. Its page is not wanted any more.
    if (radio_state.searches_running > 0) {
      for (HttpClient* client : {httpradio, radiobrowser->client(), icecast->client(), somafm->client()})
        client->Disconnect();
    }
    mine = ++radio_state.search_latest;
    const ScopedCount running(radio_state.searches_running);

    radiobox->clear();
    station_ids = QStringList();
    station_titles = QStringList();
    radio_state.station_streams = QStringList();
    radio_state.station_playlists = QStringList();
    radio_state.stations_from = directory;
    // Keeps each station a directory found: its id, the title shown and the address a tune-in
    // reads. False when a later search started while this one waited: the lists are its now.
    const auto keep = [&](const auto& found, auto id, auto title, QStringList& addresses, auto address) {
      if (radio_state.search_latest != mine) return false;
      for (const auto& station : found) {
        station_ids.append(station.*id);
        station_titles.append(station.*title);
        addresses.append(station.*address);
      }
      return true;
    };
    // The lists of the other directories are filled only once the whole answer is in: a
    // failed search leaves them all empty.
    switch (directory) {
      case StationDirectory::RadioBrowser:
        if (!keep(radiobrowser->search(text), &BrowserStation::uuid, &BrowserStation::name, radio_state.station_streams,
                  &BrowserStation::stream))
          return;
        break;
      case StationDirectory::Icecast:
        // The directory names its stations by their address alone.
        if (!keep(icecast->search(text), &IcecastStation::stream, &IcecastStation::name, radio_state.station_streams,
                  &IcecastStation::stream))
          return;
        break;
      case StationDirectory::SomaFm:
        if (!keep(somafm->search(text), &SomaChannel::id, &SomaChannel::title, radio_state.station_playlists,
                  &SomaChannel::playlist))
          return;
        break;
      case StationDirectory::Shoutcast: {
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
        break;
      }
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
    const StationDirectory directory = radio_state.stations_from;
    QString stream;
    QString playlist;
    if (directory == StationDirectory::RadioBrowser || directory == StationDirectory::Icecast) {
      // Only an http or https address reaches the player.
      const QStringList& streams = radio_state.station_streams;
      if (index >= streams.size() || !is_stream_address(streams.at(index))) return;
      stream = streams.at(index);
    } else if (directory == StationDirectory::SomaFm) {
      const QStringList& playlists = radio_state.station_playlists;
      if (index >= playlists.size() || !is_stream_address(playlists.at(index))) return;
      playlist = playlists.at(index);
    }
    // The latest tune-in wins: a double-click on another station while this one waits for
    // its playlist makes this one give way, whichever reply comes first.
    mine = ++radio_state.tunein_latest;
    stopRetuning();
    scroll1->setNotice(QString());
    if (directory == StationDirectory::Shoutcast) {
      const QString pls = httpradio->get(tunein_request(settings().tunein_host, id));
      // Handed over as cut, line break included; the player ignores surrounding white space.
      stream = cut_stream_address(pls);
    } else if (directory == StationDirectory::SomaFm) {
      stream = somafm->stream(playlist);
    }
    // An ended session plays nothing.
    if (radio_state.tunein_latest != mine || closing_) return;
    player->setURL(stream);
    radio_state.tuned_stream = stream;
    retuner->watch(stream, title);
    stationTunedIn(directory, id, stream);
    scroll1->clearItems();
    scroll1->addItem(title);
    play_status = {title, title, true};
    notePlayed({title, true});
    // The Radio Browser asks to be told of every play. The stream is already known, so the
    // count goes out beside it and nothing waits for its answer: a directory that never
    // answers delays nothing. The directory's client keeps its connection for the next
    // request: only the tune-in service's is closed, as it always was.
    if (directory == StationDirectory::RadioBrowser)
      radiobrowser->countClick(id);
    else if (directory == StationDirectory::Shoutcast)
      httpradio->Disconnect();
  } catch (...) {
    // No box: the player keeps what it had, and the status line says why.
    if (mine != 0 && radio_state.tunein_latest == mine) noteFailure(QStringLiteral("Tune-in"));
  }
}

void TForm1::stopRetuning() {
  retuner->forget();
  // Also ends the wait to record again once the station is back.
  retunerEnded(QString());
}

void TForm1::retunerRetuning(const QString& title) {
  radio_state.retune_notice = QStringLiteral("Reconnecting to %1...").arg(title);
  scroll1->setNotice(radio_state.retune_notice);
}

void TForm1::retunerBack(const QString& title) {
  const bool record = radio_state.record_when_back;
  retunerEnded(title);
  if (record) startRecording(recorder->station(), recorder->stationKey());
}

void TForm1::retunerEnded(const QString&) {
  radio_state.record_when_back = false;
  // Only the notice of the tries: another command's notice stays.
  if (!radio_state.retune_notice.isEmpty() && scroll1->notice() == radio_state.retune_notice)
    scroll1->setNotice(QString());
  radio_state.retune_notice.clear();
}
