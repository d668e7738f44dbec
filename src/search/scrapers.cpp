#include "search/scrapers.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "search/cutting.h"

namespace {

using Finder16 = MarkerFinder<char16_t>;

// A field turned into a string. A field whose marker lies far ahead is found again, as
// the same stretch of text, on every pass until the cursor reaches it: share that copy
// instead of making a new one each time.
template <typename Char, typename Convert>
class FieldText {
 public:
  explicit FieldText(Convert convert) : convert_(convert) {}

  const QString& operator()(std::basic_string_view<Char> field) {
    if (field.data() != last_.data() || field.size() != last_.size() || !made_) {
      text_ = convert_(field);
      last_ = field;
      made_ = true;
      copied_ += static_cast<qsizetype>(field.size());
    }
    return text_;
  }

  // The characters of page text turned into new strings so far.
  qsizetype copied() const { return copied_; }

 private:
  Convert convert_;
  std::basic_string_view<Char> last_;
  QString text_;
  bool made_ = false;
  qsizetype copied_ = 0;
};

// A column of the line, its width counted in characters (a surrogate pair is one), from a
// text already cut to at most `width` characters.
QString fit_column(QStringView cut, qsizetype width) {
  QStringView kept = cut;
  // Cut first, trim after: leading blanks cost characters at the end.
  while (!kept.isEmpty() && kept.front().unicode() <= 32) kept = kept.sliced(1);
  while (!kept.isEmpty() && kept.back().unicode() <= 32) kept.chop(1);
  if (kept.isEmpty()) kept = u"Unknown";
  qsizetype characters = kept.size();
  for (qsizetype i = 1; i < kept.size(); ++i)
    if (kept[i].isLowSurrogate() && kept[i - 1].isHighSurrogate()) --characters;
  QString out;
  out.reserve(kept.size() + width - characters);
  out.append(kept);
  out.append(QString(width - characters, QLatin1Char(' ')));
  return out;
}

// One column of the Dilandau line. The column shows at most the first `width` characters of
// the decoded field, which lie within its first 255: only those are decoded, so a huge field
// costs no more than a short one.
QString column(QStringView field, qsizetype width) { return fit_column(decode_references(field, width), width); }

// A column of plain text: its first `width` characters, each control character a space
// (the line is shown on one line and may become a playlist entry's name).
QString plain_column(QStringView field, qsizetype width) {
  QString cut;
  cut.reserve(std::min(field.size(), 2 * width));
  qsizetype characters = 0;
  for (qsizetype i = 0; i < field.size() && characters < width; ++i, ++characters) {
    const QChar c = field[i];
    if (c.isHighSurrogate() && i + 1 < field.size() && field[i + 1].isLowSurrogate()) {
      cut.append(c);
      cut.append(field[++i]);
      continue;
    }
    const char16_t u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029;
    cut.append(control ? QChar(u' ') : c);
  }
  return fit_column(cut, width);
}

}  // namespace

bool dilandau_no_results(QStringView page) { return page.contains(u"id=\"no_results\""); }

int dilandau_page_count(QStringView page) {
  for (int n = 10; n >= 2; --n) {
    const QString marker = QStringLiteral("page_link page_number\">%1<").arg(n);
    if (page.contains(marker)) return n;
  }
  return 1;
}

std::vector<DilandauEntry> dilandau_entries(QStringView page, int max_entries) {
  const std::u16string_view text = u16view(page);

  // The playlist: cut_between(page, "var playlist = [", ",];", true).
  CutCursor<char16_t> page_cursor(text);
  Finder16 playlist_start(text, u"var playlist = [");
  Finder16 playlist_end(text, u",];");
  const std::u16string_view playlist = page_cursor.cut(playlist_start, playlist_end);

  // Each field has its own pair of finders, so each walks forward on its own.
  Finder16 artist_marker(playlist, u" artist : \"");
  Finder16 title_marker(playlist, u"title : \"");
  Finder16 file_marker(playlist, u"file : \"");
  Finder16 artist_end(playlist, u"\"");
  Finder16 title_end(playlist, u"\"");
  Finder16 file_end(playlist, u"\"");
  Finder16 next_entry(playlist, u" },{");

  auto convert = [](std::u16string_view field) { return to_qstring(field); };
  FieldText<char16_t, decltype(convert)> artist_text(convert), title_text(convert), file_text(convert);

  std::vector<DilandauEntry> entries;
  CutCursor<char16_t> cursor(playlist);
  std::u16string_view previous;
  while (entries.size() < static_cast<std::size_t>(std::max(max_entries, 0))) {
    const std::u16string_view artist = cursor.cut(artist_marker, artist_end);
    const std::u16string_view title = cursor.cut(title_marker, title_end);
    const std::u16string_view file = cursor.cut(file_marker, file_end);
    // The address just taken again: the page is done (two empty addresses are equal).
    if (file == previous) break;
    // Everything after the first " },{"; without one, the first three characters go.
    cursor.drop(next_entry);
    previous = file;
    DilandauEntry entry{artist_text(artist), title_text(title), file_text(file)};
    if (fields_outgrow_page(artist_text.copied() + title_text.copied() + file_text.copied(), text.size())) break;
    entries.push_back(std::move(entry));
  }
  return entries;
}

QString dilandau_line(const QString& title, const QString& artist) {
  return column(title, 40) + QLatin1Char(' ') + column(artist, 20);
}

QString dilandau_field(QStringView field) { return decode_references(field, 255).trimmed(); }

QString plain_line(QStringView title, QStringView artist) {
  return plain_column(title, 40) + QLatin1Char(' ') + plain_column(artist, 20);
}

int mp3skull_block_count(QStringView page) { return static_cast<int>(page.count(u"<!-- info mp3 here -->")); }

std::vector<Mp3SkullEntry> mp3skull_entries(QStringView page, int max_entries) {
  const std::u16string_view text = u16view(page);
  Finder16 name_start(text, u"<div style=\"font-size:15px;\"><b>");
  Finder16 name_end(text, u"</b>");
  Finder16 link_start(text, u"<div style=\"float:left;\"><a href=\"");
  Finder16 link_end(text, u"\" rel=");
  Finder16 nothing(text, u"");

  auto name_of = [](std::u16string_view field) { return decode_references(to_qstring(field)); };
  auto link_of = [](std::u16string_view field) { return to_qstring(field); };
  FieldText<char16_t, decltype(name_of)> name_text(name_of);
  FieldText<char16_t, decltype(link_of)> link_text(link_of);

  // As many passes as there are blocks, whatever the markers inside them.
  const int blocks = std::min(mp3skull_block_count(page), std::max(max_entries, 0));
  std::vector<Mp3SkullEntry> entries;
  entries.reserve(static_cast<std::size_t>(blocks));
  // A missing marker drops whole characters, as it did when a character was one byte.
  CutCursor<char16_t> cursor(text, MissingMarkerDrop::Characters);
  for (int i = 0; i < blocks; ++i) {
    cursor.drop(name_start);
    // The text before the first "</b>" (an empty start marker drops nothing), then past it.
    const std::u16string_view name = cursor.cut(nothing, name_end);
    cursor.drop(name_end);
    cursor.drop(link_start);
    const std::u16string_view link = cursor.cut(nothing, link_end);
    cursor.drop(link_end);
    entries.push_back({name_text(name), link_text(link)});
  }
  return entries;
}
