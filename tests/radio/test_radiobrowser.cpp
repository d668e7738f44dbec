/*
 * Checks the Radio Browser directory from parsing to playing. The first tests hand JSON, addresses
 * and host names straight to the reader functions; the later ones drive a whole window against a
 * local server and a fake player. There a search fetches the name matches and then the tag
 * matches, merges them, and fills the list box beside parallel lists of ids, titles and streams. A
 * double click plays the stream at the selected row and sends a separate count request. Replies go
 * into pages before the search that needs them, and the request log is cleared before a test
 * checks what a later action sent.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/httpclient.h"
#include "platform/jsonlimit.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radio/radiobrowser.h"
#include "radiowindow.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// The ids are hex digits and dashes, the form the reader accepts. kUuidB has a letter in it, which
// the merge test needs: its upper-case copy must differ as text and still count as the same
// station.
const QString kUuidA = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");
const QString kUuidB = QStringLiteral("96202f73-0601-11e8-ae97-52543be04c81");
const QString kUuidC = QStringLiteral("d1a54d2e-623e-4970-ab11-35f7b56c5ec3");

// A station object with every field the directory sends, shaped and typed as it sends them.
QJsonObject station(const QString& uuid, const QString& name, const QString& resolved,
                    const QString& url = QStringLiteral("http://example.org/station.pls"), int lastcheckok = 1) {
  // Just the id, the name, the two addresses and lastcheckok vary between tests. The other fields
  // stay constant, nulls and a negative number among them, so every parsed entry also carries
  // fields that must not disturb the result.
  return QJsonObject{
      {QStringLiteral("changeuuid"), QStringLiteral("01234567-89ab-cdef-0123-456789abcdef")},
      {QStringLiteral("stationuuid"), uuid},
      {QStringLiteral("serveruuid"), QJsonValue::Null},
      {QStringLiteral("name"), name},
      {QStringLiteral("url"), url},
      {QStringLiteral("url_resolved"), resolved},
      {QStringLiteral("homepage"), QStringLiteral("https://example.org/")},
      {QStringLiteral("favicon"), QString()},
      {QStringLiteral("tags"), QStringLiteral("jazz,smooth jazz")},
      {QStringLiteral("country"), QStringLiteral("Germany")},
      {QStringLiteral("countrycode"), QStringLiteral("DE")},
      {QStringLiteral("state"), QString()},
      {QStringLiteral("language"), QStringLiteral("german")},
      {QStringLiteral("languagecodes"), QStringLiteral("de")},
      {QStringLiteral("votes"), 120},
      {QStringLiteral("lastchangetime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("codec"), QStringLiteral("MP3")},
      {QStringLiteral("bitrate"), 128},
      {QStringLiteral("hls"), 0},
      {QStringLiteral("lastcheckok"), lastcheckok},
      {QStringLiteral("lastchecktime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("clickcount"), 4711},
      {QStringLiteral("clicktrend"), -3},
      {QStringLiteral("ssl_error"), 0},
      {QStringLiteral("geo_lat"), QJsonValue::Null},
      {QStringLiteral("geo_long"), QJsonValue::Null},
      {QStringLiteral("has_extended_info"), false},
  };
}

QString json(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson()); }

// Order and repeats are kept as they are, so a comparison with the result checks the sequence of
// stations as well as which ones are there.
QStringList uuids(const QList<BrowserStation>& stations) {
  QStringList out;
  for (const BrowserStation& s : stations) out.append(s.uuid);
  return out;
}

// ---- the reader and the addresses ----

TEST(BrowserReader, ReadsStationsAndSkipsEveryBadEntry) {
  // One entry and whether the reader keeps it. The entry is a QJsonValue rather than an object
  // because some cases are a bare string or an array.
  struct Case {
    const char* name;
    QJsonValue entry;
    bool kept;
  };
  // Starts from an entry that is kept and changes one field, so a rejected case can be blamed on
  // that field alone. Inserting under an existing key replaces its value.
  auto with = [](const QString& field, const QJsonValue& value) {
    QJsonObject o = station(kUuidA, QStringLiteral("X"), QStringLiteral("http://s.example/live"));
    o.insert(field, value);
    return o;
  };
  // The counterpart for a missing field, which the reader has to tell apart from a field of the
  // wrong type.
  auto without = [](const QString& field) {
    QJsonObject o = station(kUuidA, QStringLiteral("X"), QStringLiteral("http://s.example/live"));
    o.remove(field);
    return o;
  };
  // The checks are strict about type as well as content: a numeric url_resolved drops the station
  // although url is good, and a missing url drops it although url_resolved is good. An id of 65
  // characters is too long even when every one is a hex digit. The last case shows the other side:
  // a field that is not read may hold anything.
  const std::vector<Case> cases{
      {"well formed", with(QStringLiteral("name"), QStringLiteral("X")), true},
      {"not an object", QJsonValue(QStringLiteral("station")), false},
      {"an array", QJsonArray{kUuidA}, false},
      {"uuid a number", with(QStringLiteral("stationuuid"), 12), false},
      {"uuid missing", without(QStringLiteral("stationuuid")), false},
      {"uuid climbs out of the path", with(QStringLiteral("stationuuid"), QStringLiteral("../../json/stats")), false},
      {"uuid with a query", with(QStringLiteral("stationuuid"), QStringLiteral("ab?x=1")), false},
      {"uuid empty", with(QStringLiteral("stationuuid"), QString()), false},
      {"uuid too long", with(QStringLiteral("stationuuid"), QString(65, QLatin1Char('a'))), false},
      {"name null", with(QStringLiteral("name"), QJsonValue::Null), false},
      {"name only blanks", with(QStringLiteral("name"), QStringLiteral(" \n\t ")), false},
      {"url_resolved a number", with(QStringLiteral("url_resolved"), 5), false},
      {"url missing", without(QStringLiteral("url")), false},
      {"broken", with(QStringLiteral("lastcheckok"), 0), false},
      {"lastcheckok a string", with(QStringLiteral("lastcheckok"), QStringLiteral("1")), false},
      {"lastcheckok missing", without(QStringLiteral("lastcheckok")), false},
      {"clickcount a string (not read)", with(QStringLiteral("clickcount"), QStringLiteral("many")), true},
  };
  // Each entry is alone in its array. A bad entry must leave a list that was read and is empty,
  // not a refused reply, hence the assertion on has_value() before the size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_browser_stations(json(QJsonArray{c.entry}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), c.kept ? 1 : 0);
  }
}

// The resolved address is tried first and the station's own second, each against the same rules:
// http or https, a host, and at most 2048 characters once the blanks around it are gone. The
// second is used when the first fails any of them.
TEST(BrowserReader, StreamAddressIsTheResolvedOneElseTheStationsOwnAndOnlyHttp) {
  struct Case {
    const char* name;
    QString resolved, url, stream;
  };
  const std::vector<Case> cases{
      {"resolved first", QStringLiteral("http://r.example/live"), QStringLiteral("http://u.example/x.pls"),
       QStringLiteral("http://r.example/live")},
      {"resolved empty", QString(), QStringLiteral("https://u.example/live"), QStringLiteral("https://u.example/live")},
      {"resolved a local file", QStringLiteral("file:///etc/passwd"), QStringLiteral("http://u.example/live"),
       QStringLiteral("http://u.example/live")},
      {"blanks around", QStringLiteral("  http://r.example/live\r\n"), QString(),
       QStringLiteral("http://r.example/live")},
      {"filter graph", QStringLiteral("av://lavfi:sine"), QStringLiteral("av://lavfi:sine"), QString()},
      {"other schemes", QStringLiteral("ftp://r.example/a"), QStringLiteral("javascript:alert(1)"), QString()},
      {"no host", QStringLiteral("http://"), QStringLiteral("http:///live"), QString()},
      {"bare path", QStringLiteral("/etc/passwd"), QStringLiteral("live.mp3"), QString()},
      // 2048 characters in all, then one more.
      {"the longest address", QStringLiteral("http://r.example/") + QString(2031, QLatin1Char('a')), QString(),
       QStringLiteral("http://r.example/") + QString(2031, QLatin1Char('a'))},
      {"too long, the other one kept", QStringLiteral("http://r.example/") + QString(2032, QLatin1Char('a')),
       QStringLiteral("http://u.example/live"), QStringLiteral("http://u.example/live")},
      {"both too long", QStringLiteral("http://r.example/") + QString(2032, QLatin1Char('a')),
       QStringLiteral("http://r.example/") + QString(100000, QLatin1Char('a')), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_browser_stations(json({station(kUuidA, QStringLiteral("X"), c.resolved, c.url)}));
    ASSERT_TRUE(read.has_value());
    // With neither address usable the station is left out altogether, so no listed station has an
    // empty stream.
    if (c.stream.isEmpty()) {
      EXPECT_TRUE(read->isEmpty());
    } else {
      ASSERT_EQ(read->size(), 1);
      EXPECT_EQ(read->front().stream, c.stream);
    }
  }
}

// Blanks at the ends go, and the line feed and the tab inside become single spaces, so a name
// cannot break its row in the list. The 5000-character name is cut to kMaxStationName rather than
// dropped.
TEST(BrowserReader, NamesAreShownOnOneLineAndCut) {
  const auto read = read_browser_stations(json({
      station(kUuidA, QStringLiteral("  Jazz\nFM\t\u00e9  "), QStringLiteral("http://a.example/")),
      station(kUuidB, QString(5000, QLatin1Char('n')), QStringLiteral("http://b.example/")),
  }));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2);
  EXPECT_EQ(read->at(0).name, QStringLiteral(u"Jazz FM é"));
  EXPECT_EQ(read->at(1).name.size(), kMaxStationName);
}

TEST(BrowserReader, AReplyThatIsNoStationListIsRefused) {
  // Nothing is salvaged from these: a cut-off array, an object, null, a string that merely
  // contains "[]" and an array with more text after it are all refused as a whole.
  for (const char* text :
       {"", "not json", "{\"stationuuid\":\"ab\"}", "[{\"stationuuid\":\"ab\"", "null", "\"[]\"", "[] []"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_browser_stations(QString::fromUtf8(text)).has_value());
  }
  // An empty array is a valid answer meaning no matches. It has to stay distinct from a refusal,
  // because the window reports a refusal as a failed search.
  const auto empty = read_browser_stations(QStringLiteral("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->isEmpty());
}

TEST(BrowserReader, TakesNoMoreStationsThanAskedFor) {
  // Ids are the loop index as eight hex digits, 149 giving 00000095, so all 150 differ and pass
  // the id check.
  QJsonArray many;
  for (int i = 0; i < 150; ++i)
    many.append(station(QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')), QStringLiteral("S%1").arg(i),
                        QStringLiteral("http://s.example/%1").arg(i)));
  // A skipped entry does not count.
  many.prepend(station(kUuidA, QStringLiteral("Broken"), QStringLiteral("http://b.example/"), QString(), 0));
  // The broken entry stands first. Had it used up one of the 100 places, the last station would be
  // S98 instead of S99.
  const auto read = read_browser_stations(json(many));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 100);
  EXPECT_EQ(read->front().name, QStringLiteral("S0"));
  EXPECT_EQ(read->back().name, QStringLiteral("S99"));
}

// The expected figures are one plus the number of opening brackets, opening braces, commas and
// colons outside strings. {"a":1,"b":[2]} has one brace, two colons, one comma and one bracket,
// which makes 5 + 1 = 6. The text need not be valid JSON: ten opening brackets alone come to 11.
// An escaped quote does not end a string, while a quote after an escaped backslash does.
TEST(BrowserJsonValues, CountedFromTheBytesOutsideStrings) {
  struct Row {
    const char* json;
    qsizetype at_most;  // the fewest values allowed that still take the text
  };
  for (const Row& row : {
           Row{"", 1},
           Row{"7", 1},
           Row{"[]", 2},
           Row{"[1,2,3]", 4},
           Row{R"({"a":1,"b":[2]})", 6},
           Row{R"(["a,b:c{[", "]"])", 3},
           Row{R"(["quote \" [,", 1])", 3},
           Row{R"(["back slash \\", 1])", 3},
           Row{"[[[[[[[[[[", 11},
           Row{"[{},{},{},{}]", 9},
       }) {
    // Passing at the figure and failing at one less pins the count exactly; either check alone
    // would let a count that is off by some amount through.
    SCOPED_TRACE(row.json);
    EXPECT_TRUE(json_values_within(QByteArray(row.json), row.at_most));
    EXPECT_FALSE(json_values_within(QByteArray(row.json), row.at_most - 1));
  }
}

// Replies that would hold the window for long, or its memory, are refused before they are
// read: too many values, however few the bytes.
TEST(BrowserReader, RepliesPastTheirBoundsAreRefused) {
  // Puts commas between the elements and none after the last, so the long replies are well formed
  // and can be refused for their value count alone.
  auto repeated = [](const QByteArray& open, const QByteArray& element, const QByteArray& close, int count) {
    QByteArray text = open;
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + element;
    return QString::fromLatin1(text + close);
  };
  // Each "{}" is two values, with the array's own one and the comma before it.
  struct Row {
    const char* what;
    QString json;
    bool read;
  };
  // Cuts the brackets off a compact one-element array, which leaves the bare station object for
  // repeated() to join.
  const QByteArray one_station =
      QJsonDocument(QJsonArray{station(kUuidA, QStringLiteral("A"), QStringLiteral("http://a.example/"))})
          .toJson(QJsonDocument::Compact)
          .mid(1)
          .chopped(1);
  // By the count tested above, 9,999 empty objects make 1 + 1 + 9,999 + 9,998 = 19,999 values and
  // 10,000 make 20,001, so the bound lies between the two. A station has 27 fields and so 1 + 27 +
  // 26 = 54 values; 400 of them with their commas come to 22,001.
  for (const Row& row : {
           Row{"9,999 empty objects", repeated("[", "{}", "]", 9999), true},
           Row{"10,000 empty objects", repeated("[", "{}", "]", 10000), false},
           Row{"nested arrays", QString(30000, QLatin1Char('[')), false},
           Row{"stations past the values", repeated("[", one_station, "]", 400), false},
       }) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(read_browser_stations(row.json).has_value(), row.read);
  }
  // The server list is bounded too: 7,000 entries of two values each come to 21,001 with the
  // commas. It has no separate refused state, so the result is simply an empty list.
  const QString servers = repeated("[", R"({"name":"de1.example.org"})", "]", 7000);
  EXPECT_TRUE(read_browser_servers(servers).isEmpty());
}

// A base with a slash at its end and one without must both give a single slash before the path.
// The query is encoded from its UTF-8 bytes, so é becomes %C3%A9, and &, ? and # are escaped
// because they would otherwise end the parameter or the query.
TEST(BrowserAddresses, SearchesByNameThenTagWithTheQueryEncoded) {
  EXPECT_EQ(browser_search_urls(QStringLiteral("https://de1.example/"), QStringLiteral("rock & roll?#é")),
            (QStringList{QStringLiteral("https://de1.example/json/stations/search?name=rock%20%26%20roll%3F%23%C3%A9"
                                        "&hidebroken=true&order=clickcount&reverse=true&limit=100"),
                         QStringLiteral("https://de1.example/json/stations/search?tag=rock%20%26%20roll%3F%23%C3%A9"
                                        "&hidebroken=true&order=clickcount&reverse=true&limit=100")}));
  EXPECT_EQ(browser_click_url(QStringLiteral("http://127.0.0.1:8080"), kUuidA),
            QStringLiteral("http://127.0.0.1:8080/json/url/") + kUuidA);
  // An id goes into the path unescaped, so anything but hex digits and dashes gives an empty
  // address instead of a request. "g0" is here because g is a letter but no hex digit.
  for (const char* bad : {"", "../stats", "a/b", "ab?c", "ab cd", "%2e%2e", "g0"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(browser_click_url(QStringLiteral("http://h"), QString::fromUtf8(bad)).isEmpty());
  }
}

TEST(BrowserAddresses, MergeKeepsNameMatchesFirstAndEachStationOnce) {
  const BrowserStation a{kUuidA, QStringLiteral("A"), QStringLiteral("http://a/")};
  const BrowserStation b{kUuidB, QStringLiteral("B"), QStringLiteral("http://b/")};
  const BrowserStation c{kUuidC, QStringLiteral("C"), QStringLiteral("http://c/")};
  // Differs from b in letter case alone and must be taken for the same station.
  BrowserStation b_upper = b;
  b_upper.uuid = b.uuid.toUpper();
  // The first list keeps its order, B then A. From the second only C is new, as A and the
  // upper-case B are there already, which gives B, A, C. The next check shows that repeats within
  // one list are dropped as well.
  EXPECT_EQ(uuids(merge_browser_stations({b, a}, {c, a, b_upper})), (QStringList{kUuidB, kUuidA, kUuidC}));
  EXPECT_EQ(uuids(merge_browser_stations({}, {c, c})), QStringList{kUuidC});
}

// A server name from outside ends up as the host of an https address, so names with a path, a user
// part, an empty label or a label that starts or ends with a dash are dropped. Names that differ
// in case alone count once.
TEST(BrowserServers, ServerListAndPickKeepOnlyPlainHostNames) {
  const QString list = QStringLiteral(
      R"([{"ip":"1.2.3.4","name":"de1.api.radio-browser.info"},{"ip":"::1","name":"DE1.api.radio-browser.info"},)"
      R"({"ip":"5.6.7.8","name":"evil.example/path"},{"ip":"x","name":7},"fi1.api.radio-browser.info",)"
      R"({"ip":"9.9.9.9","name":"fi1.api.radio-browser.info"},{"name":"user@host"},{"name":"a..b"},)"
      R"({"name":"at1.api.-radio-browser.info"},{"name":"at1-.api.radio-browser.info"}])");
  const QStringList servers = read_browser_servers(list);
  EXPECT_EQ(servers,
            (QStringList{QStringLiteral("de1.api.radio-browser.info"), QStringLiteral("fi1.api.radio-browser.info")}));
  EXPECT_TRUE(read_browser_servers(QStringLiteral("{\"name\":\"de1.example\"}")).isEmpty());

  // Names from DNS may end in a dot, which must not reach the address.
  const QStringList from_dns{QStringLiteral("x y"), QStringLiteral("de1.api.radio-browser.info."),
                             QStringLiteral("at1.api.radio-browser.info.")};
  // The number picks among the usable names and wraps around. "x y" is dropped, which leaves two,
  // so 0 picks de1 and 3 picks 3 mod 2 = 1, at1. With no usable name the base is empty.
  EXPECT_EQ(browser_server_base(from_dns, 0), QStringLiteral("https://de1.api.radio-browser.info"));
  EXPECT_EQ(browser_server_base(from_dns, 3), QStringLiteral("https://at1.api.radio-browser.info"));
  EXPECT_TRUE(browser_server_base({QStringLiteral("http://a"), QString()}, 0).isEmpty());
}

// ---- the window with the Radio Browser chosen ----

class BrowserWindow : public RadioWindowTest {
 protected:
  // The base set-up has to come first, as the next line already works on the form.
  void SetUp() override {
    RadioWindowTest::SetUp();
    form->directorycombo->setCurrentIndex(TForm1::kRadioBrowserDirectory);
  }

  // Builds both the key for pages and the expected request target, so it has to match the window's
  // address byte for byte. Nothing is encoded here: the caller passes the query already
  // percent-encoded.
  static QByteArray search(const char* field, const QByteArray& encoded) {
    return "/json/stations/search?" + QByteArray(field) + "=" + encoded +
           "&hidebroken=true&order=clickcount&reverse=true&limit=100";
  }

  // A search reply as the directory sends it: no charset named.
  static Reply stations(const QJsonArray& array) {
    // The body is UTF-8, and since the header does not say so, names such as "Café Jazz" come out
    // right only if the client assumes it.
    Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return reply;
  }

  // The address in this reply is fixed whatever the id. For kUuidB it differs from the stream
  // found by the search, so a window that played the address from the count reply would fail the
  // double-click test.
  static Reply clicked(const QString& uuid) {
    Reply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = QStringLiteral(R"({"ok":true,"message":"retrieved station url","stationuuid":"%1",)"
                                R"("name":"A","url":"http://a.example/live"})")
                     .arg(uuid)
                     .toUtf8();
    return reply;
  }

  // Lists "Alpha" (by name) and "Beta" (by tag).
  void listTwo() {
    // One station per search, so the expected order, Alpha before Beta, also shows that name
    // matches come first.
    pages[search("name", "two")] =
        stations({station(kUuidA, QStringLiteral("Alpha"), QStringLiteral("http://a.example/live"))});
    pages[search("tag", "two")] =
        stations({station(kUuidB, QStringLiteral("Beta"), QStringLiteral("https://b.example/live"))});
    ASSERT_TRUE(search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("two")));
    ASSERT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // Forgets the two search requests, so that tests can count from zero what a double click
    // sends.
    server.clearRequests();
  }
};

TEST_F(BrowserWindow, EnterListsNameMatchesThenTagMatchesEachOnce) {
  // Each entry has a part: the first is plain, the second has no resolved address and must fall
  // back to its own, and the third is marked broken and must not appear.
  pages[search("name", "jazz%20fm")] = stations({
      station(kUuidA, QStringLiteral("Jazz FM"), QStringLiteral("http://a.example/live")),
      station(kUuidB, QStringLiteral(u"Café Jazz"), QString(), QStringLiteral("https://b.example/live")),
      station(kUuidC, QStringLiteral("Broken Jazz"), QStringLiteral("http://c.example/"), QString(), 0),
  });
  // "Café Jazz" comes again here and must be listed once, at the place its name match gave it.
  pages[search("tag", "jazz%20fm")] = stations({
      station(kUuidB, QStringLiteral(u"Café Jazz"), QStringLiteral("https://b.example/live")),
      station(QStringLiteral("0000aaaa-0000-0000-0000-000000000001"), QStringLiteral("Tagged"),
              QStringLiteral("http://t.example/")),
  });

  ASSERT_TRUE(search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("jazz fm")));

  EXPECT_EQ(targets(), (QList<QByteArray>{search("name", "jazz%20fm"), search("tag", "jazz%20fm")}));
  for (const auto& request : server.requests())
    EXPECT_EQ(request.headers.value("user-agent"), RadioBrowser::userAgent());
  EXPECT_EQ(form->radiobox->lines(),
            (QStringList{QStringLiteral("Jazz FM"), QStringLiteral(u"Café Jazz"), QStringLiteral("Tagged")}));
  // Titles, ids and streams are parallel to the rows of the box. A double click uses the row
  // number as the index into them, so they must agree in length and order.
  EXPECT_EQ(form->station_titles, form->radiobox->lines());
  EXPECT_EQ(form->station_ids, (QStringList{kUuidA, kUuidB, QStringLiteral("0000aaaa-0000-0000-0000-000000000001")}));
  EXPECT_EQ(form->radio_state.station_streams,
            (QStringList{QStringLiteral("http://a.example/live"), QStringLiteral("https://b.example/live"),
                         QStringLiteral("http://t.example/")}));
  EXPECT_TRUE(RadioBrowser::userAgent().startsWith("narlo/0."));
  // One entry per request: the window was already in its busy state when each of the two searches
  // reached the server.
  EXPECT_EQ(busy_at_request, (QList<bool>{true, true}));
  EXPECT_TRUE(form->radiobox->isVisible());
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

TEST_F(BrowserWindow, AFailedOrMalformedReplyListsNothing) {
  struct Case {
    const char* name;
    Reply by_name, by_tag;
  };
  // Every case pairs one bad reply with a good one holding a station. That station must not be
  // listed: half a result counts as a failure.
  Reply good = stations({station(kUuidA, QStringLiteral("A"), QStringLiteral("http://a.example/"))});
  Reply bad_json = good;
  bad_json.body = "[{\"stationuuid\":";
  Reply object = good;
  object.body = "{\"error\":\"rate limited\"}";
  Reply missing;
  missing.status = 503;
  for (const Case& c : {Case{"name search malformed", bad_json, good}, Case{"tag search an object", good, object},
                        Case{"tag search fails", good, missing}}) {
    SCOPED_TRACE(c.name);
    // Fills the list anew for each case, so the empty lists checked below show that the failed
    // search cleared them and not that they were empty all along.
    listTwo();
    pages[search("name", "bad")] = c.by_name;
    pages[search("tag", "bad")] = c.by_tag;
    // The helper returns true for a failed search too; the failure shows in the notice and the
    // empty lists.
    EXPECT_TRUE(search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("bad")));
    EXPECT_EQ(form->radiobox->count(), 0);
    EXPECT_TRUE(form->station_ids.isEmpty());
    EXPECT_TRUE(form->station_titles.isEmpty());
    EXPECT_TRUE(form->radio_state.station_streams.isEmpty());
    EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Station search failed: ")))
        << form->scroll1->notice().toStdString();
    EXPECT_TRUE(form->radiobox->isVisible());
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
}

// A reply that keeps coming, one that announces more than the limit and one within it that
// holds too many values: each search fails at the bound, says so, and lists nothing.
TEST_F(BrowserWindow, AHostileReplyEndsTheSearchAtItsBound) {
  Reply endless;
  endless.headers = {{"Content-Type", "application/json"}};
  // The chunks join up into one array that never closes: the first starts with a bracket, each
  // later one with a comma. A chunk is 60,003 bytes, so 2 MiB, or 2,097,152 bytes, is passed in
  // the 35th.
  endless.producer = [first = true]() mutable {
    QByteArray chunk = first ? "[" : ",";
    first = false;
    chunk += "{}";
    for (int i = 0; i < 20000; ++i) chunk += ",{}";
    return chunk;
  };
  // Announces 31,457,280 bytes while the body has 1,002, so the size error can only come from the
  // header and not from counting what arrives.
  Reply announced = stations({});
  announced.body = "[" + QByteArray(1000, ' ') + "]";
  announced.drop_after = 1000;
  announced.headers.append({"Content-Length", QByteArray::number(qint64(30) << 20)});
  // 600,001 empty objects fit in 1,800,004 bytes. The assertion below keeps this reply under the
  // size limit, so that the value count is what refuses it.
  Reply values = stations({});
  values.body = "[{}" + QByteArray(",{}").repeated(600000) + "]";
  ASSERT_LT(values.body.size(), kBrowserReplyLimit);
  struct Case {
    const char* name;
    Reply reply;
    QString reason;
  };
  for (const Case& c : {Case{"endless", endless, QStringLiteral("is larger than 2 MiB")},
                        Case{"30 MiB announced", announced, QStringLiteral("is larger than 2 MiB")},
                        Case{"too many values", values, QStringLiteral("sent no station list")}}) {
    SCOPED_TRACE(c.name);
    listTwo();
    pages[search("name", "hostile")] = c.reply;
    // The tag search would succeed with an empty list, so the failure can be put down to the name
    // reply.
    pages[search("tag", "hostile")] = stations({});
    EXPECT_TRUE(search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("hostile")));
    EXPECT_EQ(form->radiobox->count(), 0);
    EXPECT_TRUE(form->station_ids.isEmpty());
    EXPECT_TRUE(form->radio_state.station_streams.isEmpty());
    EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Station search failed: ")));
    EXPECT_TRUE(form->scroll1->notice().contains(c.reason)) << form->scroll1->notice().toStdString();
    EXPECT_FALSE(busy());
  }
}

TEST_F(BrowserWindow, DoubleClickPlaysTheResolvedStreamAndCountsTheClick) {
  listTwo();
  pages["/json/url/" + kUuidB.toUtf8()] = clicked(kUuidB);
  form->radiobox->selectIndex(1);
  form->radioboxDblClick();
  // The player is called before the double click returns, so this needs no waiting, unlike the
  // count request, which goes out once events are handled.
  EXPECT_EQ(player->calls.filter(QStringLiteral("setURL")),
            QStringList{QStringLiteral("setURL https://b.example/live")});
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Beta")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
  EXPECT_EQ(server.requests().front().target, "/json/url/" + kUuidB.toUtf8());
  EXPECT_EQ(server.requests().front().headers.value("user-agent"), RadioBrowser::userAgent());
  // A name reported by the stream must not replace the station's title in the status line.
  player->raiseName(QStringLiteral("On air"));
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Beta")});
}

// The count is the directory's record of what is listened to; the stream address is known
// from the search, so the station plays at once, before any event is handled, whatever
// becomes of the count: nothing waits for it.
TEST_F(BrowserWindow, TheCountNeverDelaysThePlay) {
  listTwo();
  // Five ways for the count to go wrong: a closed connection, a body that is no JSON, an error
  // status, silence, and a reply that arrives a byte at a time. The play must look the same in
  // each.
  Reply dropped;
  dropped.drop = true;
  Reply garbage;
  garbage.body = "<html>not json</html>";
  Reply error;
  error.status = 500;
  Reply never;
  never.silent = true;
  Reply dribble = clicked(kUuidA);
  dribble.trickle_bytes = 1;
  dribble.trickle_ms = 1000;
  struct Case {
    const char* name;
    Reply reply;
  };
  for (const Case& c : {Case{"dropped", dropped}, Case{"not json", garbage}, Case{"500", error},
                        Case{"never answers", never}, Case{"a byte now and then", dribble}}) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    player->calls.clear();
    pages["/json/url/" + kUuidA.toUtf8()] = c.reply;
    // A zero timer fires as soon as events are handled. If the double click waited for the count
    // in an event loop of its own, the flag would be set by the time it returned.
    bool event_handled = false;
    QTimer::singleShot(0, form.get(), [&] { event_handled = true; });
    form->radiobox->selectIndex(0);
    form->radioboxDblClick();
    EXPECT_FALSE(event_handled);
    EXPECT_EQ(player->calls, QStringList{QStringLiteral("setURL http://a.example/live")});
    EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Alpha")});
    // Waits for the count to reach the server before the next case clears the log; otherwise a
    // late request could be taken for that case's own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 10000));
    // A dropped connection is tried once more, as a GET may be.
    for (const QByteArray& target : targets()) EXPECT_EQ(target, "/json/url/" + kUuidA.toUtf8());
    EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  }
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// A directory that takes the count and never answers: each count is dropped at the next one
// and the last at the close, so none is left holding a connection.
TEST(BrowserCount, AnUnansweredCountIsDroppedAtTheNextAndAtTheClose) {
  // A bare socket server that accepts connections and writes nothing, so a connection ends only
  // when the window lets go of it.
  QTcpServer mute;
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
  // Guarded pointers, because a socket may be deleted while the test still looks at it.
  QList<QPointer<QTcpSocket>> connections;
  QObject::connect(&mute, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = mute.nextPendingConnection()) connections.append(socket);
  });
  auto open = [&] {
    int count = 0;
    for (const QPointer<QTcpSocket>& socket : connections)
      if (socket && socket->state() == QAbstractSocket::ConnectedState) ++count;
    return count;
  };
  Settings settings = sites_at(QStringLiteral("127.0.0.1:9"));
  settings.radiobrowser_url = QStringLiteral("http://127.0.0.1:%1").arg(mute.serverPort());
  auto fake = std::make_unique<FakePlayer>();
  // The form takes ownership of the player. This plain pointer is kept to read the recorded calls
  // and is good only while the form keeps that player.
  FakePlayer* player = fake.get();
  TForm1 form(settings, std::move(fake), std::make_shared<ScriptedDialogs>());
  form.show();
  form.radiobuttonClick();
  // The mute server cannot answer a search, so its result is put in place by hand. The three lists
  // must line up row by row, and stations_from must name the Radio Browser for a double click to
  // count there.
  form.radio_state.stations_from = StationDirectory::RadioBrowser;
  form.station_ids = {kUuidA, kUuidB};
  form.station_titles = {QStringLiteral("Alpha"), QStringLiteral("Beta")};
  form.radio_state.station_streams = {QStringLiteral("http://a.example/live"), QStringLiteral("http://b.example/live")};
  form.radiobox->addLines(form.station_titles);

  form.radiobox->selectIndex(0);
  form.radioboxDblClick();
  // The first connection has to be open before the second double click. Dropped any earlier, it
  // might never reach the server, and the wait for two connections below would run out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return open() == 1; }, 10000));
  form.radiobox->selectIndex(1);
  form.radioboxDblClick();
  EXPECT_EQ(
      player->calls.filter(QStringLiteral("setURL")),
      (QStringList{QStringLiteral("setURL http://a.example/live"), QStringLiteral("setURL http://b.example/live")}));
  // The first closed, the second open.
  EXPECT_TRUE(QTest::qWaitFor([&] { return connections.size() == 2 && open() == 1; }, 10000));
  EXPECT_TRUE(!connections[0] || connections[0]->state() != QAbstractSocket::ConnectedState);
  form.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return open() == 0; }, 10000));
}

// Lists changed behind the reader's back: an id that is no station id never goes into a
// path, and an address that is no http or https never reaches the player.
TEST_F(BrowserWindow, HostileIdsAndAddressesGoNowhere) {
  listTwo();
  // The stream address is still good, so the station plays; just the count is left out, because no
  // address can be built from this id.
  form->station_ids[0] = QStringLiteral("../../json/stats");
  form->radiobox->selectIndex(0);
  form->radioboxDblClick();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(player->calls.filter(QStringLiteral("setURL")),
            QStringList{QStringLiteral("setURL http://a.example/live")});

  for (const char* address : {"file:///etc/passwd", "av://lavfi:sine", "/home/user/x.mp3", ""}) {
    SCOPED_TRACE(address);
    player->calls.clear();
    form->radio_state.station_streams[1] = QString::fromUtf8(address);
    form->radiobox->selectIndex(1);
    form->radioboxDblClick();
    // Expecting no calls at all, not merely no setURL, shows that a refused address leaves
    // whatever is playing alone.
    EXPECT_TRUE(player->calls.isEmpty()) << player->calls.join('|').toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
  }
  // A line without a stream beside it.
  form->radio_state.station_streams.removeLast();
  // Row 1 is still selected while the stream list now has one entry, so the index lies past its
  // end and must be checked before use.
  form->radioboxDblClick();
  EXPECT_TRUE(player->calls.isEmpty());
}

// A list keeps the directory it came from: choosing the other one changes the next search,
// not the stations already listed.
TEST_F(BrowserWindow, ListsKeepTheirDirectoryAndShoutcastIsUnchanged) {
  listTwo();
  // Changes the choice for the next search without running one, so the listed stations still
  // belong to the Radio Browser and are counted there.
  form->directorycombo->setCurrentIndex(TForm1::kShoutcastDirectory);
  pages["/json/url/" + kUuidA.toUtf8()] = clicked(kUuidA);
  form->radiobox->selectIndex(0);
  form->radioboxDblClick();
  EXPECT_EQ(player->url, QStringLiteral("http://a.example/live"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 10000));
  EXPECT_EQ(targets(), QList<QByteArray>{"/json/url/" + kUuidA.toUtf8()});

  server.clearRequests();
  Reply page;
  page.body = QStringLiteral("<a href=\"http://%1/sbin/tunein-station.pls?id=5\" title=\"Five\">x</a>%2")
                  .arg(server.host(), QString(100, QLatin1Char(' ')))
                  .toUtf8();
  // The same link on both pages is listed twice, as the SHOUTcast search does not merge repeats
  // the way the Radio Browser one does.
  pages["/Internet-Radio/two"] = page;
  pages["/radio/two"] = page;
  Reply pls;
  pls.body = "[playlist]\nFile1=http://five.example/\nTitle1=Five\n";
  pages["/sbin/tunein-station.pls?id=5"] = pls;
  ASSERT_TRUE(search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("two")));
  EXPECT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("Five"), QStringLiteral("Five")}));
  // A SHOUTcast list has no streams beside it. The double click below therefore fetches the
  // playlist first, where a Radio Browser row plays at once.
  EXPECT_TRUE(form->radio_state.station_streams.isEmpty());
  form->radiobox->selectIndex(0);
  form->radioboxDblClick();
  EXPECT_EQ(targets(), (QList<QByteArray>{"/Internet-Radio/two", "/radio/two", "/sbin/tunein-station.pls?id=5"}));
  // The address keeps the line feed it was cut with, which is how the SHOUTcast path hands it
  // over.
  EXPECT_EQ(player->url, QStringLiteral("http://five.example/\n"));
  for (const auto& request : server.requests())
    EXPECT_EQ(request.headers.value("user-agent"), QByteArray(HttpClient::kUserAgent));
}

// ---- the directory box ----

TEST(DirectoryBox, TakesComboPlaceInTheRadioViewOnly) {
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  QComboBox* box = form.directorycombo;
  EXPECT_EQ(box->objectName(), QStringLiteral("directorycombo"));
  EXPECT_EQ(box->accessibleName(), QStringLiteral("Station directory"));
  ASSERT_EQ(box->count(), 4);
  EXPECT_EQ(box->itemText(0), QStringLiteral("SHOUTcast"));
  EXPECT_EQ(box->itemText(1), QStringLiteral("Radio Browser"));
  EXPECT_EQ(box->itemText(2), QStringLiteral("Icecast directory"));
  EXPECT_EQ(box->itemText(3), QStringLiteral("SomaFM"));
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_FALSE(box->isEditable());
  // The two boxes take turns at one place, so they must match in font and size.
  EXPECT_EQ(box->font(), form.combo->font());
  EXPECT_EQ(box->size(), form.combo->size());
  EXPECT_EQ(box->geometry(), QRect(TForm1::kParkedX, 397, 91, 22));
  EXPECT_EQ(form.combo->geometry(), QRect(179, 397, 91, 22));

  struct Step {
    void (TForm1::*click)();
    int combo_x, directory_x;
  };
  constexpr int P = TForm1::kParkedX;
  // One box stands at 179 while the other is parked, and each click swaps them as needed. The last
  // two steps are both the radio view: entering it again must leave the boxes where they are.
  for (const Step& step : {Step{&TForm1::radiobuttonClick, P, 179}, Step{&TForm1::dlmp3Click, 179, P},
                           Step{&TForm1::radiobuttonClick, P, 179}, Step{&TForm1::playlistbuttonClick, 179, P},
                           Step{&TForm1::radiobuttonClick, P, 179}, Step{&TForm1::radiobuttonClick, P, 179}}) {
    (form.*step.click)();
    EXPECT_EQ(form.combo->x(), step.combo_x);
    EXPECT_EQ(form.directorycombo->x(), step.directory_x);
    EXPECT_EQ(form.combo->y(), 397);
    EXPECT_EQ(form.directorycombo->y(), 397);
  }
  // The window is cut at 464: a parked box is out of sight.
  EXPECT_GT(TForm1::kParkedX, form.width());
}

}  // namespace
