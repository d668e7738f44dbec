#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/form1.h"
#include "app/mpris.h"
#include "loopback/loopbackserver.h"
#include "platform/jsonlimit.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "search/archivereader.h"
#include "search/archiveurls.h"
#include "search/scrapers.h"
#include "search/textrows.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/searchwindow.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// ---- replies shaped as the archive sends them ----

// An Advanced Search reply over these docs (each a JSON object text).
QByteArray search_reply(const QList<QByteArray>& docs) {
  return R"({"responseHeader":{"status":0,"QTime":12,"params":{"query":"x AND mediatype:audio","qin":"x",)"
         R"("fields":"identifier,title,creator","wt":"json","sort":"downloads desc","rows":"50","start":0}},)"
         R"("response":{"numFound":)" +
         QByteArray::number(docs.size()) + R"(,"start":0,"docs":[)" + docs.join(',') + "]}}";
}

QByteArray doc(const QByteArray& identifier, const QByteArray& title = "An item",
               const QByteArray& creator = R"("The Band")") {
  return R"({"identifier":")" + identifier + R"(","title":")" + title + R"(","creator":)" + creator + "}";
}

// A Metadata reply over these files (each a JSON object text).
QByteArray metadata_reply(const QByteArray& identifier, const QList<QByteArray>& files,
                          const QByteArray& creator = R"("Item Artist")") {
  return R"({"created":1734000000,"d1":"ia800101.us.archive.org","d2":"ia600101.us.archive.org",)"
         R"("dir":"/12/items/)" +
         identifier + R"(","files":[)" + files.join(',') + R"(],"files_count":)" + QByteArray::number(files.size()) +
         R"(,"item_last_updated":1734000000,"item_size":123456,"metadata":{"identifier":")" + identifier +
         R"(","mediatype":"audio","collection":["opensource_audio","community"],"creator":)" + creator +
         R"(,"title":"Live at the Hall"},"server":"ia800101.us.archive.org","uniq":123,)"
         R"("workable_servers":["ia800101.us.archive.org"]})";
}

// A file entry: an original, or a derivative of `original`.
QByteArray file(const QByteArray& name, const QByteArray& format, const QByteArray& original = {},
                const QByteArray& extra = {}) {
  QByteArray out = R"({"name":")" + name + R"(","source":")" + (original.isEmpty() ? "original" : "derivative") +
                   R"(","format":")" + format +
                   R"(","mtime":"1734000000","size":"4194304","md5":"0f0f",)"
                   R"("length":"245.71","height":"0","width":"0")";
  if (!original.isEmpty()) out += R"(,"original":")" + original + '"';
  if (!extra.isEmpty()) out += ',' + extra;
  return out + '}';
}

// The files the archive keeps for one uploaded FLAC track: its derivatives in three audio
// formats, a spectrogram and a waveform.
QList<QByteArray> flac_track(const QByteArray& stem, const QByteArray& track, const QByteArray& title) {
  const QByteArray tags = R"("title":")" + title + R"(","track":")" + track + '"';
  const QByteArray flac = stem + ".flac";
  return {file(flac, "Flac", {}, tags + R"(,"creator":"The Band","album":"Live")"),
          file(stem + "_64kb.mp3", "64Kbps MP3", flac, tags),
          file(stem + ".ogg", "Ogg Vorbis", flac, tags),
          file(stem + ".mp3", "VBR MP3", flac, tags),
          file(stem + ".png", "PNG", flac),
          file(stem + "_spectrogram.png", "Spectrogram", flac)};
}

Reply json(const QByteArray& body, int delay_ms = 0) {
  Reply reply = LoopbackServer::html(body, "application/json");
  reply.delay_ms = delay_ms;
  return reply;
}

Reply status(int code) {
  Reply reply = LoopbackServer::html(R"({"error":"unavailable"})", "application/json");
  reply.status = code;
  return reply;
}

std::vector<ArchiveTrack> tracks_of(const QByteArray& reply, const QString& search_creator = QString()) {
  const auto tracks = archive_tracks(reply, search_creator);
  EXPECT_TRUE(tracks.has_value());
  return tracks.value_or(std::vector<ArchiveTrack>());
}

QStringList names_of(const std::vector<ArchiveTrack>& tracks) {
  QStringList names;
  for (const ArchiveTrack& t : tracks) names.append(t.file);
  return names;
}

// The decoded pairs of an address's query, in order (a key may come more than once).
QList<QPair<QString, QString>> query_items(const QString& address) {
  QList<QPair<QString, QString>> items;
  for (const QString& pair : QUrl(address).query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    items.append(
        {QUrl::fromPercentEncoding(pair.left(eq).toLatin1()), QUrl::fromPercentEncoding(pair.mid(eq + 1).toLatin1())});
  }
  return items;
}

QString q_of(const QString& address) {
  for (const auto& [key, value] : query_items(address))
    if (key == u"q") return value;
  return {};
}

// ---- addresses ----

