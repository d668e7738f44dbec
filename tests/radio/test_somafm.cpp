/*
 * Checks the path from SomaFM's channel list to a stream address: the JSON is read into channels,
 * each with its best playlist, a search orders the channels, and the chosen playlist gives the
 * stream. The first tests call the parsing and matching functions directly on JSON built by
 * channel() and list(). The SomaClient tests then run the client against a loopback server,
 * setting a page before the call that fetches it. Failure shows in two ways: read_soma_channels
 * gives an empty optional, while the client throws and the tests search the exception's text. An
 * unusable channel is dropped alone, but a reply that is no channel list is refused whole.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "loopback/loopbackserver.h"
#include "platform/httpclient.h"
#include "radio/radiobrowser.h"
#include "radio/somafm.h"
#include "support/failingreply.h"
#include "support/printers.h"

namespace {

using Reply = LoopbackServer::Reply;

// A channel as SomaFM lists it: every field, the numbers as text, four playlists.
QJsonObject channel(const QString& id, const QString& title, const QString& genre = QStringLiteral("ambient"),
                    const QString& description = QStringLiteral("Music for the night.")) {
  // The shared start of the four playlist addresses; the bitrate text goes straight after the id,
  // so "130" for groovesalad gives groovesalad130.pls and an empty one gives groovesalad.pls.
  const QString pls = QStringLiteral("https://api.somafm.com/%1").arg(id);
  // One of the channel's playlists: its address ends in `bitrate` and ".pls".
  const auto playlist = [&](const char* bitrate, const char* format, const char* quality) {
    return QJsonObject{{QStringLiteral("url"), pls + QString::fromLatin1(bitrate) + QStringLiteral(".pls")},
                       {QStringLiteral("format"), QString::fromLatin1(format)},
                       {QStringLiteral("quality"), QString::fromLatin1(quality)}};
  };
  // The tests lean on these values: 1234 listeners is the default expected in
  // ChannelsFieldByField, and the two playlists of "highest" quality, AAC listed before MP3, make
  // the choice between formats matter.
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("title"), title},
      {QStringLiteral("description"), description},
      {QStringLiteral("dj"), QStringLiteral("Rusty Hodge")},
      {QStringLiteral("djmail"), QStringLiteral("rusty@somafm.com")},
      {QStringLiteral("genre"), genre},
      {QStringLiteral("image"), QStringLiteral("https://api.somafm.com/img/%1120.png").arg(id)},
      {QStringLiteral("largeimage"), QStringLiteral("https://api.somafm.com/logos/256/%1256.png").arg(id)},
      {QStringLiteral("xlimage"), QStringLiteral("https://api.somafm.com/logos/512/%1512.png").arg(id)},
      {QStringLiteral("twitter"), QString()},
      {QStringLiteral("updated"), QStringLiteral("1396144686")},
      {QStringLiteral("playlists"), QJsonArray{playlist("130", "aac", "highest"), playlist("64", "aacp", "high"),
                                               playlist("", "mp3", "highest"), playlist("32", "aacp", "low")}},
      {QStringLiteral("preroll"), QJsonArray{}},
      {QStringLiteral("listeners"), QStringLiteral("1234")},
      {QStringLiteral("lastPlaying"), QStringLiteral("Artist - Song")},
  };
}

// Wraps the channels in the object the reader expects, with the array under "channels"; entries
// need not be valid channels, which lets a test pass a bare string as one.
QByteArray list(const QJsonArray& channels) {
  return QJsonDocument(QJsonObject{{QStringLiteral("channels"), channels}}).toJson(QJsonDocument::Compact);
}

// Reduces channels to their titles in the order given, so one comparison checks both which
// channels were found and how they were sorted.
QStringList titles(const QList<SomaChannel>& channels) {
  QStringList out;
  for (const SomaChannel& c : channels) out.append(c.title);
  return out;
}

// Quality decides first (highest, high, medium, low, then unknown ones), and format only breaks a
// tie: MP3, then AAC, then others. A full tie keeps the playlist listed first, and an empty string
// means that none can be used.
TEST(SomaPlaylists, TheBestPlaylistIsTheHighestQualityMp3First) {
  // Where one playlist is better it is the second, b, so an implementation that just took the
  // first would fail; only the row of equals expects a.
  const QString a = QStringLiteral("https://p.example/a.pls");
  const QString b = QStringLiteral("https://p.example/b.pls");
  struct Row {
    const char* what;
    QList<SomaPlaylist> playlists;
    QString best;
  };
  // An address that is not http or https is out before any ranking: the file address in "no web
  // address is taken" has the best quality and format, yet the low AAC one wins.
  const std::vector<Row> rows = {
      {"MP3 before AAC at the same quality", {{a, "aac", "highest"}, {b, "mp3", "highest"}}, b},
      {"quality before format", {{a, "mp3", "high"}, {b, "aacp", "highest"}}, b},
      {"high before low", {{a, "mp3", "low"}, {b, "aac", "high"}}, b},
      {"medium between high and low", {{a, "mp3", "low"}, {b, "mp3", "medium"}}, b},
      {"an unknown quality last", {{a, "mp3", "unheard of"}, {b, "aac", "low"}}, b},
      {"an unknown format after AAC", {{a, "flac", "highest"}, {b, "aac", "highest"}}, b},
      {"case and blanks aside", {{a, "aac", "highest"}, {b, " MP3 ", "Highest"}}, b},
      {"equals: the first", {{a, "mp3", "high"}, {b, "mp3", "high"}}, a},
      {"no web address is taken", {{QStringLiteral("file:///etc/passwd"), "mp3", "highest"}, {b, "aac", "low"}}, b},
      {"none usable", {{QStringLiteral("av://lavfi:sine"), "mp3", "highest"}, {QString(), "mp3", "high"}}, QString()},
      {"none at all", {}, QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(best_soma_playlist(row.playlists), row.best);
  }
}

// Follows one channel through every field that is read. The listeners arrive as the text "1234"
// and come out as a number, and the playlist is the MP3 one, whose address has no bitrate, because
// it beats the AAC one of equal quality.
TEST(SomaChannels, ReadsTheChannelsAndTheirBestPlaylist) {
  const auto read = read_soma_channels(list(
      {channel(QStringLiteral("groovesalad"), QStringLiteral("Groove Salad"), QStringLiteral("ambient|electronica")),
       channel(QStringLiteral("dronezone"), QStringLiteral("Drone Zone"))}));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2);
  const SomaChannel& c = read->front();
  EXPECT_EQ(c.id, QStringLiteral("groovesalad"));
  EXPECT_EQ(c.title, QStringLiteral("Groove Salad"));
  EXPECT_EQ(c.genre, QStringLiteral("ambient|electronica"));
  EXPECT_EQ(c.description, QStringLiteral("Music for the night."));
  EXPECT_EQ(c.listeners, 1234);
  EXPECT_EQ(c.playlist, QStringLiteral("https://api.somafm.com/groovesalad.pls"));
  EXPECT_EQ(read->back().id, QStringLiteral("dronezone"));
}

// One channel each: kept as shown, or left out.
TEST(SomaChannels, ChannelsFieldByField) {
  // Starts from a channel that would be kept and replaces one field, so the outcome of a row can
  // be put down to that field alone.
  auto with = [](const char* field, const QJsonValue& value) {
    QJsonObject o = channel(QStringLiteral("x"), QStringLiteral("X"));
    o.insert(QLatin1String(field), value);
    return o;
  };
  // The same for a field that is absent, which the reader has to tell from one of the wrong type.
  auto without = [](const char* field) {
    QJsonObject o = channel(QStringLiteral("x"), QStringLiteral("X"));
    o.remove(QLatin1String(field));
    return o;
  };
  // The last two members default to what channel() supplies, so a row names them only where its
  // change should alter them.
  struct Row {
    const char* what;
    QJsonValue entry;
    bool kept;
    QString title = QStringLiteral("X");
    int listeners = 1234;
  };
  // Id, title and a usable playlist are required; a bad listener count only becomes 0. Overlong
  // text is treated by field: a title of 10,240 characters is cut to 200, but an id of 65 drops
  // the channel, as a shortened id would be a different one. In the row without a web address, the
  // bare string in the array is not taken as a playlist although it is an https address.
  const std::vector<Row> rows = {
      {"listeners as a number", with("listeners", 77), true, QStringLiteral("X"), 77},
      {"listeners not a number", with("listeners", QStringLiteral("many")), true, QStringLiteral("X"), 0},
      {"listeners missing", without("listeners"), true, QStringLiteral("X"), 0},
      {"a title of line breaks and blanks", with("title", QStringLiteral(" Late\n\tNight ")), true,
       QStringLiteral("Late Night")},
      {"a title of 10 KB is cut", with("title", QString(10240, QLatin1Char('t'))), true,
       QString(200, QLatin1Char('t'))},
      {"no genre or description", without("genre"), true},
      {"title missing", without("title"), false},
      {"title a number", with("title", 5), false},
      {"title blank", with("title", QStringLiteral("  ")), false},
      {"id missing", without("id"), false},
      {"id too long", with("id", QString(65, QLatin1Char('i'))), false},
      {"no playlists", without("playlists"), false},
      {"playlists not a list", with("playlists", QStringLiteral("x.pls")), false},
      {"no playlist with a web address",
       with("playlists", QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("file:///etc/passwd")},
                                                {QStringLiteral("format"), QStringLiteral("mp3")},
                                                {QStringLiteral("quality"), QStringLiteral("highest")}},
                                    QStringLiteral("https://p.example/a.pls")}),
       false},
      {"not an object", QJsonValue(QStringLiteral("channel")), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto read = read_soma_channels(list({row.entry}));
    ASSERT_TRUE(read.has_value());
    // The list itself must read well even when its only channel is left out, so a dropped channel
    // gives an empty list and not a failed read.
    ASSERT_EQ(read->size(), row.kept ? 1 : 0);
    if (row.kept) {
      EXPECT_EQ(read->front().title, row.title);
      EXPECT_EQ(read->front().listeners, row.listeners);
    }
  }
}

TEST(SomaChannels, RepliesThatAreNoChannelList) {
  // Builds 30,001 empty objects in about 90 KB of valid JSON. Entries without an id are otherwise
  // skipped, so it is the number of them that must make the reader refuse this reply.
  QByteArray many = "{\"channels\":[{}";
  for (int i = 0; i < 30000; ++i) many += ",{}";
  many += "]}";
  for (const QByteArray& reply :
       std::vector<QByteArray>{"", "not json", "[]", "{\"channels\":{}}", "{\"x\":[]}", "{\"channels\":[", many}) {
    // Only the start of the reply goes into the trace, since the last one would flood the output.
    SCOPED_TRACE(reply.left(40).constData());
    EXPECT_FALSE(read_soma_channels(reply).has_value());
  }
  // A byte-order mark, and bytes that are no UTF-8 in a title: read all the same.
  const auto marked = read_soma_channels(
      "\xEF\xBB\xBF" + list({channel(QStringLiteral("a"), QStringLiteral("A"))}).replace("\"A\"", "\"A\xFF\""));
  ASSERT_TRUE(marked.has_value());
  ASSERT_EQ(marked->size(), 1);
  // The byte 0xFF cannot occur in UTF-8, so decoding puts the replacement character U+FFFD in its
  // place and the rest of the title survives.
  EXPECT_EQ(marked->front().title, QStringLiteral(u"A\uFFFD"));
  // No channel in it is still a channel list.
  const auto none = read_soma_channels("{\"channels\":[]}");
  // Callers can tell an empty list, where a search simply finds nothing, from a reply that could
  // not be read.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->isEmpty());
}

// Each channel appears once, placed by the best field it matches, and channels that match in the
// same field keep the order of the list.
TEST(SomaSearch, TitleMatchesThenGenreThenDescription) {
  const QList<SomaChannel> channels = *read_soma_channels(list({
      channel(QStringLiteral("groovesalad"), QStringLiteral("Groove Salad"), QStringLiteral("ambient|electronica"),
              QStringLiteral("A nicely chilled plate of ambient beats and grooves.")),
      channel(QStringLiteral("dronezone"), QStringLiteral("Drone Zone"), QStringLiteral("ambient|space"),
              QStringLiteral("Served best chilled, safe with most medications.")),
      channel(QStringLiteral("lush"), QStringLiteral("Lush"), QStringLiteral("electronica|vocals"),
              QStringLiteral("Sensuous and mellow female vocals, with an electronic influence.")),
      channel(QStringLiteral("cafe"), QStringLiteral(u"Café Ambient"), QStringLiteral("lounge"),
              QStringLiteral("Coffee house grooves.")),
  }));
  struct Row {
    const char* query;
    QStringList found;
  };
  // For "ambient", Café Ambient moves from last to first by its title, then Groove Salad and Drone
  // Zone follow by genre. "groove" also finds "grooves" in a description, so parts of words count.
  // Several words must all match: "electronica vocals" leaves only Lush, and "ambient vocals"
  // leaves nothing. Case and accents are ignored, and a blank query gives the whole list.
  for (const Row& row : std::vector<Row>{
           {"", {"Groove Salad", "Drone Zone", "Lush", "Café Ambient"}},
           {"   ", {"Groove Salad", "Drone Zone", "Lush", "Café Ambient"}},
           {"ambient", {"Café Ambient", "Groove Salad", "Drone Zone"}},
           {"groove", {"Groove Salad", "Café Ambient"}},
           {"chilled", {"Groove Salad", "Drone Zone"}},
           {"electronica vocals", {"Lush"}},
           {"CAFE", {"Café Ambient"}},
           {"ambient vocals", {}},
       }) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(titles(find_soma_channels(channels, QString::fromUtf8(row.query))), row.found);
  }
}

// ---- the service's client on a loopback server ----

class SomaClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pages are looked up when a request comes in, so a test can change one between two calls;
    // a path with no page set gets a 404.
    server.setFallback([this](const LoopbackServer::Request& request) {
      Reply missing;
      missing.status = 404;
      return pages.value(request.target, missing);
    });
    // A short limit on silence, so that the cases whose server never answers end soon with "No
    // data".
    soma.client()->setInactivityTimeout(300);
  }

  // Runs a call and gives the text of the exception it throws. Without one the result is empty, so
  // a search for the expected words finds nothing and the test fails as it should.
  std::string failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  LoopbackServer server;
  QMap<QByteArray, Reply> pages;
  // Must stay declared after the server: members are initialised in order of declaration, and this
  // one needs the server's base address.
  SomaFm soma{server.base()};
};

// The page changes between two identical searches; a list remembered from the first would still
// give "Alpha", so "Alpha Two" and the two requests show that each search fetches anew.
TEST_F(SomaClient, SearchesTheListFetchedEachTime) {
  EXPECT_EQ(soma.listUrl(), server.url(QStringLiteral("/channels.json")));
  pages["/channels.json"] =
      LoopbackServer::html(list({channel(QStringLiteral("a"), QStringLiteral("Alpha"))}), "application/json");
  EXPECT_EQ(titles(soma.search(QStringLiteral("alpha"))), QStringList{QStringLiteral("Alpha")});
  pages["/channels.json"] =
      LoopbackServer::html(list({channel(QStringLiteral("b"), QStringLiteral("Alpha Two"))}), "application/json");
  EXPECT_EQ(titles(soma.search(QStringLiteral("alpha"))), QStringList{QStringLiteral("Alpha Two")});
  ASSERT_EQ(server.requests().size(), 2);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target, QByteArray("/channels.json"));
    EXPECT_EQ(request.headers.value("user-agent"), RadioBrowser::userAgent());
  }
}

TEST_F(SomaClient, AListThatFailsOrIsTooLargeEndsTheSearch) {
  Reply endless = LoopbackServer::html({}, "application/json");
  // Each call supplies another 64 KiB, so 16 of them make 1 MiB and the next goes past it. The
  // body has no end, so the size limit has to act while data is still arriving.
  endless.producer = [] { return QByteArray(64 * 1024, ' '); };
  for (const FailingReply& c :
       {FailingReply{"endless", endless, "larger than 1 MiB"},
        FailingReply{"never answers", never_answers(), "No data"}, FailingReply{"500", with_status(500), "500"},
        FailingReply{"no list", LoopbackServer::html("<html></html>"), "sent no channel list"}}) {
    SCOPED_TRACE(c.what);
    pages["/channels.json"] = c.reply;
    // The empty query matches every channel, so the failure can only come from fetching or reading
    // the list.
    const std::string why = failure([&] { soma.search(QString()); });
    EXPECT_NE(why.find(c.failure), std::string::npos) << why;
  }
}

// The stream of a channel: the first entry of its playlist, as a SHOUTcast tune-in reads one,
// and only an http or https address.
TEST_F(SomaClient, TheStreamIsTheFirstOfThePlaylist) {
  struct Row {
    const char* what;
    QByteArray pls;
    QString stream;  // empty: the tune-in fails
  };
  // The address is taken only when a Title1 follows File1, so a playlist without a title names no
  // stream. The expected addresses carry no line break, whether the lines end in LF or CR LF.
  const std::vector<Row> rows = {
      {"several entries",
       "[playlist]\nnumberofentries=2\nFile1=http://ice1.somafm.com/groovesalad-128-mp3\nTitle1=SomaFM: Groove "
       "Salad\nLength1=-1\nFile2=http://ice2.somafm.com/groovesalad-128-mp3\nTitle2=Two\nLength2=-1\nVersion=2\n",
       QStringLiteral("http://ice1.somafm.com/groovesalad-128-mp3")},
      {"CR LF", "[playlist]\r\nFile1=https://ice.example/a\r\nTitle1=A\r\n", QStringLiteral("https://ice.example/a")},
      {"no Title1", "[playlist]\nFile1=http://ice.example/a\nLength1=-1\n", QString()},
      {"a local file", "[playlist]\nFile1=file:///etc/passwd\nTitle1=A\n", QString()},
      {"a filter graph", "[playlist]\nFile1=av://lavfi:sine\nTitle1=A\n", QString()},
      {"no playlist", "<html>gone</html>", QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    pages["/groovesalad.pls"] = LoopbackServer::html(row.pls, "audio/x-scpls");
    const QString url = server.url(QStringLiteral("/groovesalad.pls"));
    // Both a missing entry and an address of another kind end in the same message, so the user is
    // told that the playlist names no stream.
    if (row.stream.isEmpty()) {
      EXPECT_NE(failure([&] { soma.stream(url); }).find("names no stream"), std::string::npos);
    } else {
      EXPECT_EQ(soma.stream(url), row.stream);
    }
  }
}

// A playlist that cannot be had ends the tune-in with what failed, and an address that is
// no web address is never asked for.
TEST_F(SomaClient, APlaylistThatFailsOrIsTooLargeEndsTheTuneIn) {
  Reply endless = LoopbackServer::html("[playlist]\n", "audio/x-scpls");
  endless.producer = [] { return QByteArray(64 * 1024, '\n'); };
  for (const FailingReply& c :
       {FailingReply{"endless", endless, "larger than 1 MiB"},
        FailingReply{"never answers", never_answers(), "No data"}, FailingReply{"404", with_status(404), "404"}}) {
    SCOPED_TRACE(c.what);
    pages["/groovesalad.pls"] = c.reply;
    const std::string why = failure([&] { soma.stream(server.url(QStringLiteral("/groovesalad.pls"))); });
    EXPECT_NE(why.find(c.failure), std::string::npos) << why;
  }
  // The cases above have sent requests of their own; clearing them makes the check at the end
  // speak for the two addresses below only.
  server.clearRequests();
  for (const QString& address : {QStringLiteral("file:///etc/passwd"), QStringLiteral("av://lavfi:sine")}) {
    const std::string why = failure([&] { soma.stream(address); });
    EXPECT_NE(why.find("Not an http or https address"), std::string::npos) << why;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
