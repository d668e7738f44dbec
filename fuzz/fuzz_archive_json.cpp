// The Internet Archive's two replies: a search reply and an item's file list, each read into
// entries, no more than a search asks for or an item may list. Every identifier read is one
// the archive could have made, and every track's file gives an address under the item's own
// download folder, or none.

#include <QUrl>
#include <set>

#include "fuzz_input.h"
#include "search/archivereader.h"
#include "search/archiveurls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, 2);
  const QString base = QStringLiteral("https://archive.org");
  if (const auto items = archive_search_items(parts[0].toByteArray())) {
    FUZZ_CHECK(items->size() <= std::size_t(kArchiveSearchRows));
    std::set<QString> seen;
    for (const ArchiveItem& item : *items) {
      FUZZ_CHECK(archive_identifier_ok(item.identifier));
      FUZZ_CHECK(seen.insert(item.identifier).second);
    }
  }
  if (const auto tracks = archive_tracks(parts[1].toByteArray(), QStringLiteral("Someone"))) {
    FUZZ_CHECK(tracks->size() <= std::size_t(kArchiveItemTracks));
    const QString folder = base + QStringLiteral("/download/item/");
    for (const ArchiveTrack& track : *tracks) {
      FUZZ_CHECK(archive_format_rank(track.format) >= 0);
      const QString address = archive_download_url(base, QStringLiteral("item"), track.file);
      if (address.isEmpty()) continue;
      FUZZ_CHECK(address.startsWith(folder));
      const QUrl url(address);
      FUZZ_CHECK(url.isValid() && url.host() == u"archive.org");
      FUZZ_CHECK(url.path().startsWith(u"/download/item/"));
      FUZZ_CHECK(!url.path().contains(u"/../") && !url.path().contains(u"/./"));
    }
  }
  return 0;
}
