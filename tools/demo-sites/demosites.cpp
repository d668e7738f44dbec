/*
 * Answers HTTP requests with imitations of several music and radio sites, filled from the
 * catalogue. A request goes from the server's fallback handler, through filter_ if one is set, to
 * answer, where route picks a builder by path and the outcome is logged. Most builders return a
 * finished page or JSON object; songFile serves WAV data from a cache for both song and
 * archiveDownload, and stream returns callbacks that make audio while the connection lasts.
 * Streams record themselves in listeners_, which stationInfo reports, and may book a pause in
 * outages_, timed by clock_, during which their address is refused.
 */
#include "demosites.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

#include "catalogue.h"
#include "music.h"
#include "radiostream.h"
#include "stationdirectory.h"
#include "stationlists.h"

using Reply = LoopbackServer::Reply;
using Request = LoopbackServer::Request;

namespace {

// Text from a request shown in a page, and the log, is cut to this many characters.
constexpr qsizetype kMaxShownQuery = 100;
// Generated songs kept in memory, in kilobytes (a 40 s song is about 1.7 MB).
constexpr int kSongCacheKb = 96 * 1024;
// Radio streams start with a few seconds at once, then come at the pace they play.
constexpr double kStreamBurstSeconds = 4;
// A station that drops its listeners stays off the air this long unless told otherwise.
constexpr double kDefaultDownSeconds = 5;
// The longest drop_after and down_for there are, in seconds.
constexpr double kMaxDropSeconds = 3600;

const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kJson = "application/json";

// The text goes out as it stands, so anything taken from a request must have passed through
// escape_html first.
Reply page(const QString& html) { return LoopbackServer::html(html.toUtf8(), kHtml); }

Reply not_found(const QString& what) {
  // The text is cut before it is escaped; the other way round, the cut could fall inside a
  // character reference.
  Reply reply = page(QStringLiteral("<!DOCTYPE html><html><head><title>Not found</title></head>"
                                    "<body><h1>Not found</h1><p>%1</p></body></html>")
                         .arg(demo::escape_html(what.left(kMaxShownQuery))));
  reply.status = 404;
  return reply;
}

// A query as its address carries it: percent-decoded, cut to a sane length.
QString query_text(const QByteArray& encoded) { return QUrl::fromPercentEncoding(encoded).left(kMaxShownQuery); }

// A decimal id, or -1 for anything else (signs, blanks, huge numbers).
int parse_id(const QByteArray& text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
  const QString s = QString::fromLatin1(text);
  // Six digits always fit an int. Callers hand the -1 on to a catalogue lookup, which finds
  // nothing for it, so they need no check of their own.
  return digits.match(s).hasMatch() ? s.toInt() : -1;
}

// The title is inserted as markup, so callers pass it escaped. The body element is left open for
// the caller to close.
QString head(const QString& title) {
  return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n<body>\n")
      .arg(title);
}

// What a request looks like in the log: printable and short, whatever was sent.
QString loggable(const QByteArray& bytes) {
  QString out;
  for (const char c : bytes.left(300)) out += (uchar(c) < 0x20 || uchar(c) >= 0x7F) ? QLatin1Char('?') : QLatin1Char(c);
  return bytes.size() > 300 ? out + QStringLiteral("...") : out;
}

}  // namespace

DemoSites::DemoSites(quint16 port, QObject* parent) : QObject(parent), server_(port, this), songs_(kSongCacheKb) {
  // Must be running before the first stream request, which reads the time from it to place
  // outages.
  clock_.start();
  server_.setFallback([this](const Request& request) {
    // The filter receives the request and a function giving the usual answer. It may change the
    // request before asking, change the reply afterwards, or not ask at all; in that last case
    // nothing is logged, since logging happens inside answer.
    return filter_ ? filter_(request, [this](const Request& asked) { return answer(asked); }) : answer(request);
  });
}

// Has to agree with the "/songs/" prefix in route and the ".wav" that song() strips: id 205
// becomes "/songs/205.wav" and is parsed back to 205.
QString DemoSites::songUrl(int id) const { return base() + QStringLiteral("/songs/%1.wav").arg(id); }

Reply DemoSites::answer(const Request& request) {
  Reply reply = route(request);
  if (log_) {
    // A stream has no finished body whose size could be given.
    const QString size = reply.producer ? QStringLiteral("stream") : QStringLiteral("%1 bytes").arg(reply.body.size());
    // All four values go in through one arg call. Targets often hold percent codes such as "%20",
    // which chained calls would take for further placeholders.
    log_(QStringLiteral("%1 %2 %3 %4")
             .arg(loggable(request.method), loggable(request.target), QString::number(reply.status), size));
  }
  return reply;
}

