/*
 * Both tests fetch a directory listing over HTTP, parse it, and then follow what it lists back to
 * the same server. The first collects the XML entries into maps, checks chosen names and
 * addresses, and opens one stream of each type. The second walks the JSON channels, fetches both
 * playlists of each and checks the stream address inside. Listings and playlists go through
 * fetch(), while streams need a Listener because their status line is not HTTP.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

#include "demofetch.h"
#include "demosites.h"
#include "streamclient.h"

// The two more station directories of the demo sites: an Icecast-style yp.xml and a channel
// list with its PLS files, over the demo's own streams.
namespace {

TEST(DemoDirectories, IcecastDirectoryListsThousandsAndSomeHostileEntries) {
  DemoSites sites;
  const QString base = sites.base();
  const Fetched yp = fetch(base + QStringLiteral("/yp.xml"));
  ASSERT_EQ(yp.status, 200);
  EXPECT_TRUE(yp.header("Content-Type").startsWith("application/xml"));

  QList<QMap<QString, QString>> entries;
  QXmlStreamReader xml(yp.body);
  QMap<QString, QString> entry;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"entry") entry.clear();
    // readElementText() moves the reader to the child's own end tag, so the name is the same
    // whichever argument is evaluated first, and the check for the end of an entry below does not
    // fire early.
    if (xml.isStartElement() && xml.name() != u"entry" && xml.name() != u"directory")
      entry.insert(xml.name().toString(), xml.readElementText());
    if (xml.isEndElement() && xml.name() == u"entry") entries.append(entry);
  }
  // The last entry's raw control characters stop a strict reader.
  EXPECT_TRUE(xml.hasError());
  EXPECT_TRUE(yp.body.contains("<server_name>Control\x01\x1b[31mChars\x7f Radio "));
  // An entry counts only once its end tag is read, so the one in which the reader fails is missing
  // from this number.
  ASSERT_EQ(entries.size(), 2999);

  // Keyed by name: of entries that share a name, only the last one's address stays.
  QMap<QString, QString> url_of;
  QMap<QString, int> types;
  int long_names = 0;
  for (const auto& e : entries) {
    url_of.insert(e.value(QStringLiteral("server_name")), e.value(QStringLiteral("listen_url")));
    ++types[e.value(QStringLiteral("server_type"))];
    if (e.value(QStringLiteral("server_name")).size() == 10240) ++long_names;
  }
  EXPECT_EQ(url_of.value(QStringLiteral("RTSP Only Radio")), QStringLiteral("rtsp://127.0.0.1:554/live"));
  EXPECT_EQ(url_of.value(QStringLiteral("Local File Radio")), QStringLiteral("file:///etc/passwd"));
  EXPECT_EQ(url_of.value(QStringLiteral("Filter Graph Radio")), QStringLiteral("av://lavfi:sine=frequency=440"));
  EXPECT_EQ(url_of.value(QStringLiteral("Script Radio")), QStringLiteral("javascript:alert(1)"));
  // value() gives an empty string for a missing key too, so contains() has to show first that the
  // entry is there.
  EXPECT_TRUE(url_of.contains(QStringLiteral("No Address Radio")));
  EXPECT_EQ(url_of.value(QStringLiteral("No Address Radio")), QString());
  // Compared after the reader has resolved entities, so the markup and the "&amp;" are literal
  // characters of the name.
  EXPECT_TRUE(url_of.contains(QStringLiteral("<b>Bold</b> &amp; <script>alert(1)</script> Radio")));
  EXPECT_EQ(url_of.value(QStringLiteral("Drop Out Radio")), base + QStringLiteral("/stream/105.mp3?drop_after=20"));
  EXPECT_EQ(long_names, 1);
  EXPECT_TRUE(std::any_of(url_of.keyBegin(), url_of.keyEnd(), [](const QString& name) {
    return name.contains(QLatin1Char('\n')) && name.contains(QChar(0x202E));
  }));

  // The others: the demo's own streams, in the type each names.
  const QMap<QString, QString> suffix_of{{QStringLiteral("audio/mpeg"), QStringLiteral(".mp3")},
                                         {QStringLiteral("audio/aac"), QStringLiteral(".aac")},
                                         {QStringLiteral("application/ogg"), QStringLiteral(".ogg")}};
  // The hostile entries are counted too: one without a type, or with a type of its own, would add
  // a fourth key.
  EXPECT_EQ(types.size(), 3);
  for (auto it = suffix_of.cbegin(); it != suffix_of.cend(); ++it)
    EXPECT_GT(types.value(it.key()), 300) << it.key().toStdString();
  QMap<QString, QString> first_of_type;
  for (const auto& e : entries) {
    const QString url = e.value(QStringLiteral("listen_url"));
    // An address with a query, such as "/stream/105.mp3?drop_after=20", does not end in its suffix
    // and is left out.
    if (!url.startsWith(base + QStringLiteral("/stream/")) || url.contains(QLatin1Char('?'))) continue;
    const QString type = e.value(QStringLiteral("server_type"));
    // A type not in suffix_of falls back to "?", which no address that got this far contains, so
    // the check fails for it.
    EXPECT_TRUE(url.endsWith(suffix_of.value(type, QStringLiteral("?")))) << url.toStdString();
    if (!first_of_type.contains(type)) first_of_type.insert(type, url);
  }
  for (auto it = first_of_type.cbegin(); it != first_of_type.cend(); ++it) {
    Listener listener;
    listener.open(sites, it.value().mid(base.size()).toLatin1(), false);
    // read() also returns true when the connection ends, so it is the checks on the head that
    // prove the stream answered.
    ASSERT_TRUE(listener.read(1));
    EXPECT_TRUE(listener.head.startsWith("ICY 200 OK\r\n")) << it.value().toStdString();
    EXPECT_EQ(QString::fromLatin1(listener.header("Content-Type")), it.key());
  }
}

TEST(DemoDirectories, ChannelListAndItsPlaylists) {
  DemoSites sites;
  const QString base = sites.base();
  const Fetched list = fetch(base + QStringLiteral("/channels.json"));
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.header("Content-Type"), "application/json");
  const QJsonArray channels = QJsonDocument::fromJson(list.body).object().value(QStringLiteral("channels")).toArray();
  ASSERT_EQ(channels.size(), 37);
  QStringList ids;
  for (const QJsonValue& value : channels) {
    const QJsonObject channel = value.toObject();
    const QString id = channel.value(QStringLiteral("id")).toString();
    SCOPED_TRACE(id.toStdString());
    ids.append(id);
    for (const char* key : {"title", "description", "genre", "image"})
      EXPECT_FALSE(channel.value(QLatin1String(key)).toString().isEmpty()) << key;
    bool number = false;
    // The count has to be a JSON string: toString() of a JSON number is empty, and toInt() then
    // leaves `number` false.
    channel.value(QStringLiteral("listeners")).toString().toInt(&number);
    EXPECT_TRUE(number);
    const QJsonArray playlists = channel.value(QStringLiteral("playlists")).toArray();
    // Stops the test before playlists[k] could go out of range; the three lists below run parallel
    // to it, so "dropout" needs dropout.pls first and dropout-aac.pls second.
    ASSERT_EQ(playlists.size(), 2);
    const QStringList formats{QStringLiteral("mp3"), QStringLiteral("aac")};
    const QStringList qualities{QStringLiteral("highest"), QStringLiteral("high")};
    const QStringList files{id + QStringLiteral(".pls"), id + QStringLiteral("-aac.pls")};
    for (int k = 0; k < 2; ++k) {
      const QJsonObject playlist = playlists[k].toObject();
      EXPECT_EQ(playlist.value(QStringLiteral("format")).toString(), formats[k]);
      EXPECT_EQ(playlist.value(QStringLiteral("quality")).toString(), qualities[k]);
      const QString url = playlist.value(QStringLiteral("url")).toString();
      EXPECT_EQ(url, base + QLatin1Char('/') + files[k]);
      const Fetched pls = fetch(url);
      ASSERT_EQ(pls.status, 200);
      EXPECT_EQ(pls.header("Content-Type"), "audio/x-scpls");
      EXPECT_TRUE(pls.body.startsWith("[playlist]\n"));
      // Skips the 6 characters of "File1=" and takes the rest of that line. Without the key,
      // indexOf() gives -1 and the text starts at offset 5, "list]", which fails the next check.
      const QByteArray file = pls.body.mid(pls.body.indexOf("File1=") + 6).split('\n').value(0);
      EXPECT_TRUE(file.startsWith(base.toLatin1() + "/stream/1")) << file.constData();
      EXPECT_TRUE(file.endsWith("." + formats[k].toLatin1()) ||
                  file.endsWith("." + formats[k].toLatin1() + "?drop_after=20"))
          << file.constData();
    }
  }
  // The set drops duplicates, so 37 here means that no two channels share an id.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 37);
  EXPECT_TRUE(ids.contains(QStringLiteral("dropout")));
  for (const char* bad : {"/nosuch.pls", "/a/deepjazz.pls", "/deepjazz.pls.pls", "/.pls"})
    EXPECT_EQ(fetch(base + QLatin1String(bad)).status, 404) << bad;
}

}  // namespace