TEST(ArchiveAddresses, BaseAddressIsNormalised) {
  // A setting, and the base address it gives ("" where it gives none).
  const TextRow cases[] = {
      {"https://archive.org", "https://archive.org"},
      {"https://archive.org/", "https://archive.org"},
      {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/mirror/ia/", "http://127.0.0.1:8080/mirror/ia"},
      {"https://user:pw@archive.org/?q=1#top", "https://archive.org"},
      {"archive.org", ""},
      {"ftp://archive.org", ""},
      {"file:///etc", ""},
      {"", ""},
  };
  expect_rows(archive_base, cases);
}

// The base address comes from NARLO_ARCHIVE_URL where set and not empty, else the
// compiled default, the archive itself over https.
TEST(ArchiveAddresses, SettingFromTheEnvironmentOrTheDefault) {
  const QByteArray before = qgetenv("NARLO_ARCHIVE_URL");
  const bool was_set = qEnvironmentVariableIsSet("NARLO_ARCHIVE_URL");
  qputenv("NARLO_ARCHIVE_URL", "http://127.0.0.1:8080/ia/");
  EXPECT_EQ(Settings::fromEnvironment().archive_url, QStringLiteral("http://127.0.0.1:8080/ia/"));
  for (const bool set_empty : {true, false}) {
    if (set_empty)
      qputenv("NARLO_ARCHIVE_URL", "");
    else
      qunsetenv("NARLO_ARCHIVE_URL");
    const QString fallback = Settings::fromEnvironment().archive_url;
    EXPECT_TRUE(archive_base(fallback).startsWith(QStringLiteral("https://"))) << fallback.toStdString();
  }
  if (was_set)
    qputenv("NARLO_ARCHIVE_URL", before);
  else
    qunsetenv("NARLO_ARCHIVE_URL");
}

TEST(ArchiveAddresses, SearchAsksForAudioItemsAsJsonMostDownloadedFirst) {
  const QString address = archive_search_url(QStringLiteral("http://127.0.0.1:9/ia"), QStringLiteral("grateful dead"));
  EXPECT_EQ(QUrl(address).path(), QStringLiteral("/ia/advancedsearch.php"));
  const QList<QPair<QString, QString>> expected{
      {QStringLiteral("q"), QStringLiteral("(grateful dead) AND mediatype:(audio)")},
      {QStringLiteral("fl[]"), QStringLiteral("identifier")},
      {QStringLiteral("fl[]"), QStringLiteral("title")},
      {QStringLiteral("fl[]"), QStringLiteral("creator")},
      {QStringLiteral("sort[]"), QStringLiteral("downloads desc")},
      {QStringLiteral("rows"), QStringLiteral("50")},
      {QStringLiteral("page"), QStringLiteral("1")},
      {QStringLiteral("output"), QStringLiteral("json")},
  };
  EXPECT_EQ(query_items(address), expected);
}

// The query is only ever words to look for: it cannot add parameters to the address, nor
// operators, fields or ranges to the search.
TEST(ArchiveAddresses, QueryStaysWordsToLookFor) {
  // What is typed, and the words asked for.
  const TextRow cases[] = {
      {"Beyonc\u00e9 live", "Beyonc\u00e9 live"},
      {"AC/DC", "AC\\/DC"},
      {"C++ & co", "C\\+\\+ \\& co"},
      {"a) OR title:(b", "a\\) \\OR title\\:\\(b"},
      {"rock AND roll NOT jazz", "rock \\AND roll \\NOT jazz"},
      {"and or not", "and or not"},
      {"\"quoted\" *wild? ~fuzzy^2 [a TO z] {x} !no -minus || \\",
       "\\\"quoted\\\" \\*wild\\? \\~fuzzy\\^2 \\[a \\TO z\\] "
       "\\{x\\} \\!no \\-minus \\|\\| \\\\"},
      {"   ", "\"\""},
  };
  expect_rows(archive_query_words, cases);

  // Characters that mean something in an address arrive as part of the query.
  const QString typed = QStringLiteral("a&rows=1000&output=xml#frag+b%20c");
  const QString address = archive_search_url(QStringLiteral("http://127.0.0.1:9"), typed);
  EXPECT_FALSE(address.contains(QLatin1Char('#')));
  EXPECT_FALSE(address.contains(QLatin1Char('+')));
  const auto items = query_items(address);
  EXPECT_EQ(items.size(), 8);
  EXPECT_EQ(q_of(address),
            QStringLiteral("(") + archive_query_words(typed) + QStringLiteral(") AND mediatype:(audio)"));
}

// An identifier of the archive's form, and only one, goes into the item and download
// addresses; the check covers the whole text, a final line break included.
TEST(ArchiveAddresses, IdentifiersOfTheArchivesFormOnly) {
  const struct {
    QString identifier;
    bool ok;
  } cases[] = {
      {QStringLiteral("gd1977-05-08.sbd.hicks.4982.sbeok.shnf"), true},
      {QStringLiteral("78_night-and-day_fred-astaire"), true},
      {QStringLiteral("A"), true},
      {QStringLiteral("x_-.y"), true},
      {QString(100, QLatin1Char('a')), true},
      {QString(101, QLatin1Char('a')), false},
      {QStringLiteral(""), false},
      {QStringLiteral(".."), false},
      {QStringLiteral("../etc"), false},
      {QStringLiteral("a/b"), false},
      {QStringLiteral("a\\b"), false},
      {QStringLiteral(".hidden"), false},
      {QStringLiteral("-x"), false},
      {QStringLiteral("a b"), false},
      {QStringLiteral("a\nb"), false},
      {QStringLiteral("n\n"), false},
      {QStringLiteral("n\r\n"), false},
      {QStringLiteral("n\r"), false},
      {QStringLiteral("\nn"), false},
      {QStringLiteral("n\u2028"), false},
      {QStringLiteral("n") + QChar(0), false},
      {QStringLiteral("a%2Fb"), false},
      {QStringLiteral("a?b"), false},
      {QStringLiteral("a#b"), false},
      {QStringLiteral("caf\u00e9"), false},
      {QStringLiteral("@evil.example"), false},
  };
  const QString base = QStringLiteral("http://h/ia");
  for (const auto& c : cases) {
    SCOPED_TRACE(QUrl::toPercentEncoding(c.identifier).toStdString());
    EXPECT_EQ(archive_identifier_ok(c.identifier), c.ok);
    const QString item = archive_metadata_url(base, c.identifier);
    const QString song = archive_download_url(base, c.identifier, QStringLiteral("a.mp3"));
    if (c.ok) {
      EXPECT_EQ(item, QStringLiteral("http://h/ia/metadata/") + c.identifier);
      EXPECT_EQ(song, QStringLiteral("http://h/ia/download/") + c.identifier + QStringLiteral("/a.mp3"));
    } else {
      EXPECT_EQ(item, QString());
      EXPECT_EQ(song, QString());
    }
  }
}

TEST(ArchiveAddresses, FileNamesAreEncodedSegmentBySegment) {
  const QString base = QStringLiteral("https://archive.org");
  const struct {
    const char* name;
    const char* address;  // empty: refused
  } cases[] = {
      {"01 Song.mp3", "https://archive.org/download/id/01%20Song.mp3"},
      {"disc 1/02 #2?.mp3", "https://archive.org/download/id/disc%201/02%20%232%3F.mp3"},
      {"Caf\u00e9 & Co+.ogg", "https://archive.org/download/id/Caf%C3%A9%20%26%20Co%2B.ogg"},
      {"%2e%2e.mp3", "https://archive.org/download/id/%252e%252e.mp3"},
      {"a\\b.mp3", "https://archive.org/download/id/a%5Cb.mp3"},
      {"http://evil.example/x.mp3", ""},
      {"../other/x.mp3", ""},
      {"a/../../x.mp3", ""},
      {"./x.mp3", ""},
      {"/x.mp3", ""},
      {"a//x.mp3", ""},
      {"x.mp3/", ""},
      {"line\nbreak.mp3", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const QString address = archive_download_url(base, QStringLiteral("id"), QString::fromUtf8(c.name));
    EXPECT_EQ(address, QString::fromUtf8(c.address)) << c.name;
    if (!address.isEmpty()) {
      const QUrl url(address);
      EXPECT_EQ(url.host(), QStringLiteral("archive.org")) << c.name;
      EXPECT_TRUE(url.path().startsWith(QStringLiteral("/download/id/"))) << c.name;
    }
  }
  EXPECT_TRUE(archive_download_url(base, QStringLiteral("id"), QString(1025, QLatin1Char('a'))).isEmpty());
}

TEST(ArchiveAddresses, TheItemOfADownloadAddress) {
  const QString base = QStringLiteral("https://archive.org");
  // An address, and the item whose track it is ("" where it is no track of an item).
  const TextRow cases[] = {
      {"https://archive.org/download/gd1977-05-08/01%20Song.mp3", "gd1977-05-08"},
      {"https://archive.org/download/id/disc%201/02.mp3", "id"},
      {"https://archive.org/download/id/", ""},
      {"https://archive.org/download/id", ""},
      {"https://archive.org/download//x.mp3", ""},
      {"https://archive.org/download/../x.mp3", ""},
      {"https://archive.org/download/a%0A/x.mp3", ""},
      {"https://archive.org.evil.example/download/id/x.mp3", ""},
      {"http://archive.org/download/id/x.mp3", ""},
      {"https://archive.org/details/id/x.mp3", ""},
      {"", ""},
  };
  expect_rows([&base](const QString& address) { return archive_identifier_of(base, address); }, cases);
  EXPECT_TRUE(archive_identifier_of(QString(), QStringLiteral("/download/id/x.mp3")).isEmpty());
}

// ---- the search reply ----

TEST(ArchiveReader, SearchItemsInTheRepliesOrder) {
  const auto items = archive_search_items(search_reply({
      doc("first", "First Show", R"("Band A")"),
      doc("second", "Second", R"(["Band B","Guest C"])"),
      R"({"identifier":"third"})",
  }));
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].identifier, QStringLiteral("first"));
  EXPECT_EQ((*items)[0].title, QStringLiteral("First Show"));
  EXPECT_EQ((*items)[0].creator, QStringLiteral("Band A"));
  EXPECT_EQ((*items)[1].creator, QStringLiteral("Band B, Guest C"));
  EXPECT_EQ((*items)[2].identifier, QStringLiteral("third"));
  EXPECT_TRUE((*items)[2].creator.isEmpty());
}

