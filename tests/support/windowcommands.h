#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <ostream>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "support/enumnames.h"

// The window's network commands started as the user starts them, for the tests that run each
// command against a misbehaving site.

// Every network command of the window, for the tests that run each one. ArchiveItems is an
// Internet Archive search whose item requests, not the search itself, are the ones under test.
enum class NetworkCommand {
  Dilandau,
  MP3Skull,
  StationSearch,
  TuneIn,
  Download,
  PlaylistDownload,
  BrowserSearch,
  BrowserTuneIn,
  Archive,
  ArchiveItems
};

inline const char* command_name(NetworkCommand c) {
  using enum NetworkCommand;
  // clang-format off
  return name_of(c, {{Dilandau, "Dilandau"}, {MP3Skull, "MP3Skull"}, {StationSearch, "StationSearch"},
                     {TuneIn, "TuneIn"}, {Download, "Download"}, {PlaylistDownload, "PlaylistDownload"},
                     {BrowserSearch, "BrowserSearch"}, {BrowserTuneIn, "BrowserTuneIn"},
                     {Archive, "Archive"}, {ArchiveItems, "ArchiveItems"}});
  // clang-format on
}

inline void PrintTo(NetworkCommand c, std::ostream* os) { *os << command_name(c); }

inline bool is_download(NetworkCommand c) {
  return c == NetworkCommand::Download || c == NetworkCommand::PlaylistDownload;
}

// Enter in the search box with the search engine box at `engine` (0 Dilandau, 1 MP3Skull,
// 2 All, 3 Internet Archive); whether the box took the key.
inline bool search_songs(TForm1& form, int engine, const QString& query) {
  QChar enter(13);
  form.combo->setCurrentIndex(engine);
  form.search->setText(query);
  form.searchKeyPress(form.search, enter);
  return enter.isNull();
}

// Enter in the radio view's search box with the station directory box at `directory`;
// whether the box took the key.
inline bool search_stations(TForm1& form, int directory, const QString& query) {
  QChar enter(13);
  form.radiobuttonClick();
  form.directorycombo->setCurrentIndex(directory);
  form.search_radio->setText(query);
  form.search_radioKeyPress(form.search_radio, enter);
  return enter.isNull();
}

// One station, "Seven", listed and selected in the radio view as a search leaves it: from
// the Radio Browser when it has a stream address, else from the station directory.
inline void list_one_station(TForm1& form, const QString& id, const QString& stream = QString()) {
  form.radiobuttonClick();
  const bool from_browser = !stream.isEmpty();
  form.directorycombo->setCurrentIndex(from_browser ? TForm1::kRadioBrowserDirectory : TForm1::kShoutcastDirectory);
  form.radio_state.stations_from = from_browser ? StationDirectory::RadioBrowser : StationDirectory::Shoutcast;
  form.station_ids = QStringList{id};
  form.station_titles = QStringList{QStringLiteral("Seven")};
  form.radio_state.station_streams = from_browser ? QStringList{stream} : QStringList();
  form.radiobox->addLine(QStringLiteral("Seven"));
  form.radiobox->selectIndex(0);
}

// A double-click on the one station listed in the radio view.
inline void tune_in(TForm1& form, const QString& id, const QString& stream = QString()) {
  list_one_station(form, id, stream);
  form.radioboxDblClick();
}

// Notes, every time events are handled, whether the result list and its address list are in
// step, until stop().
class ListsInStep {
 public:
  explicit ListsInStep(TForm1& form) {
    QObject::connect(&timer_, &QTimer::timeout, &form, [this, &form] {
      if (form.ListBox->count() != form.result_urls.size()) held_ = false;
    });
    timer_.start(0);
  }
  void stop() { timer_.stop(); }
  bool held() const { return held_; }

 private:
  QTimer timer_;
  bool held_ = true;
};