Reply DemoSites::route(const Request& request) {
  // HEAD takes the same way as GET from here on, and its reply is built with the body included.
  if (request.method != "GET" && request.method != "HEAD") {
    Reply reply = page(QStringLiteral("<html><body>Method not allowed</body></html>"));
    reply.status = 405;
    reply.addHeader("Allow", "GET, HEAD");
    return reply;
  }
  // Splits at the first "?" only, so later ones stay part of the query; without one the query is
  // empty.
  const qsizetype mark = request.target.indexOf('?');
  const QByteArray path = mark < 0 ? request.target : request.target.left(mark);
  const QByteArray query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
  // Writes to rest only when the prefix matches, so a failed test leaves it alone. The prefixes
  // end in "/", which means "/mp3" by itself is not found while "/mp3/" reaches its builder with
  // empty text.
  const auto under = [](const QByteArray& text, const char* prefix, QByteArray* rest) {
    if (!text.startsWith(prefix)) return false;
    *rest = text.mid(qsizetype(qstrlen(prefix)));
    return true;
  };

  // A search query may hold a "?" that narlo sends as it stands: the pages take the whole
  // target after their path.
  const QByteArray& target = request.target;
  QByteArray rest;
  // The first match wins. Tests on target keep a "?" in the text they pass on; tests on path do
  // not, and their builders get the query separately or do without it.
  if (path == "/" || path == "/index.html") return index();
  if (under(target, "/download_music/", &rest)) return dilandau(rest);
  if (under(target, "/mp3/", &rest)) return mp3skull(rest);
  if (under(target, "/Internet-Radio/", &rest)) return directory(rest, 1);
  if (under(target, "/radio/", &rest)) return directory(rest, 2);
  if (path == "/sbin/tunein-station.pls") return tunein(query);
  if (path == "/json/stations/search") return demo::station_search(base(), query);
  if (under(path, "/json/url/", &rest)) return demo::station_click(base(), rest);
  if (path == "/advancedsearch.php") return archiveSearch(query);
  if (under(path, "/metadata/", &rest)) return archiveMetadata(rest);
  if (under(path, "/download/", &rest)) return archiveDownload(request, rest);
  if (under(path, "/songs/", &rest)) return song(request, rest);
  if (under(path, "/stream/", &rest)) return stream(request, rest, query);
  if (under(path, "/stations/", &rest)) return stationInfo(rest, query);
  if (path == "/yp.xml") return demo::icecast_directory(base());
  if (path == "/channels.json") return demo::channel_list(base());
  // Takes a playlist directly under the root only: "/x.pls" passes as "x.pls", while "/a/x.pls"
  // has a later slash and is not found. It stays behind the exact paths because
  // "/sbin/tunein-station.pls" has the same ending.
  if (path.endsWith(".pls") && path.lastIndexOf('/') == 0) return demo::channel_playlist(base(), path.mid(1));
  return not_found(QString::fromUtf8(path));
}

Reply DemoSites::index() {
  // The arg call belongs to the second literal alone, so the text from head is not searched for
  // placeholders. The sample links must keep to paths that route knows.
  return page(head(QStringLiteral("narlo demo sites")) +
              QStringLiteral("<h1>narlo demo sites</h1>\n<p>Every query finds songs and stations, except "
                             "&quot;%1&quot;, which finds nothing.</p>\n<ul>"
                             "<li><a href=\"/download_music/demo-1.html\">Dilandau: demo</a></li>"
                             "<li><a href=\"/mp3/demo.html\">MP3Skull: demo</a></li>"
                             "<li><a href=\"/Internet-Radio/demo\">Station directory: demo</a></li>"
                             "<li><a href=\"/advancedsearch.php?q=demo&amp;output=json\">Internet Archive: "
                             "demo</a></li>"
                             "</ul>\n</body></html>\n")
                  .arg(QLatin1String(demo::kEmptyQuery)));
}