TEST(ArchiveReader, WrongOrHostileSearchDocsAreSkipped) {
  const auto items = archive_search_items(search_reply({
      R"({"identifier":42})",
      R"({"title":"no identifier"})",
      R"("just a string")",
      R"({"identifier":"../../etc/passwd"})",
      R"({"identifier":"a/b"})",
      R"({"identifier":"ok\u0000x"})",
      R"({"identifier":"good\n"})",
      R"({"identifier":"good","title":{"nested":true}})",
      R"({"identifier":"good","creator":7})",
      doc("good"),
      doc("good"),
      R"({"identifier":["list"]})",
      doc("also-good"),
  }));
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].identifier, QStringLiteral("good"));
  EXPECT_EQ((*items)[1].identifier, QStringLiteral("also-good"));
}

TEST(ArchiveReader, UnreadableSearchRepliesGiveNothing) {
  for (const QByteArray& reply : QList<QByteArray>{
           "",
           "<html>Service unavailable</html>",
           R"({"response":{"docs":[)",
           R"([{"identifier":"x"}])",
           R"({"responseHeader":{"status":400},"error":"bad query"})",
           R"({"response":"none"})",
           R"({"response":{"numFound":"1","docs":{"identifier":"x"}}})",
       })
    EXPECT_FALSE(archive_search_items(reply).has_value()) << reply.toStdString();
  // An empty list is a reply, with nothing in it.
  const auto none = archive_search_items(search_reply({}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// ---- the item reply ----

TEST(ArchiveReader, EveryTrackOnceInItsBestFormatInTrackOrder) {
  const auto tracks = tracks_of(metadata_reply(
      "show", flac_track("03 Third", "3/12", "Third Song") + flac_track("01 First", "01", "First Song") +
                  QList<QByteArray>{file("show_meta.xml", "Metadata"), file("show_files.xml", "Metadata"),
                                    file("__ia_thumb.jpg", "Item Tile")} +
                  flac_track("02 Second", "2", "Second Song")));
  EXPECT_EQ(names_of(tracks), (QStringList{QStringLiteral("01 First.mp3"), QStringLiteral("02 Second.mp3"),
                                           QStringLiteral("03 Third.mp3")}));
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].title, QStringLiteral("First Song"));
  EXPECT_EQ(tracks[0].artist, QStringLiteral("The Band"));
  EXPECT_EQ(tracks[0].format, QStringLiteral("VBR MP3"));
}

// Where the list has no VBR MP3, the next best of the track's formats plays; formats the
// player need not stream are no tracks.
TEST(ArchiveReader, FormatsByPreference) {
  const QStringList order{QStringLiteral("VBR MP3"),     QStringLiteral("320Kbps MP3"), QStringLiteral("256Kbps MP3"),
                          QStringLiteral("128Kbps MP3"), QStringLiteral("64Kbps MP3"),  QStringLiteral("Ogg Vorbis"),
                          QStringLiteral("Flac"),        QStringLiteral("24bit Flac"),  QStringLiteral("WAVE")};
  for (qsizetype i = 1; i < order.size(); ++i)
    EXPECT_LT(archive_format_rank(order[i - 1]), archive_format_rank(order[i])) << order[i].toStdString();
  for (const char* other : {"PNG", "Metadata", "Spectrogram", "Columbia Peaks", "Text", "Kbps MP3", ""})
    EXPECT_EQ(archive_format_rank(QString::fromUtf8(other)), -1) << other;

  // The same track as two originals (same name, other extension) and derivatives of each.
  const auto tracks = tracks_of(metadata_reply(
      "x", {file("song.wav", "WAVE"), file("song.flac", "Flac"), file("song.ogg", "Ogg Vorbis", "song.flac"),
            file("song_128kb.mp3", "128Kbps MP3", "song.wav"), file("song.png", "PNG", "song.flac"),
            file("other.flac", "Flac"), file("other.ogg", "Ogg Vorbis", "other.flac")}));
  EXPECT_EQ(names_of(tracks), (QStringList{QStringLiteral("song_128kb.mp3"), QStringLiteral("other.ogg")}));
}

TEST(ArchiveReader, TitleAndArtistFallBackInTurn) {
  const auto tracks =
      tracks_of(metadata_reply("x",
                               {// Own title and creator.
                                file("a.mp3", "VBR MP3", {}, R"("title":"Own","creator":"Own Artist")"),
                                // The derivative has none: its original's.
                                file("b.flac", "Flac", {}, R"("title":"From Original","creator":"Original Artist")"),
                                file("b.mp3", "VBR MP3", "b.flac"),
                                // No title anywhere: the name without folder and extension; the item's creator.
                                file("disc 2/c.d.ogg", "Ogg Vorbis"),
                                // Blank fields count as none.
                                file("d.mp3", "VBR MP3", {}, R"("title":"  ","creator":"")")},
                               R"(["Item A","Item B"])"));
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(tracks[0].title, QStringLiteral("Own"));
  EXPECT_EQ(tracks[0].artist, QStringLiteral("Own Artist"));
  EXPECT_EQ(tracks[1].title, QStringLiteral("From Original"));
  EXPECT_EQ(tracks[1].artist, QStringLiteral("Original Artist"));
  EXPECT_EQ(tracks[1].file, QStringLiteral("b.mp3"));
  EXPECT_EQ(tracks[2].title, QStringLiteral("c.d"));
  EXPECT_EQ(tracks[2].artist, QStringLiteral("Item A, Item B"));
  EXPECT_EQ(tracks[2].file, QStringLiteral("disc 2/c.d.ogg"));
  EXPECT_EQ(tracks[3].title, QStringLiteral("d"));

  // Without an item creator, the search's.
  const auto bare = tracks_of(R"({"files":[{"name":"e.mp3","source":"original","format":"VBR MP3"}]})",
                              QStringLiteral("Search Creator"));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].artist, QStringLiteral("Search Creator"));
}

