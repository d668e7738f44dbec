#include "search/scrapers.h"

#include <string_view>

#include "platform/codepage.h"
#include "search/cutting.h"

namespace {

using Finder16 = MarkerFinder<char16_t>;
using Finder8 = MarkerFinder<char>;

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
    }
    return text_;
  }

 private:
  Convert convert_;
  std::basic_string_view<Char> last_;
  QString text_;
  bool made_ = false;
};

// One column of the Dilandau line, in code page bytes.
QByteArray column(const QString& field, int width) {
  QByteArray bytes = to_ansi(field.left(255)).left(width);
  // Cut first, trim after: leading blanks cost characters at the end.
  qsizetype from = 0;
  qsizetype to = bytes.size();
  while (from < to && static_cast<unsigned char>(bytes[from]) <= 32) ++from;
  while (to > from && static_cast<unsigned char>(bytes[to - 1]) <= 32) --to;
  bytes = bytes.mid(from, to - from);
  if (bytes.isEmpty()) bytes = QByteArrayLiteral("Unknown");
  return bytes.leftJustified(width, ' ');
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

std::vector<DilandauEntry> dilandau_entries(QStringView page) {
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
  for (;;) {
    const std::u16string_view artist = cursor.cut(artist_marker, artist_end);
    const std::u16string_view title = cursor.cut(title_marker, title_end);
    const std::u16string_view file = cursor.cut(file_marker, file_end);
    // The address just taken again: the page is done (two empty addresses are equal).
    if (file == previous) break;
    // Everything after the first " },{"; without one, the first three characters go.
    cursor.drop(next_entry);
    previous = file;
    entries.push_back({artist_text(artist), title_text(title), file_text(file)});
  }
  return entries;
}

QString dilandau_line(const QString& title, const QString& artist) {
  return from_ansi(column(title, 40) + ' ' + column(artist, 20));
}

int mp3skull_block_count(const QByteArray& working) {
  return static_cast<int>(working.count(QByteArrayView("<!-- info mp3 here -->")));
}

std::vector<Mp3SkullEntry> mp3skull_entries(const QByteArray& working) {
  const std::string_view text(working.constData(), static_cast<std::size_t>(working.size()));
  Finder8 name_start(text, "<div style=\"font-size:15px;\"><b>");
  Finder8 name_end(text, "</b>");
  Finder8 link_start(text, "<div style=\"float:left;\"><a href=\"");
  Finder8 link_end(text, "\" rel=");
  Finder8 nothing(text, "");

  auto convert = [](std::string_view field) {
    return from_ansi(QByteArray(field.data(), static_cast<qsizetype>(field.size())));
  };
  FieldText<char, decltype(convert)> name_text(convert), link_text(convert);

  // As many passes as there are blocks, whatever the markers inside them.
  const int blocks = mp3skull_block_count(working);
  std::vector<Mp3SkullEntry> entries;
  entries.reserve(static_cast<std::size_t>(blocks));
  CutCursor<char> cursor(text);
  for (int i = 0; i < blocks; ++i) {
    cursor.drop(name_start);
    // The text before the first "</b>" (an empty start marker drops nothing), then past it.
    const std::string_view name = cursor.cut(nothing, name_end);
    cursor.drop(name_end);
    cursor.drop(link_start);
    const std::string_view link = cursor.cut(nothing, link_end);
    cursor.drop(link_end);
    entries.push_back({name_text(name), link_text(link)});
  }
  return entries;
}