Reply DemoSites::dilandau(const QByteArray& rest) {
  // "<query>-<page>.html", the query with "-" between its words.
  static const QRegularExpression shape(QStringLiteral("^(.*)-([0-9]{1,3})\\.html$"),
                                        QRegularExpression::DotMatchesEverythingOption);
  // The first group is greedy, so the page number is what follows the last "-": "blink-182-1.html"
  // is the query "blink-182" on page 1. Latin-1 maps each byte to one character, which lets the
  // next lines get the exact bytes back.
  const auto match = shape.match(QString::fromLatin1(rest));
  if (!match.hasMatch()) return not_found(QString::fromUtf8(rest));
  // Kept percent-encoded for the page links below; query is the decoded form that the catalogue
  // and the heading use.
  const QByteArray encoded = match.captured(1).toLatin1();
  const QString query = query_text(encoded);
  // Dashes are replaced only for display. The query itself keeps them, since the catalogue treats
  // them as spaces anyway. Escaping comes last, on the text as it will be shown.
  const QString shown = demo::escape_html(QString(query).replace(QLatin1Char('-'), QLatin1Char(' ')));
  const int number = match.captured(2).toInt();
  const int pages = demo::dilandau_page_count(query);

  QString html = head(shown + QStringLiteral(" mp3 download - Dilandau"));
  html += QStringLiteral("<h1>Music results for %1</h1>\n").arg(shown);
  // Comes before the range check, so the query that finds nothing gets this page for any page
  // number instead of a 404.
  if (pages == 0) {
    html += QStringLiteral("<div id=\"no_results\">Sorry, no results for %1.</div>\n</body></html>\n").arg(shown);
    return page(html);
  }
  if (number < 1 || number > pages) return not_found(QString::fromUtf8(rest));

  // Page links first, as the site has them: the current page as text, the others as links.
  html += QStringLiteral("<div class=\"pages\">");
  // The links repeat the query as it was sent, so following one gives the same query and the same
  // songs. One arg call fills both values because the encoded text may hold sequences like "%20"
  // that a second call would replace.
  for (int k = 1; k <= pages; ++k) {
    if (k == number)
      html += QStringLiteral("<span class=\"page_current\">%1</span> ").arg(k);
    else
      html += QStringLiteral("<a href=\"/download_music/%1-%2.html\" class=\"page_link page_number\">%2</a> ")
                  .arg(demo::escape_html(QString::fromLatin1(encoded)), QString::number(k));
  }
  html += QStringLiteral("</div>\n<ol class=\"songs\">\n");
  const QList<demo::Song> songs = demo::dilandau_page(query, number);
  // Artist and title are already in page form. Escaping them here would turn "&amp;" into
  // "&amp;amp;".
  for (const demo::Song& s : songs) html += QStringLiteral("<li>%1 - %2</li>\n").arg(s.artist, s.title);
  html += QStringLiteral("</ol>\n<script type=\"text/javascript\">\nvar playlist = [");
  // Same songs in the same order as the visible list, and still with character references, so a
  // reader of the script has to decode them. The strings stay whole because no table entry
  // contains a double quote or a backslash.
  for (qsizetype i = 0; i < songs.size(); ++i) {
    if (i > 0) html += QLatin1Char(',');
    html += QStringLiteral("{ artist : \"%1\", title : \"%2\", file : \"%3\" }")
                .arg(songs[i].artist, songs[i].title, songUrl(songs[i].id));
  }
  // JavaScript allows a comma before the closing bracket, and it adds no entry to the array.
  html += QStringLiteral(",];\n</script>\n</body></html>\n");
  return page(html);
}

Reply DemoSites::mp3skull(const QByteArray& rest) {
  if (!rest.endsWith(".html")) return not_found(QString::fromUtf8(rest));
  // Takes off the five characters of ".html" and decodes the rest: "daft_punk.html" gives
  // "daft_punk", which the catalogue reads as "daft punk".
  const QString query = query_text(rest.chopped(5));
  const QString shown = demo::escape_html(QString(query).replace(QLatin1Char('_'), QLatin1Char(' ')));
  QString html = head(shown + QStringLiteral(" - MP3Skull"));
  html += QStringLiteral("<h1>%1 mp3</h1>\n").arg(shown);
  const QList<demo::Song> songs = demo::mp3skull_page(query);
  // The list is empty only for the query that finds nothing; the loop below then adds no song and
  // the page closes as usual.
  if (songs.isEmpty()) html += QStringLiteral("<p class=\"none\">No results found for %1.</p>\n").arg(shown);
  for (const demo::Song& s : songs) {
    html += QStringLiteral(
                "<div id=\"song_html\" class=\"show1\">\n<!-- info mp3 here -->\n"
                "<div class=\"left\">353 kbps<br />WAV<br /></div>\n<div id=\"right_song\">\n"
                "<div style=\"font-size:15px;\"><b>%1 - %2</b></div>\n<div style=\"clear:both;\"></div>\n"
                "<div style=\"float:left;\"><a href=\"%3\" rel=\"nofollow\" target=\"_blank\">Download</a></div>\n"
                "</div>\n</div>\n")
                .arg(s.artist, s.title, songUrl(s.id));
  }
  return page(html + QStringLiteral("</body></html>\n"));
}

Reply DemoSites::directory(const QByteArray& rest, int number) {
  // Here the text is everything after the prefix, a "?" included. The page number comes from
  // route, 1 for "/Internet-Radio/" and 2 for "/radio/", and both pages end with the link to the
  // second.
  const QString query = query_text(rest);
  const QString shown = demo::escape_html(query);
  QString html = head(QStringLiteral("%1 - SHOUTcast Radio Directory").arg(shown));
  html += QStringLiteral("<h1>Stations for %1</h1>\n<ul class=\"stations\">\n").arg(shown);
  for (const demo::Station& s : demo::directory_page(query, number)) {
    // The name is used twice, as attribute and as text; its page form suits both. The id in the
    // link is what tunein parses.
    html += QStringLiteral(
                "<li class=\"station\"><a href=\"http://%1/sbin/tunein-station.pls?id=%2\" title=\"%3\">%3</a> "
                "<span class=\"genre\">%4</span> <span class=\"bitrate\">353 kbps</span></li>\n")
                .arg(host(), QString::number(s.id), s.name, s.genre);
  }
  // Every attribute below is quoted right after its "=": a station list ends at the first of them.
  html += QStringLiteral("</ul>\n<div class=\"footer\"><a class=\"more\" href=\"/radio/%1\">More stations</a></div>\n")
              .arg(demo::escape_html(QString::fromLatin1(rest.left(kMaxShownQuery))));
  return page(html + QStringLiteral("</body></html>\n"));
}

