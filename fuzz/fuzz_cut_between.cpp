// cut_between against the cursor the scrapers walk a page with: both must cut the same
// text from the same markers, pass after pass.

#include <vector>

#include "fuzz_input.h"
#include "search/cutting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The page, then up to four markers.
  const QList<QByteArrayView> parts = parts_of(data, size, 5);
  const QString page = text_of(parts[0]);
  QStringList markers;
  for (qsizetype i = 1; i < parts.size(); ++i) markers.append(text_of(parts[i]));

  const std::u16string_view text = u16view(page);
  std::vector<MarkerFinder<char16_t>> finders;
  for (const QString& marker : markers) finders.emplace_back(text, u16view(marker));

  CutCursor<char16_t> cursor(text);
  CutCursor<char16_t> by_characters(text, MissingMarkerDrop::Characters);
  QString rest = page;
  for (int pass = 0; pass < 16; ++pass) {
    const int s = pass % 4, e = (pass + 1) % 4;
    const QString cut = cut_between(rest, markers[s], markers[e], true);
    FUZZ_CHECK(rest.contains(cut));
    FUZZ_CHECK(to_qstring(cursor.cut(finders[s], finders[e])) == cut);

    const QString dropped = cut_between(rest, markers[s], QString(), false);
    FUZZ_CHECK(rest.endsWith(dropped));
    cursor.drop(finders[s]);
    FUZZ_CHECK(to_qstring(cursor.rest()) == dropped);
    rest = dropped;

    // Dropping whole characters never goes past the text, nor back.
    const std::size_t before = by_characters.offset();
    by_characters.drop(finders[s]);
    FUZZ_CHECK(by_characters.offset() >= before && by_characters.offset() <= text.size());
  }
  return 0;
}
