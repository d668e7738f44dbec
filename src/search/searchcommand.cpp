#include <QCoreApplication>

#include "app/busystate.h"
#include "app/form1.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "search/scrapers.h"
#include "search/searchurls.h"

void TForm1::searchKeyPress(QObject*, QChar& Key) {
  if (Key != QChar(13)) return;
  Key = QChar(0);
  if (search->text().isEmpty()) return;
  // A notice of an earlier failure goes with the next search.
  scroll1->setNotice(QString());
  // The query is read again for every engine, as is the choice below: either may change
  // while a search pumps events, and the steps still to come follow the change.
  // One engine's search from its address. A failed search ends without a box; what it
  // listed before the failure stays, and the status line names the engine that failed.
  const auto searchOn = [this](const QString& engine, void (TForm1::*search_from)(const QString&),
                               const QString& address) {
    try {
      (this->*search_from)(address);
    } catch (...) {
      noteFailure(QStringLiteral("Search on ") + engine);
    }
  };
  const auto dilandau = [&] {
    searchOn(QStringLiteral("Dilandau"), &TForm1::start, dilandau_url(search->text(), settings().dilandau_host));
  };
  const auto mp3skull = [&] {
    searchOn(QStringLiteral("MP3Skull"), &TForm1::start2, mp3skull_url(search->text(), settings().mp3skull_host));
  };
  const auto clearResults = [this] {
    ListBox->clear();
    result_urls.clear();
    search_state.result_fields.clear();
  };
  if (combo->currentIndex() == 0) {
    clearResults();
    dilandau();
  }
  if (combo->currentIndex() == 1) {
    clearResults();
    mp3skull();
  }
  if (combo->currentIndex() == 2) {
    // One clearing for both engines: the MP3Skull entries follow the Dilandau ones.
    clearResults();
    dilandau();
    mp3skull();
  }
  if (combo->currentIndex() == 3) {
    clearResults();
    searchOn(QStringLiteral("Internet Archive"), &TForm1::startarchive, search->text());
  }
}

void TForm1::start(const QString& base) {
  BusyState busy(ListBox, gifloader);
  const QString probe = http->get(dilandau_page_url(base, 1), kSongPageLimit);
  if (dilandau_no_results(probe)) {
    dialogs().notify(this, QStringLiteral("Nothing found on Dilandau"));
    return;
  }
  QStringList pages;
  for (int k = 1, count = dilandau_page_count(probe); k <= count; ++k) pages.append(dilandau_page_url(base, k));

  // All pages are asked for at once (page 1 anew) but taken strictly in page order: a
  // failed page k throws after pages 1..k-1 were listed, and nothing after it is listed.
  QCoreApplication::processEvents();
  const auto take = [this](int index, const QString& page) {
    if (index > 0) QCoreApplication::processEvents();
    const std::vector<DilandauEntry> entries = dilandau_entries(page);
    // The pump runs before each entry and once more before the pass that ends the page.
    for (std::size_t i = 0; i <= entries.size(); ++i) {
      QCoreApplication::processEvents();
      if (i == entries.size()) break;
      // Address and line together, with no pump between: a search started from the pump
      // finds both lists the same length.
      const DilandauEntry& entry = entries[i];
      const QString line = dilandau_line(entry.title, entry.artist);
      result_urls.append(entry.file);
      ListBox->addLine(line);
      search_state.result_fields.insert(entry.file, {dilandau_field(entry.title), dilandau_field(entry.artist)});
    }
  };
  http->getInOrder(pages, take, kSongPageLimit);
}

void TForm1::start2(const QString& base) {
  BusyState busy(ListBox, gifloader);
  // Cut on the page text as decoded: every marker is ASCII, and no character is lost.
  const QString page = http->get(mp3skull_page_url(base), kSongPageLimit);
  // One entry per result block, so no entries means no block.
  const std::vector<Mp3SkullEntry> entries = mp3skull_entries(page);
  if (entries.empty()) {
    dialogs().notify(this, QStringLiteral("Nothing found on MP3Skull"));
    return;
  }
  for (const Mp3SkullEntry& entry : entries) {
    result_urls.append(entry.link);
    ListBox->addLine(entry.name);
  }
}