Reply DemoSites::tunein(const QByteArray& query) {
  // The id has to be the whole query: "id=101" works, but "id=101&x=1" leaves "101&x=1", which is
  // no number. A missing or bad id becomes -1 and ends in the same 404 as an unknown station.
  const int id = query.startsWith("id=") ? parse_id(query.mid(3)) : -1;
  const demo::Station station = demo::station(id);
  if (station.id < 0) return not_found(QStringLiteral("No such station"));
  Reply reply;
  // A playlist is not HTML, so the name is decoded first: "Radio Caf&#233; Jazz" is written with a
  // real é. A length of -1 is the playlist format's way of saying that the entry has no end.
  reply.body = QStringLiteral(
                   "[playlist]\r\nNumberOfEntries=1\r\nFile1=%1/stream/%2\r\nTitle1=%3\r\nLength1=-1\r\nVersion=2\r\n")
                   .arg(base(), QString::number(station.id), demo::plain_text(station.name))
                   .toUtf8();
  reply.addHeader("Content-Type", "audio/x-scpls");
  return reply;
}

Reply DemoSites::song(const Request& request, const QByteArray& rest) {
  // A name without ".wav" becomes id -1, which songFile answers as an unknown song.
  return songFile(request, rest.endsWith(".wav") ? parse_id(rest.chopped(4)) : -1);
}

