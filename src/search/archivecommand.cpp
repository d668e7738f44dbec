#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/busystate.h"
#include "app/form1.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "search/archivereader.h"
#include "search/archiveurls.h"
#include "search/scrapers.h"

namespace {

// Item replies asked for at once. Qt keeps six connections to a host busy; a few more
// waiting keeps them so, and the bodies held until their turn stay bounded (a reply early
// in the list may be slow while all the later ones arrive).
constexpr int kMetadataBatch = 10;

}  // namespace

// The search reply failing, or unreadable, is the search failing: nothing is listed. Each
// item's reply is its own: one that fails or is unreadable skips that item and the others
// still list in their turn. "Nothing found" is said only when the replies said so: when no
// item's reply could be read at all, the first failure is the search's.
void TForm1::startarchive(const QString& query) {
  BusyState busy(ListBox, gifloader);
  const QString base = archive_base(settings().archive_url);
  if (base.isEmpty())
    throw HttpError(QStringLiteral("Not an http or https address: %1").arg(settings().archive_url).toStdString());

  std::optional<std::vector<ArchiveItem>> items;
  const auto take_items = [&items](int, const HttpClient::PageBytes& page) {
    if (!page.failure.isEmpty()) throw HttpError(page.failure.toStdString());
    items = archive_search_items(page.body);
  };
  http->getEachInOrder({archive_search_url(base, query)}, take_items, kArchiveSearchReplyLimit);
  if (!items) throw HttpError("The search reply is not the archive's JSON");

  int listed = 0;
  int read = 0;
  QString first_failure;
  for (std::size_t from = 0; from < items->size(); from += kMetadataBatch) {
    const std::size_t to = std::min(items->size(), from + kMetadataBatch);
    QStringList urls;
    for (std::size_t i = from; i < to; ++i) urls.append(archive_metadata_url(base, (*items)[i].identifier));
    const auto take_tracks = [&](int index, const HttpClient::PageBytes& page) {
      // Replies that arrived together are read one after another: the window runs between
      // them, as between the pages of a Dilandau search.
      QCoreApplication::processEvents();
      const ArchiveItem& item = (*items)[from + std::size_t(index)];
      if (!page.failure.isEmpty()) {
        if (first_failure.isEmpty()) first_failure = page.failure;
        return;
      }
      const auto tracks = archive_tracks(page.body, item.creator);
      if (!tracks) {
        if (first_failure.isEmpty())
          first_failure = QStringLiteral("The reply for %1 is not the archive's JSON").arg(item.identifier);
        return;
      }
      ++read;
      if (!tracks->empty()) {
        if (search_state.archive_titles.size() >= SearchState::kMaxArchiveTitles) search_state.archive_titles.clear();
        search_state.archive_titles.insert(item.identifier, item.title);
      }
      for (const ArchiveTrack& track : *tracks) {
        const QString address = archive_download_url(base, item.identifier, track.file);
        if (address.isEmpty()) continue;
        // Address and line together: a search started meanwhile finds both lists in step.
        result_urls.append(address);
        ListBox->addLine(plain_line(track.title, track.artist));
        search_state.result_fields.insert(address, {track.title, track.artist});
        ++listed;
      }
    };
    http->getEachInOrder(urls, take_tracks, kArchiveItemReplyLimit);
  }
  if (listed > 0) return;
  if (read == 0 && !first_failure.isEmpty()) throw HttpError(first_failure.toStdString());
  dialogs().notify(this, QStringLiteral("Nothing found on Internet Archive"));
}