TEST(ArchiveReader, ItemsWithoutAudioOrFilesListNothing) {
  for (const QByteArray& reply : QList<QByteArray>{
           metadata_reply("texts", {file("book.pdf", "Text PDF"), file("book_djvu.txt", "DjVuTXT", "book.pdf")}),
           "{}",  // an identifier the archive does not know
           R"({"is_dark":true,"metadata":{"identifier":"gone"}})",
           R"({"files":"none"})",
           metadata_reply("private", {file("p.mp3", "VBR MP3", {}, R"("private":"true")"),
                                      file("p.flac", "Flac", {}, R"("private":true)")}),
       }) {
    const auto tracks = archive_tracks(reply);
    ASSERT_TRUE(tracks.has_value()) << reply.toStdString();
    EXPECT_TRUE(tracks->empty()) << reply.toStdString();
  }
  for (const QByteArray& reply : QList<QByteArray>{"", "not json", R"([{"name":"a.mp3"}])", R"({"files":[)"})
    EXPECT_FALSE(archive_tracks(reply).has_value()) << reply.toStdString();
}

TEST(ArchiveReader, WrongTypesSkipTheEntryOnly) {
  const auto tracks = tracks_of(
      metadata_reply("x",
                     {R"({"name":7,"source":"original","format":"VBR MP3"})",
                      R"({"name":"n.mp3","source":"original","format":["VBR MP3"]})",
                      R"({"name":"s.mp3","source":1,"format":"VBR MP3"})",
                      R"({"name":"o.mp3","source":"derivative","format":"VBR MP3","original":{"x":1}})",
                      R"({"name":"t.mp3","source":"original","format":"VBR MP3","title":3.5})",
                      R"({"name":"","source":"original","format":"VBR MP3"})", R"(null)", R"("a.mp3")",
                      // Numbers where the archive sends strings, and strings where it sends numbers.
                      R"({"name":"good.mp3","source":"original","format":"VBR MP3","track":2,"length":245.7,"size":1})",
                      R"({"name":"first.mp3","source":"original","format":"VBR MP3","track":"1","mtime":"x"})",
                      R"({"name":"odd.mp3","source":"original","format":"VBR MP3","track":{"n":1}})"},
                     "12"));
  EXPECT_EQ(names_of(tracks),
            (QStringList{QStringLiteral("first.mp3"), QStringLiteral("good.mp3"), QStringLiteral("odd.mp3")}));
  // An item creator of the wrong type is none.
  EXPECT_EQ(tracks[0].artist, QString());
}