Reply DemoSites::songFile(const Request& request, int id) {
  const demo::Song s = demo::song(id);
  if (s.id < 0) return not_found(QStringLiteral("No such song"));
  // The cache owns the array behind this pointer, so it may be used only until the next insert,
  // which can evict it.
  QByteArray* file = songs_.object(id);
  if (!file) {
    file = new QByteArray(demo::wav_file(demo::compose(demo::song_seed(id), 10, 40), demo::plain_text(s.title),
                                         demo::plain_text(s.artist)));
    // Read before the insert, because the insert takes ownership and may delete the array at once.
    const qsizetype size = file->size();
    // The cost is in kilobytes, the unit of kSongCacheKb, with one added so that no file counts as
    // free. Inserting may push out songs used less recently.
    songs_.insert(id, file, int(size / 1024) + 1);
    // Looked up again because QCache deletes an object that costs more than its limit; the pointer
    // from before the insert would then dangle.
    file = songs_.object(id);
    if (!file) return not_found(QStringLiteral("No such song"));  // larger than the whole cache
  }

  Reply reply;
  reply.addHeader("Content-Type", "audio/x-wav").addHeader("Accept-Ranges", "bytes");
  // A player seeking in the song asks for the rest of it from some byte on.
  static const QRegularExpression range(QStringLiteral("^bytes=([0-9]{1,12})-([0-9]{0,12})$"));
  const auto match = range.match(QString::fromLatin1(request.headers.value("range")));
  const qint64 size = file->size();
  // Other forms, such as "bytes=-500" or a list of ranges, do not match and get the whole file, as
  // does a request without the header. The copy shares the cached bytes and keeps them alive if
  // the song is evicted while the reply is being sent.
  if (!match.hasMatch()) {
    reply.body = *file;
    return reply;
  }
  const qint64 first = match.captured(1).toLongLong();
  // An open end means the last byte, and an end past the file is pulled back to it. For 1000
  // bytes, "bytes=200-" gives 200 to 999 and "bytes=900-5000" gives 900 to 999. Twelve digits fit
  // a qint64 easily.
  const qint64 last = match.captured(2).isEmpty() ? size - 1 : std::min(size - 1, match.captured(2).toLongLong());
  // A start at or past the end leaves nothing to send: with 1000 bytes, "bytes=1000-" gets 416 and
  // the header below tells the client the real size.
  if (first >= size || last < first) {
    reply.status = 416;
    reply.addHeader("Content-Range", "bytes */" + QByteArray::number(size));
    return reply;
  }
  reply.status = 206;
  // Both ends are inclusive, hence the one added: 200 to 299 is 100 bytes.
  reply.body = file->mid(first, last - first + 1);
  reply.addHeader("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size).toLatin1());
  return reply;
}

namespace {

// Passing the name of an original makes the entry a derivative of it; leaving it out makes the
// file an original itself. Time and size are fixed texts, the same for each file, so the size says
// nothing about the length of a download.
QJsonObject archive_file(const QString& name, const char* format, const QString& original = QString()) {
  QJsonObject file{
      {QStringLiteral("name"), name},
      {QStringLiteral("source"), original.isEmpty() ? QStringLiteral("original") : QStringLiteral("derivative")},
      {QStringLiteral("format"), QLatin1String(format)},
      {QStringLiteral("mtime"), QStringLiteral("1734000000")},
      {QStringLiteral("size"), QStringLiteral("1048576")}};
  if (!original.isEmpty()) file.insert(QStringLiteral("original"), original);
  return file;
}

// Despite its name, LoopbackServer::html serves here too, as the content type is handed to it.
Reply json(const QJsonObject& object) {
  return LoopbackServer::html(QJsonDocument(object).toJson(QJsonDocument::Compact), kJson);
}

}  // namespace

// The search the archive's Advanced Search interface answers: the words narlo put between
// the parentheses of its query (escapes removed) pick the items.
Reply DemoSites::archiveSearch(const QByteArray& query) {
  const QUrlQuery params(QString::fromLatin1(query));
  if (params.queryItemValue(QStringLiteral("output")) != u"json") {
    Reply reply = page(QStringLiteral("<html><body>Only output=json is played here.</body></html>"));
    reply.status = 400;
    return reply;
  }
  // Full decoding is asked for because the default leaves some percent codes in place, and they
  // would become part of the search words. The limit is four times the usual one, which leaves
  // room for escapes and the text around the words.
  QString q = params.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).left(4 * kMaxShownQuery);
  const QString audio = QStringLiteral(") AND mediatype:(audio)");
  // "(daft punk) AND mediatype:(audio)" becomes "daft punk": one character goes at the front and
  // the length of audio at the back. A query of any other shape is searched as a whole.
  if (q.startsWith(QLatin1Char('(')) && q.endsWith(audio)) q = q.mid(1, q.size() - 1 - audio.size());
  QString words;
  for (qsizetype i = 0; i < q.size(); ++i) {
    // Skips the backslash and takes the next character as it is, so "AC\/DC" becomes "AC/DC" and a
    // doubled backslash becomes one. A backslash at the very end has nothing to escape and is
    // kept.
    if (q[i] == QLatin1Char('\\') && i + 1 < q.size()) ++i;
    words += q[i];
  }
  bool ok = false;
  // Without a valid number ok stays false and all items found are listed; rows=0 is valid and
  // lists none. The reply repeats the number, 0 where it could not be read.
  const int rows = params.queryItemValue(QStringLiteral("rows")).toInt(&ok);
  const QList<demo::ArchiveItem> found = demo::archive_search(words);
  QJsonArray docs;
  for (const demo::ArchiveItem& item : found) {
    if (ok && docs.size() >= rows) break;
    // A creator comes as a string, or as a list where there are several.
    const QJsonValue creator = item.number % 2 == 0
                                   ? QJsonValue(item.creator)
                                   : QJsonValue(QJsonArray{item.creator, QStringLiteral("The Demo Ensemble")});
    docs.append(QJsonObject{{QStringLiteral("identifier"), item.identifier},
                            {QStringLiteral("title"), item.title},
                            {QStringLiteral("creator"), creator}});
  }
  // The count is of the items listed, after the rows limit, not of all those found. The query is
  // repeated without its wrapping but with its escapes.
  return json(QJsonObject{
      {QStringLiteral("responseHeader"),
       QJsonObject{{QStringLiteral("status"), 0},
                   {QStringLiteral("QTime"), 3},
                   {QStringLiteral("params"), QJsonObject{{QStringLiteral("query"), q},
                                                          {QStringLiteral("wt"), QStringLiteral("json")},
                                                          {QStringLiteral("rows"), QString::number(rows)}}}}},
      {QStringLiteral("response"),
       QJsonObject{
           {QStringLiteral("numFound"), docs.size()}, {QStringLiteral("start"), 0}, {QStringLiteral("docs"), docs}}}});
}

// An item's file list as the Metadata interface gives it: each track uploaded as FLAC with
// the archive's derivatives beside it (VBR MP3, 64 kbps MP3, Ogg Vorbis, a spectrogram).
Reply DemoSites::archiveMetadata(const QByteArray& rest) {
  const demo::ArchiveItem item = demo::archive_item(QString::fromLatin1(rest));
  // An unknown identifier is answered as the archive answers it: an empty object.
  if (item.number < 0) return json(QJsonObject());
  QJsonArray files;
  // These three files are in each item, so one without audio still has a file list, just no tracks
  // in it.
  files.append(archive_file(item.identifier + QStringLiteral("_meta.xml"), "Metadata"));
  files.append(archive_file(QStringLiteral("booklet.pdf"), "Text PDF"));
  files.append(archive_file(QStringLiteral("__ia_thumb.jpg"), "Item Tile"));
  for (int t = 0; t < item.tracks.size(); ++t) {
    // The stem comes from the same function that archiveDownload compares against, so a name
    // listed here can be fetched there. Building names in any other way would break the downloads.
    const QString stem = demo::archive_track_stem(item, t);
    const QString flac = stem + QStringLiteral(".flac");
    QJsonObject tags{{QStringLiteral("title"), demo::plain_text(item.tracks[t].title)},
                     {QStringLiteral("creator"), demo::plain_text(item.tracks[t].artist)},
                     {QStringLiteral("album"), item.title},
                     {QStringLiteral("track"), QString::number(t + 1)}};
    // The FLAC file is the original and the other three name it as their source.
    QList<QJsonObject> track{archive_file(flac, "Flac"), archive_file(stem + QStringLiteral(".mp3"), "VBR MP3", flac),
                             archive_file(stem + QStringLiteral("_64kb.mp3"), "64Kbps MP3", flac),
                             archive_file(stem + QStringLiteral(".ogg"), "Ogg Vorbis", flac)};
    // Goes by reference so that the tags end up in the stored objects; they must be in before the
    // next loop copies those into files. The picture added afterwards gets no tags.
    for (QJsonObject& file : track)
      for (auto it = tags.begin(); it != tags.end(); ++it) file.insert(it.key(), it.value());
    for (const QJsonObject& file : track) files.append(file);
    files.append(archive_file(stem + QStringLiteral(".png"), "PNG", flac));
  }
  return json(QJsonObject{
      {QStringLiteral("created"), 1734000000},
      {QStringLiteral("dir"), QStringLiteral("/0/items/") + item.identifier},
      {QStringLiteral("files"), files},
      {QStringLiteral("files_count"), files.size()},
      {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("identifier"), item.identifier},
                                               {QStringLiteral("mediatype"), QStringLiteral("audio")},
                                               {QStringLiteral("title"), item.title},
                                               {QStringLiteral("creator"), item.creator}}},
      {QStringLiteral("server"), host()},
  });
}

