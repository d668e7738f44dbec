#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include "app/form1.h"
#include "platform/paintedlistbox.h"

// The window's network commands started as the user starts them, for the tests that run each
// command against a misbehaving site.

// Enter in the search box with the search engine box at `engine` (0 Dilandau, 1 MP3Skull,
// 2 All, 3 Internet Archive).
inline void search_songs(TForm1& form, int engine, const QString& query) {
  QChar enter(13);
  form.combo->setCurrentIndex(engine);
  form.search->setText(query);
  form.searchKeyPress(form.search, enter);
}

// Enter in the radio view's search box with the station directory box at `directory`.
inline void search_stations(TForm1& form, int directory, const QString& query) {
  QChar enter(13);
  form.radiobuttonClick();
  form.directorycombo->setCurrentIndex(directory);
  form.search_radio->setText(query);
  form.search_radioKeyPress(form.search_radio, enter);
}

// A double-click on the one station listed in the radio view: from the Radio Browser when
// it has a stream address, else from the station directory.
inline void tune_in(TForm1& form, const QString& id, const QString& stream = QString()) {
  form.radiobuttonClick();
  const bool from_browser = !stream.isEmpty();
  form.directorycombo->setCurrentIndex(from_browser ? TForm1::kRadioBrowserDirectory : TForm1::kShoutcastDirectory);
  form.stations_from_browser = from_browser;
  form.station_ids = QStringList{id};
  form.station_titles = QStringList{QStringLiteral("Seven")};
  form.station_streams = from_browser ? QStringList{stream} : QStringList();
  form.radiobox->addLine(QStringLiteral("Seven"));
  form.radiobox->selectIndex(0);
  form.radioboxDblClick();
}