TEST(ArchiveReader, DerivativeLoopsAndDanglingOriginalsEnd) {
  const auto tracks = tracks_of(metadata_reply(
      "x", {file("a.mp3", "VBR MP3", "b.ogg"), file("b.ogg", "Ogg Vorbis", "a.mp3"),
            file("c.ogg", "Ogg Vorbis", "missing.flac"), file("missing.mp3", "128Kbps MP3", "missing.flac")}));
  // a and b point at each other: the walk stops, and they still list. c and missing.mp3
  // share the original that is not in the list: one track.
  EXPECT_EQ(tracks.size(), 3u) << names_of(tracks).join('|').toStdString();
  EXPECT_TRUE(names_of(tracks).contains(QStringLiteral("missing.mp3")));
}

TEST(ArchiveReader, BytesThatAreNoUtf8StillRead) {
  const QByteArray reply = metadata_reply("x", {file("caf\xFF.mp3", "VBR MP3", {}, "\"title\":\"Caf\xC3\xA9\"")});
  const auto tracks = tracks_of(reply);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].title, QStringLiteral("Caf\u00e9"));
  EXPECT_EQ(tracks[0].file, QStringLiteral("caf\uFFFD.mp3"));
  EXPECT_EQ(tracks_of("\xEF\xBB\xBF" + reply).size(), 1u);
}

// ---- what one reply may hold ----

// A reply naming thousands of items gives the rows the search asked for, the first of
// them that are items at all.
TEST(ArchiveReader, SearchGivesTheRowsAskedFor) {
  const struct {
    const char* what;
    int docs;
    bool every_other_hostile;
    const char* last;  // the 50th item
  } cases[] = {
      {"3000 items", 3000, false, "item-49"},
      {"3000 docs, every other one no item", 3000, true, "item-98"},
      {"51 items", 51, false, "item-49"},
      {"50 items", 50, false, "item-49"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QList<QByteArray> docs;
    for (int i = 0; i < c.docs; ++i)
      docs.append(c.every_other_hostile && i % 2 == 1 ? R"({"identifier":"../)" + QByteArray::number(i) + R"("})"
                                                      : doc("item-" + QByteArray::number(i)));
    const auto items = archive_search_items(search_reply(docs));
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 50u);
    EXPECT_EQ(items->front().identifier, QStringLiteral("item-0"));
    EXPECT_EQ(items->back().identifier, QString::fromLatin1(c.last));
  }
}

