/*
 * Runs the demo sites on this machine and checks them from two sides. The window tests type a
 * query into a real TForm1 pointed at those sites, build the expected rows and addresses from the
 * catalogue functions for the same query, and compare the two as ordered lists. The remaining
 * tests leave the window out and fetch addresses directly, checking status, headers and body. Song
 * bodies go through read_wav, which takes the file apart, and samples_of, which turns its sound
 * into numbers to measure. Each test has its own DemoSites, so nothing carries over from one test
 * to the next.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <cmath>
#include <memory>

#include "app/form1.h"
#include "catalogue.h"
#include "demofetch.h"
#include "demosites.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radio/radiobrowser.h"
#include "search/archiveurls.h"
#include "search/scrapers.h"
#include "search/searchurls.h"
#include "stationdirectory.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/windowcommands.h"

// The demo sites as narlo sees them: the window searches them through its own scrapers and
// must list every song and station the sites meant to show, addressed back at them.
namespace {

// What the window shows for a song of the catalogue.
QString dilandau_line_of(const demo::Song& s) {
  // Title goes in first, then artist. Both pass through plain_text, because the catalogue's raw
  // text is not what the window is expected to show.
  return dilandau_line(demo::plain_text(s.title), demo::plain_text(s.artist));
}

// Members are destroyed in reverse order of declaration, so the window goes first, while the sites
// and the dialogs it was given still exist. Keep form declared last.
class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window can only be built once the sites have a host to give it. It takes over the fake
    // player, but shares the dialogs, so a test can read the notices afterwards.
    form = std::make_unique<TForm1>(sites_at(sites.host()), std::make_unique<FakePlayer>(), dialogs);
    form->show();
  }

  DemoSites sites;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<TForm1> form;
};

// Queries as users type them, and hostile ones whose text lands in the pages.
const char* const kQueries[] = {
    "Sigur Rós live", "AC/DC", "ÉTÉ", "a \"quoted\" },{ artist : \"x\" query", "<!-- info mp3 here --> <b>",
    "x=\"1\" ?id=2",
};

// Expected rows are gathered in the order the window must show them: all Dilandau pages first,
// then MP3Skull. Lines and urls grow together, so an index means the same song in both.
TEST_F(DemoWindowTest, SearchesListEverySongOfEveryPage) {
  for (const char* text : kQueries) {
    const QString query = QString::fromUtf8(text);
    SCOPED_TRACE(text);
    // Choice 2 searches Dilandau and MP3Skull in one go, which is why one search is checked
    // against both sites.
    search_songs(*form, 2, query);

    // The sites see the query as narlo's addresses spell it.
    const QString dilandau_query = QString(fold_accents(query)).replace(QLatin1Char(' '), QLatin1Char('-'));
    // Only the separator differs between the two sites: the two spaces of "Sigur Rós live" become
    // hyphens for Dilandau and underscores here. The catalogue must be asked with the spelling the
    // site receives, or the expected page would belong to another query.
    const QString mp3skull_query = QString(fold_accents(query)).replace(QLatin1Char(' '), QLatin1Char('_'));
    QStringList lines, urls;
    const int pages = demo::dilandau_page_count(dilandau_query);
    // At least three pages, so that a window reading only the first one cannot pass.
    EXPECT_GE(pages, 3);
    EXPECT_LE(pages, 6);
    // Pages are numbered from 1, and the last one is included.
    for (int k = 1; k <= pages; ++k)
      for (const demo::Song& s : demo::dilandau_page(dilandau_query, k)) {
        lines.append(dilandau_line_of(s));
        urls.append(sites.songUrl(s.id));
      }
    const QList<demo::Song> skull = demo::mp3skull_page(mp3skull_query);
    EXPECT_GE(skull.size(), 3);
    for (const demo::Song& s : skull) {
      // MP3Skull rows are spelled out here with the artist before the title.
      lines.append(demo::plain_text(s.artist) + QStringLiteral(" - ") + demo::plain_text(s.title));
      urls.append(sites.songUrl(s.id));
    }
    // Whole lists are compared, so a missing, doubled or misplaced row fails as surely as a wrong
    // one.
    EXPECT_EQ(form->ListBox->lines(), lines);
    EXPECT_EQ(form->result_urls, urls);
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
}

TEST_F(DemoWindowTest, PagesCarryAccentsOtherScriptsAndReferences) {
  // Somewhere in the catalogue's listing of a few queries: each kind of text at least once.
  QString shown;
  for (const char* text : {"one", "two", "three", "four"}) {
    search_songs(*form, 2, QString::fromUtf8(text));
    shown += form->ListBox->lines().join(QLatin1Char('\n'));
  }
  // A bare "&" must turn up here while "&amp;" must not below: together they show that references
  // were decoded, not merely dropped.
  for (const char16_t* piece : {u"é", u"ö", u"Кино", u"Θ", u"坂本", u"&", u"’"})
    EXPECT_TRUE(shown.contains(QString::fromUtf16(piece))) << QString::fromUtf16(piece).toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("&amp;")));
  // Catches numeric character references left undecoded, decimal or hexadecimal, since both begin
  // this way.
  EXPECT_FALSE(shown.contains(QStringLiteral("&#")));
}

// Every track of every item found, once, in the best format; the item without audio lists
// nothing; each address is the sites' own and serves the track's song.
TEST_F(DemoWindowTest, ArchiveSearchListsEveryTrackOfEveryItem) {
  for (const char* text : kQueries) {
    const QString query = QString::fromUtf8(text);
    SCOPED_TRACE(text);
    // Choice 3 is the Internet Archive. The catalogue is then asked with the query as typed,
    // without the folding and separators the other two sites need.
    search_songs(*form, 3, query);
    const QList<demo::ArchiveItem> items = demo::archive_search(query);
    // Stops the test on a wrong count, because items[2], the item without audio, is indexed next.
    ASSERT_EQ(items.size(), 6);
    EXPECT_TRUE(items[2].tracks.isEmpty());
    QStringList lines, urls;
    for (const demo::ArchiveItem& item : items)
      for (int t = 0; t < item.tracks.size(); ++t) {
        lines.append(plain_line(demo::plain_text(item.tracks[t].title), demo::plain_text(item.tracks[t].artist)));
        // The expected address joins the item's identifier with the track's file stem and ".mp3",
        // so a row taken from another format of the same track would not match.
        urls.append(archive_download_url(sites.base(), item.identifier,
                                         demo::archive_track_stem(item, t) + QStringLiteral(".mp3")));
      }
    // Five of the six items can have tracks, so ten rows mean two tracks an item on average; one
    // row per item would not be enough.
    EXPECT_GE(lines.size(), 10);
    EXPECT_EQ(form->ListBox->lines(), lines);
    EXPECT_EQ(form->result_urls, urls);
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
  // The addresses serve the tracks' songs, a folder, accents and all.
  search_songs(*form, 3, QStringLiteral("three"));
  const QList<demo::ArchiveItem> items = demo::archive_search(QStringLiteral("three"));
  int checked = 0;
  for (const demo::ArchiveItem& item : items) {
    if (item.tracks.isEmpty()) continue;
    // Looks up the address of the item's first track among the window's results. indexOf gives -1
    // when it is absent, and the assertion below stops the test before that is used as an index.
    const qsizetype at = form->result_urls.indexOf(archive_download_url(
        sites.base(), item.identifier, demo::archive_track_stem(item, 0) + QStringLiteral(".mp3")));
    ASSERT_GE(at, 0);
    const Fetched song = fetch(form->result_urls.at(at));
    const Fetched same = fetch(sites.songUrl(item.tracks[0].id));
    EXPECT_EQ(song.status, 200);
    EXPECT_TRUE(song.body.startsWith("RIFF"));
    // The same recording must come back under both addresses, the archive's and the plain song's,
    // byte for byte.
    EXPECT_EQ(song.body, same.body);
    ++checked;
  }
  // Six items less the one without audio leaves five, so none of the others may have been skipped.
  EXPECT_GE(checked, 5);
}

TEST_F(DemoWindowTest, StationSearchListsBothDirectoryPages) {
  search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("jazz and more"));
  QStringList titles, ids;
  for (int page = 1; page <= 2; ++page)
    for (const demo::Station& s : demo::directory_page(QStringLiteral("jazz and more"), page)) {
      titles.append(demo::plain_text(s.name));
      ids.append(QString::number(s.id));
    }
  // The two pages together must add up to the whole catalogue; otherwise the comparisons below
  // could pass on a partial list.
  EXPECT_EQ(titles.size(), demo::station_count());
  EXPECT_EQ(form->radiobox->lines(), titles);
  EXPECT_EQ(form->station_ids, ids);
}

TEST_F(DemoWindowTest, RadioBrowserListsWorkingStationsByNameThenTag) {
  for (const char* text : kQueries) {
    SCOPED_TRACE(text);
    const QString query = QString::fromUtf8(text);
    search_stations(*form, TForm1::kRadioBrowserDirectory, query);
    // What the directory's two replies hold, read as narlo reads them.
    QList<BrowserStation> parts[2];
    for (int i = 0; i < 2; ++i) {
      // The search is made of two addresses, by name at index 0 and by tag at index 1. Their order
      // matters, because the merge below puts the name matches first.
      const Fetched got = fetch(browser_search_urls(sites.base(), query).at(i));
      ASSERT_EQ(got.status, 200);
      parts[i] = read_browser_stations(QString::fromUtf8(got.body)).value();
    }
    // The expected list comes from the same reading and merging functions narlo uses, so comparing
    // it with the window proves little about the content. The stream prefix and the station count
    // below tie it to the demo sites themselves.
    const QList<BrowserStation> merged = merge_browser_stations(parts[0], parts[1]);
    QStringList names, streams;
    for (const BrowserStation& s : merged) {
      names.append(s.name);
      streams.append(s.stream);
      EXPECT_TRUE(s.stream.startsWith(sites.base() + QStringLiteral("/stream/"))) << s.stream.toStdString();
    }
    // Every station of the catalogue but the broken one, each once.
    EXPECT_EQ(merged.size(), demo::station_count() - 1);
    EXPECT_EQ(form->radiobox->lines(), names);
    EXPECT_EQ(form->radio_state.station_streams, streams);
    EXPECT_TRUE(form->scroll1->notice().isEmpty());
  }
}

TEST(DemoAddresses, RadioBrowserRepliesAreShapedAsTheDirectorysOwn) {
  DemoSites sites;
  // Asks for broken stations as well, so the reply holds all six and the one with lastcheckok 0
  // can be counted.
  const Fetched all = fetch(sites.base() + QStringLiteral("/json/stations/search?tag=jazz&hidebroken=false"));
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.header("Content-Type"), "application/json");
  // Text that is not valid JSON gives an empty array here, so the size assertion below also
  // catches a malformed reply.
  const QJsonArray stations = QJsonDocument::fromJson(all.body).array();
  ASSERT_EQ(stations.size(), 6);
  int broken = 0;
  for (const QJsonValue& entry : stations) {
    const QJsonObject s = entry.toObject();
    for (const char* text : {"stationuuid", "name", "url", "url_resolved", "tags", "codec"})
      EXPECT_TRUE(s.value(QLatin1String(text)).isString()) << text;
    // These must be JSON numbers: a count sent as a quoted string fails isDouble. That also makes
    // the toInt below reliable, since it would give 0 for a string.
    for (const char* number : {"clickcount", "lastcheckok", "bitrate", "votes"})
      EXPECT_TRUE(s.value(QLatin1String(number)).isDouble()) << number;
    if (s.value(QStringLiteral("lastcheckok")).toInt() == 0) ++broken;
  }
  EXPECT_EQ(broken, 1);

  const Fetched ordered =
      fetch(sites.base() + QStringLiteral("/json/stations/search?name=jazz&hidebroken=true&order=clickcount"
                                          "&reverse=true&limit=3"));
  const QJsonArray three = QJsonDocument::fromJson(ordered.body).array();
  ASSERT_EQ(three.size(), 3);
  // Each station is compared with the one before it, from the most clicked down. Equal counts are
  // allowed.
  for (qsizetype i = 1; i < three.size(); ++i)
    EXPECT_GE(three[i - 1].toObject().value(QStringLiteral("clickcount")).toInt(),
              three[i].toObject().value(QStringLiteral("clickcount")).toInt());

  // The click address is tried with an identifier the search has just returned, and must answer
  // with that station's resolved stream address.
  const QString uuid = three[0].toObject().value(QStringLiteral("stationuuid")).toString();
  const Fetched click = fetch(sites.base() + QStringLiteral("/json/url/") + uuid);
  ASSERT_EQ(click.status, 200);
  const QJsonObject counted = QJsonDocument::fromJson(click.body).object();
  EXPECT_TRUE(counted.value(QStringLiteral("ok")).toBool());
  EXPECT_EQ(counted.value(QStringLiteral("url")).toString(),
            three[0].toObject().value(QStringLiteral("url_resolved")).toString());
  // In turn: no identifier, a well-formed one that belongs to no station, a path climbing out of
  // the folder, and one whose last group is longer than the twelve digits of a UUID.
  for (const char* bad : {"/json/url/", "/json/url/6e61726c-6f00-4000-8000-000000000001", "/json/url/../../x",
                          "/json/url/6e61726c-6f00-4000-8000-99999999999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(fetch(sites.base() + QString::fromLatin1(bad)).status, 404);
  }
  // No match is still a successful search: an empty array, not an error.
  EXPECT_EQ(fetch(sites.base() + QStringLiteral("/json/stations/search?name=nothing")).body, "[]");
  EXPECT_EQ(fetch(sites.base() + QStringLiteral("/json/stations/search?tag=nothing")).body, "[]");
}

TEST_F(DemoWindowTest, TheEmptyQueryFindsNothingAnywhere) {
  // The word must be recognised whatever its capitals and surrounding spaces.
  for (const char* text : {"nothing", "Nothing", " nothing "}) {
    SCOPED_TRACE(text);
    // Notices pile up in the shared dialogs, so they are emptied before each search to let the
    // exact comparison below see that search alone.
    dialogs->notices.clear();
    search_songs(*form, 2, QString::fromUtf8(text));
    EXPECT_EQ(form->ListBox->count(), 0);
    // One notice for each site searched, Dilandau before MP3Skull.
    EXPECT_EQ(dialogs->notices,
              QStringList({QStringLiteral("Nothing found on Dilandau"), QStringLiteral("Nothing found on MP3Skull")}));
    dialogs->notices.clear();
    search_songs(*form, 3, QString::fromUtf8(text));
    EXPECT_EQ(form->ListBox->count(), 0);
    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Nothing found on Internet Archive")});
  }
  search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("nothing"));
  EXPECT_EQ(form->radiobox->count(), 0);
  EXPECT_TRUE(form->station_ids.isEmpty());
  search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("nothing"));
  EXPECT_EQ(form->radiobox->count(), 0);
  EXPECT_TRUE(form->station_ids.isEmpty());
  // Finding no station is not announced in the scrolling text either; the empty list is all the
  // user gets.
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
}

// ---- songs ----

struct Wav {
  int format = 0, channels = 0, rate = 0, bits = 0;
  QMap<QByteArray, QByteArray> info;  // INFO entries, terminating zero removed
  QByteArray pcm;
  // Stays false on every early return, so check it before relying on the other fields, which may
  // be filled only in part.
  bool ok = false;
};

// Reads a RIFF WAVE file chunk by chunk, as a player would.
Wav read_wav(const QByteArray& file) {
  Wav wav;
  // The length test comes first, because the size field is read straight from memory on the next
  // line.
  if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") return wav;
  // The RIFF size leaves out the first eight bytes, the tag and the size itself: a file of 1000
  // bytes must declare 992.
  if (qFromLittleEndian<quint32>(file.constData() + 4) != quint32(file.size() - 8)) return wav;
  qsizetype at = 12;
  while (at + 8 <= file.size()) {
    const QByteArray id = file.mid(at, 4);
    const qsizetype size = qFromLittleEndian<quint32>(file.constData() + at + 4);
    const QByteArray body = file.mid(at + 8, size);
    // mid() returns fewer bytes when a chunk claims more than the file has left, so a shorter body
    // means a truncated file.
    if (body.size() != size) return wav;
    if (id == "fmt ") {
      wav.format = qFromLittleEndian<quint16>(body.constData());
      wav.channels = qFromLittleEndian<quint16>(body.constData() + 2);
      wav.rate = int(qFromLittleEndian<quint32>(body.constData() + 4));
      // Offsets 8 to 13, the byte rate and block alignment, are passed over.
      wav.bits = qFromLittleEndian<quint16>(body.constData() + 14);
    } else if (id == "LIST" && body.startsWith("INFO")) {
      // Starts after the four letters "INFO". Each entry is a four-byte name, a four-byte length
      // and the value.
      for (qsizetype i = 4; i + 8 <= body.size();) {
        const qsizetype n = qFromLittleEndian<quint32>(body.constData() + i + 4);
        QByteArray value = body.mid(i + 8, n);
        if (value.endsWith('\0')) value.chop(1);
        wav.info.insert(body.mid(i, 4), value);
        // Values are padded to an even length and the pad byte is not counted in n: a value of 5
        // bytes advances by 8 + 5 + 1 = 14.
        i += 8 + n + (n % 2);
      }
    } else if (id == "data") {
      wav.pcm = body;
    }
    // Chunks are padded like the entries above; without the extra byte, everything after an
    // odd-sized chunk would be read one byte off.
    at += 8 + size + (size % 2);
  }
  // The walk must end exactly at the end of the file. A few stray bytes leave it short, and an odd
  // last chunk without its pad byte carries it one past.
  wav.ok = at == file.size();
  return wav;
}

// Reads signed 16-bit little-endian samples, channels left interleaved, so one second takes rate
// times channels entries. An odd last byte is ignored. Doubles let the caller square and sum them
// without overflow.
std::vector<double> samples_of(const QByteArray& pcm) {
  std::vector<double> out(std::size_t(pcm.size() / 2));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = qFromLittleEndian<qint16>(pcm.constData() + i * 2);
  return out;
}

TEST(DemoSongs, SongsAreTaggedWavPiecesOfTenToFortySeconds) {
  DemoSites sites;
  for (int id : {0, 1, 57, 300, 511, demo::song_count() - 1}) {
    SCOPED_TRACE(id);
    const Fetched got = fetch(sites.songUrl(id));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.header("Content-Length").toLongLong(), got.body.size());
    EXPECT_TRUE(got.header("Content-Type").startsWith("audio/"));
    const Wav wav = read_wav(got.body);
    // Stops here on a bad file: the length below divides by the rate and channels read from it.
    ASSERT_TRUE(wav.ok);
    // Format 1 is uncompressed PCM, which samples_of relies on together with the 16 bits checked
    // next.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_TRUE(wav.rate == 22050 || wav.rate == 44100);
    const demo::Song song = demo::song(id);
    // INAM holds the title and IART the artist, compared as UTF-8 so that accents and other
    // scripts count too.
    EXPECT_EQ(wav.info.value("INAM"), demo::plain_text(song.title).toUtf8());
    EXPECT_EQ(wav.info.value("IART"), demo::plain_text(song.artist).toUtf8());

    const std::vector<double> samples = samples_of(wav.pcm);
    // Samples of all channels are counted, hence the product: 882000 samples at 44100 Hz in stereo
    // last 10 seconds.
    const double seconds = double(samples.size()) / (wav.rate * wav.channels);
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 40);
    // Sound all through (no dead second before the final fade), never clipped.
    const std::size_t second = std::size_t(wav.rate * wav.channels);
    // Stops while a further whole second remains, which keeps the final fade out of the loudness
    // check. A song of 10.5 seconds is checked in nine windows, starting at seconds 0 to 8.
    for (std::size_t from = 0; from + 2 * second <= samples.size(); from += second) {
      double energy = 0, peak = 0;
      for (std::size_t i = from; i < from + second; ++i) {
        energy += samples[i] * samples[i];
        peak = std::max(peak, std::abs(samples[i]));
      }
      // The root mean square tells sound from near silence, which a single loud click in the peak
      // would hide.
      EXPECT_GT(std::sqrt(energy / double(second)), 500) << "second " << from / second;
      EXPECT_LT(peak, 32767) << "second " << from / second;
    }
  }
}

TEST(DemoSongs, EverySongIsItsOwnPieceAndStaysTheSame) {
  DemoSites sites;
  // Only the sound is compared, not the file: the tags alone would make any two songs differ.
  const QByteArray first = read_wav(fetch(sites.songUrl(10)).body).pcm;
  const QByteArray again = read_wav(fetch(sites.songUrl(10)).body).pcm;
  EXPECT_EQ(first, again);
  // A second set of sites must give the same song, so the sound may depend on the number alone and
  // not on the running instance.
  DemoSites restarted;
  EXPECT_EQ(read_wav(fetch(restarted.songUrl(10)).body).pcm, first);
  // Songs that share title, or artist, still differ from the first bar on.
  for (int other : {11, 10 + 12, 10 + 12 * 16}) {
    // The others are songs 11, 22 and 202. The 176400 bytes compared are four seconds at 22050 Hz
    // in mono, or one second at 44100 Hz in stereo.
    const QByteArray pcm = read_wav(fetch(sites.songUrl(other)).body).pcm;
    EXPECT_NE(pcm.left(22050 * 2 * 4), first.left(22050 * 2 * 4)) << other;
  }
}

TEST(DemoSongs, RangesServeTheRestOfASong) {
  DemoSites sites;
  const QByteArray whole = fetch(sites.songUrl(3)).body;
  const Fetched part = fetch(sites.songUrl(3), {{"Range", "bytes=1000-"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.mid(1000));
  // Range ends are inclusive, so the last position is the size less one, while the total after the
  // slash is the full size.
  EXPECT_EQ(part.header("Content-Range"),
            "bytes 1000-" + QByteArray::number(whole.size() - 1) + '/' + QByteArray::number(whole.size()));
  // Both ends count: 10 to 19 is ten bytes.
  EXPECT_EQ(fetch(sites.songUrl(3), {{"Range", "bytes=10-19"}}).body, whole.mid(10, 10));
  // A start equal to the size points one past the last byte, so there is nothing to serve.
  EXPECT_EQ(fetch(sites.songUrl(3), {{"Range", "bytes=" + QByteArray::number(whole.size()) + "-"}}).status, 416);
  // A range it does not understand gets the whole song.
  EXPECT_EQ(fetch(sites.songUrl(3), {{"Range", "bytes=-5"}}).body, whole);
}

// ---- addresses nobody gave out ----

TEST(DemoAddresses, UnknownOrMalformedAddressesAreNotFound) {
  DemoSites sites;
  // Among them are numbers outside the catalogue, one too long for 64 bits, and spellings a
  // lenient number parser might accept, such as a leading space or 0x. Page 7 lies above the six
  // pages a query can have and page 0 below the first; other entries put a valid name under the
  // wrong folder or extension.
  for (const char* target : {"/songs/-1.wav",
                             "/songs/768.wav",
                             "/songs/99999999999999999999.wav",
                             "/songs/1.mp3",
                             "/songs/ 1.wav",
                             "/songs/0x1.wav",
                             "/songs/",
                             "/stream/100",
                             "/stream/abc",
                             "/stream/",
                             "/sbin/tunein-station.pls?id=1",
                             "/sbin/tunein-station.pls?id=",
                             "/sbin/tunein-station.pls",
                             "/download_music/abc.html",
                             "/download_music/abc-7.html",
                             "/download_music/abc-0.html",
                             "/mp3/abc",
                             "/elsewhere",
                             "/download/narlo-demo-1/nope.mp3",
                             "/download/narlo-demo-99/01%20x.mp3",
                             "/download/narlo-demo-1",
                             "/download/songs/1.wav"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(fetch(sites.base() + QString::fromLatin1(target)).status, 404);
  }
}

// The archive's interfaces answer as the archive does: an unknown item is an empty object,
// a search for anything but JSON is refused.
TEST(DemoAddresses, ArchiveAnswersUnknownItemsAndOtherOutputsAsTheArchiveDoes) {
  DemoSites sites;
  const Fetched unknown = fetch(sites.base() + QStringLiteral("/metadata/no-such-item"));
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, QByteArray("{}"));
  EXPECT_EQ(fetch(sites.base() + QStringLiteral("/advancedsearch.php?q=x&output=xml")).status, 400);
  const Fetched search = fetch(sites.base() + QStringLiteral("/advancedsearch.php?q=x&rows=2&output=json"));
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(search.header("Content-Type"), QByteArray("application/json"));
  // Matched as text, so the reply has to be compact JSON with no space after the colon. With
  // rows=2 the count reported is 2.
  EXPECT_TRUE(search.body.contains(R"("numFound":2)")) << search.body.toStdString();
}

TEST(DemoAddresses, TuneInAnswersAPlaylistOfTheStationsStream) {
  DemoSites sites;
  const demo::Station station = demo::directory_page(QStringLiteral("jazz"), 1).value(0);
  const Fetched got = fetch(sites.base() + QStringLiteral("/sbin/tunein-station.pls?id=%1").arg(station.id));
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Content-Type"), "audio/x-scpls");
  // The text ends in a line break, which would otherwise leave an empty last element.
  const QStringList lines = QString::fromUtf8(got.body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // The order of the lines is checked too. The stream address carries the sites' own base, so a
  // player that opens the playlist comes back to them.
  EXPECT_EQ(lines, QStringList({QStringLiteral("[playlist]"), QStringLiteral("NumberOfEntries=1"),
                                QStringLiteral("File1=%1/stream/%2").arg(sites.base()).arg(station.id),
                                QStringLiteral("Title1=") + demo::plain_text(station.name),
                                QStringLiteral("Length1=-1"), QStringLiteral("Version=2")}));
}

TEST(DemoAddresses, LogsOnePrintableLinePerRequest) {
  DemoSites sites;
  QStringList log;
  sites.setLog([&](const QString& line) { log.append(line); });
  fetch(sites.base() + QStringLiteral("/mp3/abba.html"));
  // An escape sequence sent percent-encoded must stay encoded in the log.
  fetch(sites.base() + QStringLiteral("/nowhere%1B%5B31m"));
  LoopbackServer::Request raw;
  raw.method = "GET";
  raw.target = "/x\x1b[2J\x07";
  // Handed over directly rather than fetched, so that the raw control bytes reach the sites
  // unencoded.
  sites.answer(raw);
  // One line for each of the three requests; the indexing below depends on it.
  ASSERT_EQ(log.size(), 3);
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("GET /mp3/abba.html 200 ")));
  EXPECT_TRUE(log[0].endsWith(QStringLiteral(" bytes")));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("GET /nowhere%1B%5B31m 404 ")));
  // The escape and bell bytes each become "?", while the printable "[2J" between them stays. The
  // thirteen characters end with the first digit of the status, so any 4xx answer passes.
  EXPECT_EQ(log[2].left(13), QStringLiteral("GET /x?[2J? 4"));
}

}  // namespace
