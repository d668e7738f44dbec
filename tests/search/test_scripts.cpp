// Result pages in any script, declared as UTF-8, reach the result list as themselves: the
// Dilandau columns count characters, the MP3Skull names and addresses keep every
// character, and character references are shown decoded.

#include <gtest/gtest.h>

#include <QStringList>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "support/printers.h"
#include "support/searchwindow.h"
#include "support/windowcommands.h"

namespace {

// Each test serves one page from the loopback server, runs a search through the form, then
// compares the list box lines and `result_urls` with what the page held.
class Scripts : public SearchWindowTest {
 protected:
  // The bytes and the declared charset have to agree, so both are fixed here as UTF-8.
  static LoopbackServer::Reply utf8(const QString& page) {
    return LoopbackServer::html(page.toUtf8(), "text/html; charset=utf-8");
  }
};

// The number of characters a line shows; a surrogate pair is one.
qsizetype characters(const QString& line) { return line.toUcs4().size(); }

// Padding is counted in characters because `leftJustified` counts code units: 40 notes are 80
// units but already fill a 40-wide column. Text wider than `width` gets no padding.
QString padded(const QString& text, qsizetype width) {
  return text + QString(width - characters(text), QLatin1Char(' '));
}

TEST_F(Scripts, DilandauLinesKeepEveryScriptInSixtyOneCharacters) {
  struct Song {
    QString artist, title, file;
    QString title_column, artist_column;  // as shown, unpadded
  };
  const QString note = QStringLiteral(u"\U0001F3B5");
  // Every address differs, since a repeated one would end the page early. In the last row `&lt;`
  // and 41 letters decode to 42 characters, so the cut at 40 leaves `<` and 39 letters.
  const std::vector<Song> songs = {
      {QStringLiteral(u"Кино"), QStringLiteral(u"Группа крови"), QStringLiteral(u"http://s/кино.mp3"),
       QStringLiteral(u"Группа крови"), QStringLiteral(u"Кино")},
      {QStringLiteral(u"Μίκης Θεοδωράκης"), QStringLiteral(u"Ζορμπάς &amp; Σία"), QStringLiteral("http://s/2.mp3"),
       QStringLiteral(u"Ζορμπάς & Σία"), QStringLiteral(u"Μίκης Θεοδωράκης")},
      {QStringLiteral(u"坂本九"), QStringLiteral(u"上を向いて歩こう"), QStringLiteral("http://s/3.mp3?a=1&amp;b=2"),
       QStringLiteral(u"上を向いて歩こう"), QStringLiteral(u"坂本九")},
      // Cut at 40 and 20 characters, however many code units they take.
      {QString(25, QChar(0x4E2D)), note.repeated(45), QStringLiteral("http://s/4.mp3"), note.repeated(40),
       QString(20, QChar(0x4E2D))},
      {QStringLiteral(u"Ж").repeated(21), QStringLiteral("&lt;") + QStringLiteral(u"Д").repeated(41),
       QStringLiteral("http://s/5.mp3"), QStringLiteral("<") + QStringLiteral(u"Д").repeated(39),
       QStringLiteral(u"Ж").repeated(20)},
  };
  QString page = QStringLiteral("<html><script>var playlist = [");
  for (const Song& s : songs)
    page += QStringLiteral("{ artist : \"%1\", title : \"%2\", file : \"%3\" },").arg(s.artist, s.title, s.file);
  // The playlist is read up to `,];`, and without that end the page would give no entries.
  page += QStringLiteral(",];</script></html>");
  // The route is the percent-encoded UTF-8 of the path, so the Cyrillic search word must be sent
  // in that form to reach this page. The slashes are excluded from encoding to keep the path's
  // structure.
  server.route(QStringLiteral(u"/download_music/кино-1.html").toUtf8().toPercentEncoding("/-."), utf8(page));

  search_songs(*form, 0, QStringLiteral(u"кино"));

  QStringList lines, files;
  for (const Song& s : songs) {
    lines.append(padded(s.title_column, 40) + QLatin1Char(' ') + padded(s.artist_column, 20));
    files.append(s.file);
  }
  EXPECT_EQ(form->ListBox->lines(), lines);
  // `size()` would not do here: the line with 40 notes has 80 + 1 + 20 = 101 code units, yet 61
  // characters.
  for (const QString& line : form->ListBox->lines()) EXPECT_EQ(characters(line), 61) << line.toStdString();
  // Addresses as cut: a reference in one stays as it is.
  EXPECT_EQ(form->result_urls, files);
}

TEST_F(Scripts, Mp3SkullNamesAndAddressesKeepEveryScript) {
  const QStringList names = {QStringLiteral(u"Кино — Группа крови"), QStringLiteral(u"Θεοδωράκης &amp; Ζορμπάς"),
                             QStringLiteral(u"坂本九 上を向いて歩こう 🎵")};
  const QStringList links = {QStringLiteral(u"http://s/кино.mp3"), QStringLiteral(u"http://s/ζ.mp3?a&amp;b"),
                             QStringLiteral(u"http://s/上.mp3")};
  QString page = QStringLiteral("<html>");
  // Names and links are paired by index, so both lists need the same length.
  for (qsizetype i = 0; i < names.size(); ++i)
    page += QStringLiteral(
                "<!-- info mp3 here -->\n<div style=\"font-size:15px;\"><b>%1</b></div>\n"
                "<div style=\"float:left;\"><a href=\"%2\" rel=\"nofollow\">Download</a></div>\n")
                .arg(names[i], links[i]);
  server.route("/mp3/Kino.html", utf8(page + QStringLiteral("</html>")));

  search_songs(*form, 1, QStringLiteral("Kino"));

  // Only the second name changes, by its decoded reference; unlike the Dilandau lines, names are
  // neither padded nor cut to columns.
  EXPECT_EQ(form->ListBox->lines(), (QStringList{names[0], QStringLiteral(u"Θεοδωράκης & Ζορμπάς"), names[2]}));
  EXPECT_EQ(form->result_urls, links);
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

}  // namespace
