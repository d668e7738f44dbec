// The radio's station searches against hostile directory replies: the longest time the
// window's event loop stood still from Enter to the end of the search, and the peak memory.
// The directory is played by a loopback server on a thread of its own, so that serving the
// bytes costs the window nothing.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_radio

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "hostile.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radio/radiobrowser.h"
#include "support/fakes.h"
#include "timing.h"

namespace {

using Reply = LoopbackServer::Reply;

// A loopback server on a thread of its own, answering every request with reply(target).
class ServerThread {
 public:
  explicit ServerThread(std::function<Reply(const QByteArray&)> reply) {
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_,
        [&] {
          server_ = new LoopbackServer;
          server_->setFallback([reply](const LoopbackServer::Request& request) { return reply(request.target); });
          base_ = server_->base();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(
        &context_, [&] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  QString base() const { return base_; }

 private:
  QThread thread_;
  QObject context_;
  LoopbackServer* server_ = nullptr;
  QString base_;
};

struct Run {
  double ms = 0;              // from Enter to the return
  double longest_gap_ms = 0;  // longest wait between two turns of the 1 ms timer
  qint64 peak_over_kb = 0;    // VmHWM over the resident size before
  int listed = 0;
  QString notice;
};

// Enter in the radio view with the directory box at `directory`, the event loop watched by a
// timer that should turn every millisecond.
Run search(TForm1& form, int directory, const QString& query) {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const qint64 before_kb = status_kb("VmRSS");
  const bool peak = reset_peak();
  Run run;
  QElapsedTimer since_tick;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    run.longest_gap_ms = std::max(run.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
  });
  form.radiobuttonClick();
  form.directorycombo->setCurrentIndex(directory);
  form.search_radio->setText(query);
  QElapsedTimer clock;
  ticker.start();
  since_tick.start();
  clock.start();
  QChar enter(13);
  form.search_radioKeyPress(form.search_radio, enter);
  run.ms = clock.nsecsElapsed() / 1e6;
  run.longest_gap_ms = std::max(run.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
  ticker.stop();
  run.peak_over_kb = peak ? status_kb("VmHWM") - before_kb : -1;
  run.listed = form.radiobox->count();
  run.notice = form.scroll1->notice();
  return run;
}

void print(const char* what, const Run& run) {
  std::printf("  %-46s %8.1f %8.1f %9.1f %6d  %s\n", what, run.ms, run.longest_gap_ms, run.peak_over_kb / 1024.0,
              run.listed, qPrintable(run.notice.left(70)));
}

void header() { std::printf("  %-46s %8s %8s %9s %6s  %s\n", "reply", "ms", "gap ms", "peak MB", "lines", "notice"); }

QByteArray empty_objects(qint64 bytes) {
  QByteArray json = "[{}";
  json.reserve(bytes + 3);
  while (json.size() + 4 < bytes) json += ",{}";
  return json + "]";
}

// A station object as the directory sends it, about 1.2 kB with its 35 fields; `stretch`
// characters more in its name and tags.
QJsonObject station(int i, int stretch = 0) {
  const QString uuid = QStringLiteral("%1-0601-11e8-ae97-52543be04c81").arg(i, 8, 16, QLatin1Char('0'));
  return QJsonObject{
      {QStringLiteral("changeuuid"), uuid},
      {QStringLiteral("stationuuid"), uuid},
      {QStringLiteral("serveruuid"), uuid},
      {QStringLiteral("name"), QStringLiteral("Station %1 ").arg(i) + QString(stretch / 2, QLatin1Char('n'))},
      {QStringLiteral("url"), QStringLiteral("http://stream.example.org/%1.pls").arg(i)},
      {QStringLiteral("url_resolved"), QStringLiteral("http://stream.example.org:8000/%1.mp3").arg(i)},
      {QStringLiteral("homepage"), QStringLiteral("https://www.example.org/station/%1").arg(i)},
      {QStringLiteral("favicon"), QStringLiteral("https://www.example.org/station/%1/icon.png").arg(i)},
      {QStringLiteral("tags"), QStringLiteral("jazz,smooth jazz,lounge,") + QString(stretch / 2, QLatin1Char('t'))},
      {QStringLiteral("country"), QStringLiteral("Germany")},
      {QStringLiteral("countrycode"), QStringLiteral("DE")},
      {QStringLiteral("iso_3166_2"), QString()},
      {QStringLiteral("state"), QStringLiteral("Berlin")},
      {QStringLiteral("language"), QStringLiteral("german,english")},
      {QStringLiteral("languagecodes"), QStringLiteral("de,en")},
      {QStringLiteral("votes"), 120},
      {QStringLiteral("lastchangetime"), QStringLiteral("2024-01-02 03:04:05")},
      {QStringLiteral("lastchangetime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("codec"), QStringLiteral("MP3")},
      {QStringLiteral("bitrate"), 128},
      {QStringLiteral("hls"), 0},
      {QStringLiteral("lastcheckok"), 1},
      {QStringLiteral("lastchecktime"), QStringLiteral("2024-01-02 03:04:05")},
      {QStringLiteral("lastchecktime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("lastcheckoktime"), QStringLiteral("2024-01-02 03:04:05")},
      {QStringLiteral("lastcheckoktime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("lastlocalchecktime"), QStringLiteral("2024-01-02 03:04:05")},
      {QStringLiteral("lastlocalchecktime_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("clicktimestamp"), QStringLiteral("2024-01-02 03:04:05")},
      {QStringLiteral("clicktimestamp_iso8601"), QStringLiteral("2024-01-02T03:04:05Z")},
      {QStringLiteral("clickcount"), 4711},
      {QStringLiteral("clicktrend"), -3},
      {QStringLiteral("ssl_error"), 0},
      {QStringLiteral("geo_lat"), 52.52},
      {QStringLiteral("geo_long"), 13.40},
      {QStringLiteral("has_extended_info"), false},
  };
}

QByteArray stations(int count, int stretch = 0) {
  QJsonArray array;
  for (int i = 0; i < count; ++i) array.append(station(i, stretch));
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Reply json_reply(const QByteArray& body) { return LoopbackServer::html(body, "application/json"); }

// The body as it arrives without a length: the client knows its size only at the end.
Reply unannounced(const QByteArray& body) {
  Reply reply = json_reply(QByteArray());
  reply.producer = [body, at = qsizetype(0)]() mutable {
    const QByteArray chunk = body.mid(at, 64 * 1024);
    at += chunk.size();
    return chunk;
  };
  return reply;
}

// A reply of a directory and what it stands for.
struct Case {
  const char* what;
  Reply reply;
};

// Searches a directory answering with each case's reply, in a new window each, and prints
// the run; `after` may search that window again. The longest stall of them all.
double search_cases(TForm1* (*make)(const QString& base), const std::vector<Case>& cases, int directory,
                    const QString& query, const std::function<void(TForm1&, const Run&)>& after = {}) {
  double worst = 0;
  for (const Case& c : cases) {
    ServerThread server([reply = c.reply](const QByteArray&) { return reply; });
    std::unique_ptr<TForm1> form(make(server.base()));
    const Run run = search(*form, directory, query);
    print(c.what, run);
    worst = std::max(worst, run.longest_gap_ms);
    if (after) after(*form, run);
  }
  return worst;
}

void browser_replies(TForm1* (*make)(const QString& base)) {
  const QByteArray thirty = empty_objects(qint64(30) << 20);
  const QByteArray under_limit = empty_objects(kBrowserReplyLimit - 1024);
  // As many stations as the values allow, each stretched so that the reply nears the limit.
  const QByteArray largest = stations(kBrowserReplyValues / 75, 6500);
  std::printf("Radio Browser replies (both searches answered alike; largest taken: %lld bytes):\n",
              static_cast<long long>(largest.size()));
  header();
  const std::vector<Case> cases = {
      {"100 stations (a real reply)", json_reply(stations(100))},
      {"largest taken, near 2 MiB", json_reply(largest)},
      {"30 MiB of [{},...], length announced", json_reply(thirty)},
      {"30 MiB of [{},...], no length", unannounced(thirty)},
      {"2 MiB of [{},...] less 1 kB", json_reply(under_limit)},
      {"2 MiB of [[[[... less 1 kB", json_reply("[" + QByteArray(kBrowserReplyLimit - 1024, '['))},
  };
  const double worst = search_cases(make, cases, TForm1::kRadioBrowserDirectory, QStringLiteral("jazz"));
  std::printf("  longest stall of the event loop: %.1f ms (goal < 100 ms: %s)\n", worst,
              worst < 100 ? "met" : "NOT MET");

  // The reference: what reading 30 MiB of "[{},...]" in one go takes, as every search did.
  const double parse_ms = best_ms(1, [&] { (void)QJsonDocument::fromJson(thirty); });
  std::printf("  reference: QJsonDocument::fromJson of 30 MiB of [{},...] alone: %.0f ms\n", parse_ms);
}

// An Icecast directory document of `entries` entries of about 500 bytes, as the public
// directory writes them.
QByteArray icecast_document(int entries) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<directory>\n";
  xml.reserve(qsizetype(entries) * 520);
  for (int i = 0; i < entries; ++i) {
    const QByteArray n = QByteArray::number(i);
    xml += "<entry>\n<server_name>Caf\xC3\xA9 Radio " + n +
           " - the station &amp; its music</server_name>\n<listen_url>http://stream" + n +
           ".example.org:8000/live.mp3</listen_url>\n<server_type>audio/mpeg</server_type>\n"
           "<bitrate>128</bitrate>\n<samplerate>44100</samplerate>\n<channels>2</channels>\n"
           "<genre>Jazz Lounge Chillout " +
           n + "</genre>\n<current_song>Some Artist - A Song Title " + n + "</current_song>\n</entry>\n";
  }
  return xml + "</directory>\n";
}

void icecast_documents(TForm1* (*make)(const QString& base)) {
  const QByteArray endless_entry = "<entry><server_name>S</server_name><listen_url>http://s/</listen_url></entry>\n";
  Reply endless = json_reply(QByteArray());
  endless.producer = [endless_entry, first = true]() mutable {
    QByteArray chunk = first ? "<directory>\n" : "";
    first = false;
    return chunk + endless_entry.repeated(64 * 1024 / endless_entry.size());
  };
  const QByteArray real = icecast_document(10000);
  const QByteArray large = icecast_document(60000);
  // A comment that never ends and a document type declaration, as long as a document may be;
  // a shorter comment shows how the time grows with the length.
  const auto comment = [](int mib) { return "<directory>\n<!--" + QByteArray("comment ").repeated((mib << 20) / 8); };
  const QByteArray doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE directory [" +
                             QByteArray("<!ENTITY a \"aaaaaaaaaa\">").repeated((24 << 20) / 24);
  std::printf("Icecast directory documents (the first search reads the document as it arrives):\n");
  header();
  const std::vector<Case> cases = {
      {"10,000 entries (5 MB), length announced", json_reply(real)},
      {"10,000 entries, no length", unannounced(real)},
      {"60,000 entries (23 MB), no length", unannounced(large)},
      {"endless entries (refused at 32 MiB)", endless},
      {"8 MiB comment never closed, no length", unannounced(comment(8))},
      {"31 MiB comment never closed, no length", unannounced(comment(31))},
      {"24 MiB document type declaration, no length", unannounced(doctype)},
  };
  const double worst = search_cases(make, cases, TForm1::kIcecastDirectory, QStringLiteral("cafe jazz"),
                                    [](TForm1& form, const Run& run) {
                                      // A second search finds the document kept.
                                      if (run.listed > 0)
                                        print("  the next search, from the document kept",
                                              search(form, TForm1::kIcecastDirectory, QStringLiteral("radio 999")));
                                    });
  std::printf("  longest stall of the event loop: %.1f ms (goal < 50 ms: %s)\n", worst, worst < 50 ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  auto make = [](const QString& base) {
    Settings settings = sites_at(QStringLiteral("127.0.0.1:9"));
    settings.radiobrowser_url = base;
    settings.icecast_directory_url = base;
    settings.somafm_url = base;
    auto* form = new TForm1(settings, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
    form->show();
    return form;
  };
  browser_replies(make);
  icecast_documents(make);
  return 0;
}