// An item of thousands of tracks lists its first 500 in track order, wherever they stand
// in the file list.
TEST(ArchiveReader, AnItemListsItsFirstFiveHundredTracks) {
  QList<QByteArray> files;
  for (int t = 2000; t >= 1; --t)
    files.append(
        file("t" + QByteArray::number(t) + ".mp3", "VBR MP3", {}, R"("track":")" + QByteArray::number(t) + '"'));
  const auto tracks = tracks_of(metadata_reply("many", files));
  ASSERT_EQ(tracks.size(), 500u);
  EXPECT_EQ(tracks.front().file, QStringLiteral("t1.mp3"));
  EXPECT_EQ(tracks[249].file, QStringLiteral("t250.mp3"));
  EXPECT_EQ(tracks.back().file, QStringLiteral("t500.mp3"));
}

// Only the first 5,000 entries of an item's file list are looked at, whatever comes after.
TEST(ArchiveReader, AnItemsFileListIsReadToItsFiveThousandthEntry) {
  const struct {
    int pictures;  // entries before the ten audio files
    std::size_t listed;
  } cases[] = {{4990, 10}, {4995, 5}, {5000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pictures);
    QList<QByteArray> files;
    for (int i = 0; i < c.pictures; ++i)
      files.append(R"({"name":"p)" + QByteArray::number(i) + R"(.png","format":"PNG"})");
    for (int i = 1; i <= 10; ++i) files.append(file("a" + QByteArray::number(i) + ".mp3", "VBR MP3"));
    const auto tracks = tracks_of(metadata_reply("scans", files));
    ASSERT_EQ(tracks.size(), c.listed);
    if (c.listed > 0) {
      EXPECT_EQ(tracks.front().file, QStringLiteral("a1.mp3"));
    }
  }
}

// The values of a JSON text are counted from its structure alone: what stands inside a
// string, escaped quotes included, is no structure.
TEST(ArchiveJsonValues, CountedFromTheStructureOutsideStrings) {
  const struct {
    const char* json;
    qsizetype values;  // within this many, and not within one fewer
  } cases[] = {
      {"1", 1},
      {"[1,2]", 3},
      {"[{},{},{}]", 7},
      {R"({"a":1,"b":[1,2]})", 7},
      {R"({"a:b,c[{":1})", 3},
      {R"(["\",[{",1])", 3},
      {R"(["\\",1])", 3},
      {R"(["\\\",[",1])", 3},
      {R"(["unterminated,[{:)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_TRUE(json_values_within(QByteArray(c.json), c.values));
    EXPECT_FALSE(json_values_within(QByteArray(c.json), c.values - 1));
  }
}

QByteArray padded(const QByteArray& json, qsizetype size) { return json + QByteArray(size - json.size(), ' '); }

// An item reply of about `size` bytes of empty objects: cheap to send, costly to read.
QByteArray empty_objects(qsizetype size) {
  return R"({"files":[{})" + QByteArray(",{}").repeated((size - 14) / 3) + "]}";
}

// {"files":[1,1,...]} with n ones: the root, "{", ":", "[" and n - 1 commas.
QByteArray ones(qsizetype n) {
  QByteArray list = "1";
  list += QByteArray(",1").repeated(n - 1);
  return R"({"files":[)" + list + "]}";
}

// Each reply is read whole on the window's thread: a reply past its size in bytes or in
// values is refused unread, one at the limits is read.
TEST(ArchiveReader, RepliesPastTheirLimitsAreRefused) {
  const QByteArray search = search_reply({doc("one")});
  const QByteArray item = metadata_reply("x", {file("a.mp3", "VBR MP3")});
  const struct {
    const char* what;
    bool search;  // a search reply, else an item's
    QByteArray reply;
    bool read;
  } cases[] = {
      {"search reply of 1 MiB", true, padded(search, 1024 * 1024), true},
      {"search reply a byte past 1 MiB", true, padded(search, 1024 * 1024 + 1), false},
      {"item reply of 2 MiB", false, padded(item, 2 * 1024 * 1024), true},
      {"item reply a byte past 2 MiB", false, padded(item, 2 * 1024 * 1024 + 1), false},
      {"item reply of 120,000 values", false, ones(119997), true},
      {"item reply of 120,001 values", false, ones(119998), false},
      // The root, "{", ":", "{", ":", "[", then 119,996 ones with 119,995 commas between them.
      {"search reply of 120,001 values", true, R"({"response":{"docs":[)" + QByteArray("1,").repeated(119995) + "1]}}",
       false},
      {"2 MiB of empty objects", false, empty_objects(2 * 1024 * 1024), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool read = c.search ? archive_search_items(c.reply).has_value() : archive_tracks(c.reply).has_value();
    EXPECT_EQ(read, c.read);
  }
}

// The limits leave room for what a real item carries: 500 tracks, each an uploaded FLAC
// with four audio derivatives, a spectrogram and a waveform, every file with the fields the
// archive gives it.
TEST(ArchiveReader, ARealItemOfFiveHundredTracksIsRead) {
  QList<QByteArray> files;
  const QByteArray sums = R"("crc32":"0a1b2c3d","sha1":"0123456789abcdef0123456789abcdef01234567",)"
                          R"("btih":"","bitrate":"192","album":"Live at the Hall 1977-05-08")";
  for (int t = 1; t <= 500; ++t) {
    const QByteArray number = QByteArray::number(t);
    for (QByteArray f : flac_track("disc 1/" + number + " A song of a fair length", number, "Song " + number))
      files.append(f.chopped(1) + ',' + sums + '}');
  }
  files.append(file("show_files.xml", "Metadata"));
  const QByteArray reply = metadata_reply("show", files);
  ASSERT_TRUE(json_values_within(reply, 120000));
  EXPECT_GT(reply.size(), 1024 * 1024);
  const auto tracks = tracks_of(reply);
  ASSERT_EQ(tracks.size(), 500u);
  EXPECT_EQ(tracks.back().title, QStringLiteral("Song 500"));
  EXPECT_EQ(tracks.back().format, QStringLiteral("VBR MP3"));
}

TEST(ArchiveLine, ThePlainLineHasTheColumnsOfTheOtherSearches) {
  const QString line = plain_line(QStringLiteral("Rock &amp; Roll\tLive\n"), QStringLiteral("  The Band"));
  EXPECT_EQ(line.size(), 61);
  EXPECT_EQ(line, QStringLiteral("Rock &amp; Roll Live").leftJustified(40) + QLatin1Char(' ') +
                      QStringLiteral("The Band").leftJustified(20));
  EXPECT_EQ(
      plain_line(QString(), QStringLiteral("\u2028")),
      QStringLiteral("Unknown").leftJustified(40) + QLatin1Char(' ') + QStringLiteral("Unknown").leftJustified(20));
  // Long fields are cut to their columns, a surrogate pair counted once and never split.
  const QString clef = QStringLiteral("\U0001D11E");
  const QString long_title = QString(39, QLatin1Char('a')) + clef + QStringLiteral("tail");
  EXPECT_EQ(plain_line(long_title, QString(30, QLatin1Char('b'))),
            QString(39, QLatin1Char('a')) + clef + QLatin1Char(' ') + QString(20, QLatin1Char('b')));
}

// ---- the window against a loopback archive ----

// The line of a track whose title and artist are short plain text: both padded to their
// columns.
QString line(QStringView title, QStringView artist) {
  return title.toString().leftJustified(40) + QLatin1Char(' ') + artist.toString().leftJustified(20);
}

class ArchiveSearchTest : public SearchWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.entered());
    Settings s = sites_at(server.host());
    // The base with a trailing slash, as a user may well write it.
    s.archive_url = server.base() + QStringLiteral("/");
    form = window(s);
    form->http->setInactivityTimeout(2000);
    form->show();
  }
  // Serves a search whose query decodes to anything, answering with these docs.
  void serve_search(const QList<QByteArray>& docs, int delay_ms = 0) {
    search_reply_ = json(search_reply(docs), delay_ms);
    server.setFallback([this](const LoopbackServer::Request& r) {
      if (r.target.startsWith("/advancedsearch.php?")) return search_reply_;
      return status(404);
    });
  }
  void serve_item(const QByteArray& identifier, const QList<QByteArray>& files, int delay_ms = 0) {
    server.route("/metadata/" + identifier, json(metadata_reply(identifier, files), delay_ms));
  }

  QString download(const QByteArray& identifier, const QString& name) const {
    return archive_download_url(server.base(), QString::fromLatin1(identifier), name);
  }

  QStringList metadata_requests() const {
    QStringList list;
    for (const auto& r : server.requests())
      if (r.target.startsWith("/metadata/")) list.append(QString::fromUtf8(r.target));
    return list;
  }

  Reply search_reply_;
};

TEST_F(ArchiveSearchTest, TheFourthChoiceAfterTheThreeOthers) {
  ASSERT_EQ(form->combo->count(), 4);
  EXPECT_EQ(form->combo->itemText(0), QStringLiteral("Dilandau"));
  EXPECT_EQ(form->combo->itemText(1), QStringLiteral("MP3Skull"));
  EXPECT_EQ(form->combo->itemText(2), QStringLiteral("All"));
  EXPECT_EQ(form->combo->itemText(3), QStringLiteral("Internet Archive"));
  EXPECT_EQ(form->combo->currentIndex(), 2);
}

// Items are read at once but listed in the search's order, however their replies arrive.
TEST_F(ArchiveSearchTest, ListsTracksOfSeveralItemsInOrder) {
  serve_search({doc("slow-show"), doc("texts-only"), doc("fast-show")});
  serve_item("slow-show", flac_track("02 Two", "2", "Two") + flac_track("01 One", "1", "One"), 150);
  serve_item("texts-only", {file("book.pdf", "Text PDF")});
  serve_item("fast-show", flac_track("a", "1", "Alpha"));
  search_songs(*form, 3, QStringLiteral("live show"));

  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(form->ListBox->lines(),
            (QStringList{line(u"One", u"The Band"), line(u"Two", u"The Band"), line(u"Alpha", u"The Band")}));
  form->ListBox->selectIndex(2);
  const PlayedMedia played = form->playedEntry(*form->ListBox, form->result_urls);
  EXPECT_EQ(played.title, QStringLiteral("Alpha"));
  EXPECT_EQ(played.artist, QStringLiteral("The Band"));
  EXPECT_EQ(form->result_urls, (QStringList{download("slow-show", QStringLiteral("01 One.mp3")),
                                            download("slow-show", QStringLiteral("02 Two.mp3")),
                                            download("fast-show", QStringLiteral("a.mp3"))}));
  EXPECT_EQ(metadata_requests(),
            (QStringList{QStringLiteral("/metadata/slow-show"), QStringLiteral("/metadata/texts-only"),
                         QStringLiteral("/metadata/fast-show")}));
  // The query reached the search as typed, as words among audio items.
  EXPECT_EQ(q_of(server.url(QString::fromUtf8(server.requests().first().target))),
            QStringLiteral("(live show) AND mediatype:(audio)"));
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
  expect_idle(*form);
}

// One item whose reply fails or cannot be read is skipped; the items after it still list,
// quietly.
TEST_F(ArchiveSearchTest, AFailedItemIsSkippedAndTheOthersList) {
  serve_search({doc("before"), doc("broken"), doc("garbled"), doc("too-large"), doc("too-many"), doc("after")});
  serve_item("before", flac_track("b", "1", "Before"));
  server.route("/metadata/broken", status(500));
  server.route("/metadata/garbled", json(R"({"files":[{"name":"x.mp3")"));
  server.route("/metadata/too-large", json(padded(metadata_reply("too-large", {file("l.mp3", "VBR MP3")}), 5 << 20)));
  server.route("/metadata/too-many", json(empty_objects(2 << 20)));
  serve_item("after", flac_track("a", "1", "After"));
  search_songs(*form, 3, QStringLiteral("q"));

  EXPECT_EQ(form->ListBox->lines(), (QStringList{line(u"Before", u"The Band"), line(u"After", u"The Band")}));
  EXPECT_EQ(form->result_urls,
            (QStringList{download("before", QStringLiteral("b.mp3")), download("after", QStringLiteral("a.mp3"))}));
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  expect_idle(*form);
}

// Hostile identifiers are never asked for; hostile file names never become addresses;
// the names that are fine play from their own encoded address.
TEST_F(ArchiveSearchTest, HostileIdentifiersAndNamesStayOnTheArchive) {
  serve_search({R"({"identifier":"../../admin"})", R"({"identifier":"evil.example/x"})", doc("ok")});
  serve_item("ok", {file("../../../etc/passwd.mp3", "VBR MP3"), file("http://evil.example/x.mp3", "VBR MP3"),
                    file("dir/../x.mp3", "VBR MP3"), file("Caf\u00e9 #1?.mp3", "VBR MP3", {}, R"("title":"Cafe")")});
  search_songs(*form, 3, QStringLiteral("q"));

  EXPECT_EQ(metadata_requests(), QStringList{QStringLiteral("/metadata/ok")});
  ASSERT_EQ(form->result_urls.size(), 1);
  EXPECT_EQ(form->result_urls.first(), server.url(QStringLiteral("/download/ok/Caf%C3%A9%20%231%3F.mp3")));
  EXPECT_EQ(form->ListBox->lines(), QStringList{line(u"Cafe", u"Item Artist")});
  expect_idle(*form);
}

TEST_F(ArchiveSearchTest, NothingFoundOnInternetArchive) {
  // No items, or items without a single audio track.
  for (const QList<QByteArray>& docs : {QList<QByteArray>{}, QList<QByteArray>{doc("texts-only")}}) {
    dialogs->notices.clear();
    form->ListBox->addLine(QStringLiteral("earlier"));
    form->result_urls.append(QStringLiteral("http://h/earlier.mp3"));
    serve_search(docs);
    serve_item("texts-only", {file("book.pdf", "Text PDF")});
    search_songs(*form, 3, QStringLiteral("nothing"));
    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Nothing found on Internet Archive")});
    EXPECT_EQ(form->ListBox->count(), 0);
    EXPECT_TRUE(form->result_urls.isEmpty());
    EXPECT_TRUE(form->scroll1->notice().isEmpty());
    expect_idle(*form);
  }
}

// The search failing, or its reply unreadable, is the search failing: no box, nothing
// listed, the status line says why. So is every item's reply failing: no reply said that
// nothing was there.
struct FailingSearch {
  const char* name;
  Reply search;     // the search's reply
  bool items_fail;  // each item's reply is a 502 (else a 404)
};

TEST_F(ArchiveSearchTest, FailuresEndTheSearchLikeTheOtherSearches) {
  const FailingSearch cases[] = {
      {"search 503", status(503), false},
      {"search not JSON", LoopbackServer::html("<html>Down for maintenance</html>"), false},
      {"search of another shape", json(R"({"responseHeader":{"status":400},"error":"org.apache.lucene"})"), false},
      {"search past its limit", json(padded(search_reply({doc("a")}), (1 << 20) + 1)), false},
      {"every item fails", json(search_reply({doc("a"), doc("b")})), true},
  };
  for (const auto& c : cases) {
    form->ListBox->addLine(QStringLiteral("earlier"));
    form->result_urls.append(QStringLiteral("http://h/earlier.mp3"));
    form->scroll1->setNotice(QString());
    server.setFallback([&c](const LoopbackServer::Request& r) {
      if (r.target.startsWith("/advancedsearch.php?")) return c.search;
      return status(c.items_fail ? 502 : 404);
    });
    search_songs(*form, 3, QStringLiteral("q"));
    EXPECT_TRUE(dialogs->notices.isEmpty()) << c.name;
    EXPECT_EQ(form->ListBox->count(), 0) << c.name;
    EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Search on Internet Archive failed")))
        << c.name << ": " << form->scroll1->notice().toStdString();
    expect_idle(*form);
  }

  // A base address that is none fails the same way, asking nobody.
  Settings s = sites_at(server.host());
  s.archive_url = QStringLiteral("archive.org");
  form = window(s);
  server.clearRequests();
  search_songs(*form, 3, QStringLiteral("q"));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Search on Internet Archive failed")));
}

// Item replies that arrived while an earlier one was awaited are read one at a time, the
// window handling its events between them.
TEST_F(ArchiveSearchTest, TheWindowRunsBetweenRepliesThatArrivedTogether) {
  serve_search({doc("late"), doc("early-1"), doc("early-2")});
  serve_item("late", flac_track("l", "1", "Late"), 100);
  serve_item("early-1", flac_track("e", "1", "Early 1"));
  serve_item("early-2", flac_track("f", "1", "Early 2"));
  // A timer started as the first line is listed runs before the next item's line comes.
  int lines_when_run = -1;
  QObject::connect(form->ListBox->model(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
    if (form->ListBox->count() == 1)
      QTimer::singleShot(0, form.get(), [&] { lines_when_run = form->ListBox->count(); });
  });
  search_songs(*form, 3, QStringLiteral("q"));
  EXPECT_EQ(lines_when_run, 1);
  EXPECT_EQ(form->ListBox->count(), 3);
  expect_idle(*form);
}

// A search reply naming thousands of items: the 50 asked for are read and listed, no more.
TEST_F(ArchiveSearchTest, AReplyNamingThousandsOfItemsReadsTheRowsAskedFor) {
  QList<QByteArray> docs;
  for (int i = 0; i < 3000; ++i) docs.append(doc("item-" + QByteArray::number(i)));
  const Reply search = json(search_reply(docs));
  server.setFallback([&search](const LoopbackServer::Request& r) {
    if (r.target.startsWith("/advancedsearch.php?")) return search;
    const QByteArray id = r.target.mid(QByteArray("/metadata/").size());
    return json(metadata_reply(id, {file(id + ".mp3", "VBR MP3")}));
  });
  search_songs(*form, 3, QStringLiteral("everything"));

  // Items 0 to 49, each once; a batch's requests share several connections, so they may
  // arrive in any order.
  QStringList asked = metadata_requests(), first_fifty;
  for (int i = 0; i < 50; ++i) first_fifty.append(QStringLiteral("/metadata/item-%1").arg(i));
  asked.sort();
  first_fifty.sort();
  EXPECT_EQ(asked, first_fifty);
  ASSERT_EQ(form->ListBox->count(), 50);
  EXPECT_EQ(form->result_urls.back(), download("item-49", QStringLiteral("item-49.mp3")));
  expect_idle(*form);
}

// From a listed track to the player, the playlist and a file on disk, as with any search.
TEST_F(ArchiveSearchTest, ListedTracksPlayGoToThePlaylistAndDownload) {
  serve_search({doc("show", "Live at the Hall")});
  serve_item("show", flac_track("01 Opening Song", "1", "Opening Song"));
  const QByteArray audio = "ID3" + QByteArray(50000, 'a');
  Reply song = LoopbackServer::html(audio, "audio/mpeg");
  server.route("/download/show/01%20Opening%20Song.mp3", song);
  search_songs(*form, 3, QStringLiteral("opening"));
  ASSERT_EQ(form->ListBox->count(), 1);
  const QString address = server.url(QStringLiteral("/download/show/01%20Opening%20Song.mp3"));

  // What the media-player service makes of each play (here off the bus): the item names the
  // album and picture.
  MprisService service(*form, QDBusConnection(QStringLiteral("narlo-no-bus")));
  const auto shown = [&service](const char* key) { return service.metadata().value(QString::fromLatin1(key)); };
  const QString picture = server.base() + QStringLiteral("/services/img/show");
  form->ListBox->selectIndex(0);
  form->ListBoxDblClick();
  EXPECT_EQ(player->url, address);
  EXPECT_TRUE(player->calls.contains(QStringLiteral("play")));
  EXPECT_EQ(shown("xesam:title").toString(), QStringLiteral("Opening Song"));
  EXPECT_EQ(shown("xesam:album").toString(), QStringLiteral("Live at the Hall"));
  EXPECT_EQ(shown("mpris:artUrl").toString(), picture);

  player->raisePlay(MediaPlayer::Playing);
  dialogs->answers.push_back(QStringLiteral("Opening Song"));
  form->lovebuttonClick();
  EXPECT_EQ(form->playlistbox->lines(), QStringList{QStringLiteral("Opening Song")});
  EXPECT_EQ(form->playlist_urls, QStringList{address});
  // Played from the playlist, after a search of something else: still the item's track.
  serve_search({});
  search_songs(*form, 3, QStringLiteral("nothing here"));
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Nothing found on Internet Archive")});
  dialogs->notices.clear();
  form->playlistbox->selectIndex(0);
  form->playlistboxDblClick();
  EXPECT_EQ(shown("xesam:title").toString(), QStringLiteral("Opening Song"));
  EXPECT_EQ(shown("xesam:album").toString(), QStringLiteral("Live at the Hall"));
  EXPECT_EQ(shown("mpris:artUrl").toString(), picture);
  player->raisePlay(MediaPlayer::Playing);

  dialogs->answers.push_back(QStringLiteral("opening.mp3"));
  form->downloadbuttonClick();
  EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
  QFile saved(folder.filePath(QStringLiteral("opening.mp3")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), audio);
}

}  // namespace