// A track's file in any of its formats: the demo has one generated WAV per song, and the
// player reads what it gets, whatever the name says.
Reply DemoSites::archiveDownload(const Request& request, const QByteArray& rest) {
  // Only the first slash separates identifier from file name; a later one belongs to the track's
  // folder, as in "narlo-demo-1/disc%201/...".
  const qsizetype slash = rest.indexOf('/');
  if (slash < 0) return not_found(QStringLiteral("No such file"));
  const demo::ArchiveItem item = demo::archive_item(QString::fromLatin1(rest.left(slash)));
  // Decoded after the split, so an encoded slash in the name cannot move the place where the
  // identifier ends.
  const QString name = QUrl::fromPercentEncoding(rest.mid(slash + 1));
  for (int t = 0; t < item.tracks.size(); ++t) {
    const QString stem = demo::archive_track_stem(item, t);
    // Only the audio names lead to a song. The booklet, the pictures and the metadata file are
    // listed but answered with 404. Each format of a track leads to the same song id and so to the
    // same cached WAV.
    for (const char* extension : {".flac", ".mp3", "_64kb.mp3", ".ogg"})
      if (name == stem + QLatin1String(extension)) return songFile(request, item.tracks[t].id);
  }
  return not_found(QStringLiteral("No such file"));
}

namespace {

Reply bad_request(const QString& why) {
  Reply reply = page(QStringLiteral("<html><body>%1</body></html>").arg(demo::escape_html(why)));
  reply.status = 400;
  return reply;
}

// A number of seconds in (0, kMaxDropSeconds], or in [0, ...] where zero is allowed; -1 for
// anything else, "nan" included (it passes every comparison that would reject it, and would
// then be turned into milliseconds of no defined value).
double seconds_value(const QUrlQuery& params, const char* key, bool zero_allowed) {
  bool ok = false;
  const double value = params.queryItemValue(QLatin1String(key)).toDouble(&ok);
  if (!ok || !(value >= 0 && value <= kMaxDropSeconds) || (value == 0 && !zero_allowed)) return -1;
  return value;
}

QJsonObject piece_object(const demo::PieceLog& piece) {
  return QJsonObject{{QStringLiteral("index"), qint64(piece.index)},
                     {QStringLiteral("title"), piece.title},
                     {QStringLiteral("artist"), piece.artist},
                     {QStringLiteral("song"), piece.song},
                     {QStringLiteral("audio_offset"), piece.audio_offset},
                     {QStringLiteral("stream_offset"), piece.stream_offset},
                     {QStringLiteral("start_seconds"), piece.start_seconds},
                     {QStringLiteral("sent_ms"), piece.sent_ms},
                     {QStringLiteral("announced_audio_offset"), piece.announced_audio_offset},
                     {QStringLiteral("announced_stream_offset"), piece.announced_stream_offset},
                     {QStringLiteral("announced_seconds"), piece.announced_seconds}};
}

// Shows the log at the moment of asking. While the connection is open the figures can still
// change; the ticket made in stream clears connected when it ends.
QJsonObject listener_object(const demo::ListenerLog& log) {
  return QJsonObject{{QStringLiteral("listener"), log.id},
                     {QStringLiteral("station"), log.station},
                     {QStringLiteral("format"), QLatin1String(demo::format_name(log.format))},
                     {QStringLiteral("metaint"), log.metaint},
                     {QStringLiteral("connected"), log.connected},
                     {QStringLiteral("audio_bytes"), log.audio_bytes},
                     {QStringLiteral("stream_bytes"), log.stream_bytes}};
}

}  // namespace

// GET /stations/<id>/listeners: the station's connections, open now and so far, and its
// latest listeners. GET /stations/<id>/pieces[?listener=<n>]: the pieces a listener got
// (the station's latest listener without a number).
Reply DemoSites::stationInfo(const QByteArray& rest, const QByteArray& query) {
  const qsizetype slash = rest.indexOf('/');
  const demo::Station station = demo::station(parse_id(rest.left(slash)));
  // Without a slash this stays empty, which matches neither word below, so "/stations/101" alone
  // gets a 404.
  const QByteArray what = slash < 0 ? QByteArray() : rest.mid(slash + 1);
  if (station.id < 0 || (what != "listeners" && what != "pieces")) return not_found(QStringLiteral("No such station"));
  if (what == "listeners") {
    QJsonArray latest;
    // recent holds the latest listeners of all stations together and drops the oldest, so the
    // connections count can be larger than this list. A station nobody has listened to has no
    // entry in either counter and reports 0.
    for (const auto& log : listeners_->recent)
      if (log->station == station.id) latest.append(listener_object(*log));
    return json(QJsonObject{{QStringLiteral("station"), station.id},
                            {QStringLiteral("listening"), listeners_->listening.value(station.id)},
                            {QStringLiteral("connections"), listeners_->connections.value(station.id)},
                            {QStringLiteral("listeners"), latest}});
  }
  const QUrlQuery params(QString::fromLatin1(query));
  const bool chosen = params.hasQueryItem(QStringLiteral("listener"));
  // Without the parameter the number is not looked at; the station alone decides.
  const int wanted = chosen ? parse_id(params.queryItemValue(QStringLiteral("listener")).toLatin1()) : -1;
  std::shared_ptr<demo::ListenerLog> found;
  // There is no break, so the last match stays. New logs are added at the back, which makes that
  // the station's latest listener when no number was given. A listener whose log has been dropped
  // is answered like one that never was.
  for (const auto& log : listeners_->recent)
    if (log->station == station.id && (!chosen || log->id == wanted)) found = log;
  if (!found) {
    Reply reply = json(QJsonObject{{QStringLiteral("error"), QStringLiteral("No such listener")}});
    reply.status = 404;
    return reply;
  }
  QJsonObject object = listener_object(*found);
  QJsonArray pieces;
  for (const demo::PieceLog& piece : found->pieces) pieces.append(piece_object(piece));
  object.insert(QStringLiteral("pieces"), pieces);
  return json(object);
}

// GET /stream/<id>[.mp3|.aac|.ogg][?drop_after=<s>[&down_for=<s>]][&piece_seconds=<s>]: the
// station's endless stream. With drop_after, the connection is closed that many seconds after
// it began, and the same address then answers 503 for down_for seconds (5 by default), then
// serves again. With piece_seconds, every piece lasts that long (up to a minute) instead of
// 20 to 30 s, so a test sees many title changes.
Reply DemoSites::stream(const Request& request, const QByteArray& rest, const QByteArray& query) {
  // WAV is the format of an address without a suffix: "101" is WAV and "101.mp3" is station 101 as
  // MP3. "101.wav" is not recognised, because its ending stays in the id text and fails to parse.
  demo::StreamFormat format = demo::StreamFormat::Wav;
  QByteArray id_text = rest;
  for (const demo::StreamFormat f : {demo::StreamFormat::Mp3, demo::StreamFormat::Aac, demo::StreamFormat::Ogg}) {
    const QByteArray suffix = demo::format_suffix(f);
    if (!rest.endsWith(suffix)) continue;
    format = f;
    id_text = rest.chopped(suffix.size());
  }
  const demo::Station station = demo::station(parse_id(id_text));
  if (station.id < 0) return not_found(QStringLiteral("No such stream"));

  const qint64 now = clock_.elapsed();
  // The key is the whole target, parameters included, so an outage stops only the exact address
  // that asked for it; the same station under another address goes on playing.
  const Outage outage = outages_.value(request.target);
  // The start counts as part of the outage and the end does not. A refused request returns before
  // any log is made, so it appears in no listener count.
  if (now >= outage.from && now < outage.until) {
    Reply reply = page(QStringLiteral("<html><body>The station is off the air for a moment.</body></html>"));
    reply.status = 503;
    // Rounded up to whole seconds: 2500 ms left gives 3 and 1 ms gives 1, so a client that waits
    // as told does not come back early.
    reply.addHeader("Retry-After", QByteArray::number((outage.until - now + 999) / 1000));
    return reply;
  }
  const QUrlQuery params(QString::fromLatin1(query));
  // Zero is passed on when the parameter is absent and leaves the length of the pieces to
  // RadioStream.
  double piece_seconds = 0;
  if (params.hasQueryItem(QStringLiteral("piece_seconds"))) {
    bool ok = false;
    piece_seconds = params.queryItemValue(QStringLiteral("piece_seconds")).toDouble(&ok);
    // At least a second, so a test's pieces stay longer than a frame or a metadata interval.
    if (!ok || !(piece_seconds >= 1 && piece_seconds <= demo::RadioStream::kMaxPieceSeconds))
      return bad_request(QStringLiteral("piece_seconds takes seconds, from 1 to 60"));
  }
  // Stays -1 when no drop was asked for, which the test near the end relies on. down_for is read
  // only together with drop_after and is otherwise ignored.
  double drop_after = -1;
  double down_for = kDefaultDownSeconds;
  if (params.hasQueryItem(QStringLiteral("drop_after"))) {
    drop_after = seconds_value(params, "drop_after", false);
    if (drop_after < 0) return bad_request(QStringLiteral("drop_after takes seconds, up to an hour"));
    if (params.hasQueryItem(QStringLiteral("down_for"))) {
      down_for = seconds_value(params, "down_for", true);
      if (down_for < 0) return bad_request(QStringLiteral("down_for takes seconds, up to an hour"));
    }
  }

  // Ogg names its pieces in its own headers; the others in metadata blocks when asked.
  const bool metadata = format != demo::StreamFormat::Ogg && request.headers.value("icy-metadata").trimmed() == "1";
  // Shared between the list of recent listeners, the radio and the ticket, so it outlives its
  // place in the list while the connection is open, and can still be reported after the connection
  // has closed.
  auto log = std::make_shared<demo::ListenerLog>();
  log->id = listeners_->next_id++;
  log->station = station.id;
  log->format = format;
  log->metaint = metadata ? kMetaInt : 0;
  auto radio = std::make_shared<demo::RadioStream>(station.id, log->metaint, format, log, piece_seconds);
  if (!radio->ok()) {
    // Only when the installed libraries lack the encoder.
    Reply reply = page(QStringLiteral("<html><body>This format cannot be made here.</body></html>"));
    reply.status = 501;
    return reply;
  }
  // Recorded only once the stream is known to work. A failed attempt has used up a listener number
  // but appears neither in the list nor in the counts.
  listeners_->recent.push_back(log);
  while (int(listeners_->recent.size()) > kMaxListenerLogs) listeners_->recent.pop_front();
  // Taken back by the ticket below, so no return may come between this and the ticket, or the
  // station would count a listener for good.
  ++listeners_->listening[station.id];
  ++listeners_->connections[station.id];
  // Leaves the count of open connections when the last copy of the reply goes, that is when
  // the connection ends.
  std::shared_ptr<void> ticket(nullptr, [listeners = listeners_, log](void*) {
    // A shared_ptr made from nullptr with a deleter still runs that deleter when its last owner
    // goes. The lambda holds its own copies of listeners_ and log rather than this, because it
    // runs long after the function has returned.
    log->connected = false;
    --listeners->listening[log->station];
  });

  Reply reply;
  // Replaces the usual HTTP status line with the one SHOUTcast servers send. Among the headers
  // that follow, the listener header carries the number that "/stations/<id>/pieces?listener=<n>"
  // takes, so a client can ask about its own connection.
  reply.status_line = "ICY 200 OK";
  reply.addHeader("Content-Type", demo::format_content_type(format))
      .addHeader("icy-notice1", "<BR>A generated stream of the narlo demo sites<BR>")
      .addHeader("icy-name", demo::plain_text(station.name).toUtf8())
      .addHeader("icy-genre", station.genre.toUtf8())
      .addHeader("icy-url", base().toUtf8())
      .addHeader("icy-pub", "0")
      .addHeader("icy-br", QByteArray::number(format == demo::StreamFormat::Wav ? demo::kSampleRate * 16 / 1000 : 64))
      .addHeader(kListenerHeader, QByteArray::number(log->id));
  // Announced only when the radio was given the same interval. If the two differed, a player would
  // take audio for metadata, or metadata for audio.
  if (metadata) reply.addHeader("icy-metaint", QByteArray::number(kMetaInt));
  // Capturing the ticket is what keeps the listener counted: without it, the last copy would go
  // when this function returns and the station would show nobody listening. The radio is shared
  // with ready, so both work on the same stream position.
  reply.producer = [radio, ticket] { return radio->next(); };
  reply.ready = [radio] { return radio->due(kStreamBurstSeconds); };
  if (drop_after > 0) {
    // An hour is 3,600,000 ms, which fits an int. At now = 10000 with drop_after=2 and down_for=5,
    // the connection closes after 2000 ms and the address is refused from 12000 up to 17000.
    const qint64 drop_ms = qint64(drop_after * 1000);
    reply.close_after_ms = int(drop_ms);
    // Keeps the table bounded, as each new address may add an entry. Outages already over are
    // removed first; if it is still full, the new one is not recorded, so the connection closes on
    // time but the address goes on answering.
    if (outages_.size() >= kMaxOutages)
      outages_.removeIf([now](const auto& entry) { return entry.value().until <= now; });
    if (outages_.size() < kMaxOutages)
      outages_.insert(request.target, Outage{now + drop_ms, now + drop_ms + qint64(down_for * 1000)});
  }
  return reply;
}
