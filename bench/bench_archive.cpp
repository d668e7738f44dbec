// Speed of the Internet Archive search: reading item replies of growing size, and a whole
// search of 50 items over loopback whose item replies each take a while. Against hostile
// replies, from sites in a process of their own: the memory a whole search takes and the
// longest time the window's event loop stands still.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_archive
//   (bench_archive --hostile [shape...]: the hostile replies only; --serve: only their sites.)

#include <QApplication>
#include <QElapsedTimer>
#include <clocale>
#include <cstdio>

#include "app/form1.h"
#include "hostile.h"
#include "loopback/loopbackserver.h"
#include "platform/jsonlimit.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "search/archivereader.h"
#include "support/fakes.h"
#include "support/windowcommands.h"
#include "timing.h"

namespace {

// An item reply with `tracks` tracks, each a FLAC original with four derivatives and a
// spectrogram, as the archive keeps them.
QByteArray item_reply(int tracks) {
  QByteArray files;
  for (int t = 0; t < tracks; ++t) {
    const QByteArray stem = "disc 1/" + QByteArray::number(t) + " A track title of some length";
    const QByteArray tags = R"(,"title":"A track title )" + QByteArray::number(t) +
                            R"(","creator":"The Band","album":"Live","track":")" + QByteArray::number(t + 1) +
                            R"(","length":"245.71","mtime":"1734000000","size":"4194304","md5":"0123456789abcdef")";
    const QByteArray original = R"(,"original":")" + stem + R"(.flac")";
    if (t > 0) files += ',';
    files += R"({"name":")" + stem + R"(.flac","source":"original","format":"Flac")" + tags + "}";
    files += R"(,{"name":")" + stem + R"(.mp3","source":"derivative","format":"VBR MP3")" + tags + original + "}";
    files +=
        R"(,{"name":")" + stem + R"(_64kb.mp3","source":"derivative","format":"64Kbps MP3")" + tags + original + "}";
    files += R"(,{"name":")" + stem + R"(.ogg","source":"derivative","format":"Ogg Vorbis")" + tags + original + "}";
    files += R"(,{"name":")" + stem + R"(.png","source":"derivative","format":"PNG")" + original + "}";
  }
  return R"({"files":[)" + files + R"(],"metadata":{"identifier":"x","creator":"The Band"}})";
}

// How many values json_values_within counts in a text (the least limit it passes).
qsizetype values_of(const QByteArray& json) {
  qsizetype low = 1, high = json.size() + 1;
  while (low < high) {
    const qsizetype mid = low + (high - low) / 2;
    if (json_values_within(json, mid))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

// The hostile item replies, each sent for every item a search names.
struct Shape {
  const char* name;
  const char* what;
  QByteArray body;
};

std::vector<Shape> hostile_shapes() {
  std::vector<Shape> shapes;
  // The reply that held the window for seconds before replies had limits.
  shapes.push_back(
      {"empty30", "30 MiB of empty objects", R"({"files":[{})" + QByteArray(",{}").repeated((30 << 20) / 3) + "]}"});
  // Within the byte limit, far past the value limit.
  shapes.push_back({"empty2", "2 MiB of empty objects",
                    R"({"files":[{})" + QByteArray(",{}").repeated((kArchiveItemReplyLimit - 14) / 3) + "]}"});
  // The most a reply may hold: objects of one key each, to the value limit.
  QByteArray keyed = R"({"files":[{"b":1})";
  keyed += QByteArray(R"(,{"b":1})").repeated((kArchiveReplyValues - 8) / 3);
  shapes.push_back({"keyed", "one-key objects to the value limit", keyed + "]}"});
  // Audio files of long names to both limits: all read and grouped, 500 listed.
  QByteArray files = R"({"files":[)";
  // The root, "{", ":" and "[", then per file "{", two ":", one "," inside and one before it.
  qsizetype values = 4;
  for (int i = 0;; ++i) {
    const QByteArray file =
        R"({"name":")" + QByteArray::number(i) + QByteArray(60, 'n') + R"(.mp3","format":"VBR MP3"})";
    if (values + 5 > kArchiveReplyValues || files.size() + file.size() + 3 > kArchiveItemReplyLimit) break;
    files += (i ? "," : "") + file;
    values += 5;
  }
  shapes.push_back({"audio", "audio files to both limits", files + "]}"});
  shapes.push_back({"real", "a real item of 500 tracks", item_reply(500)});
  return shapes;
}

// The search names 3,000 items of the shape its query names; every item's reply is that shape.
int serve(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::vector<Shape> shapes = hostile_shapes();
  return serve_until_stdin_closes([&shapes](LoopbackServer& server) {
    server.setFallback([&shapes](const LoopbackServer::Request& r) {
      for (const Shape& shape : shapes) {
        const QByteArray name(shape.name);
        if (r.target.startsWith("/metadata/" + name + '-')) return LoopbackServer::html(shape.body, "application/json");
        // The query "(name) AND mediatype:(audio)", encoded.
        if (!r.target.contains("q=%28" + name + "%29%20AND")) continue;
        QByteArray docs;
        for (int i = 0; i < 3000; ++i)
          docs +=
              (i ? "," : "") + QByteArray(R"({"identifier":")") + shape.name + '-' + QByteArray::number(i) + R"("})";
        return LoopbackServer::html(R"({"response":{"docs":[)" + docs + "]}}", "application/json");
      }
      LoopbackServer::Reply none;
      none.status = 404;
      return none;
    });
  });
}

// Every shape, or only those named.
void hostile_benchmarks(const QStringList& only = {}) {
  std::printf(
      "Whole searches over hostile replies (3,000 items named, every item's reply the same), sites in their own "
      "process:\n");
  const ServerProcess sites;
  const std::unique_ptr<TForm1> window = hostile_window(sites, 3);
  if (!window) return;
  TForm1& form = *window;
  std::printf("  %-38s %10s %8s %8s %9s %12s %9s\n", "item reply", "bytes", "values", "lines", "seconds",
              "over idle MB", "stall ms");
  double worst_stall = 0, worst_mb = 0;
  for (const Shape& shape : hostile_shapes()) {
    if (!only.isEmpty() && !only.contains(QString::fromLatin1(shape.name))) continue;
    const Measured m = measure([&] { search_songs(form, 3, QString::fromLatin1(shape.name)); });
    if (!form.scroll1->notice().isEmpty()) std::printf("  (%s)\n", qPrintable(form.scroll1->notice()));
    std::printf("  %-38s %10lld %8lld %8d %9.2f %12.1f %9.1f\n", shape.what, static_cast<long long>(shape.body.size()),
                static_cast<long long>(values_of(shape.body)), static_cast<int>(form.ListBox->count()), m.seconds,
                m.over_idle_mb, m.longest_stall_ms);
    worst_stall = std::max(worst_stall, m.longest_stall_ms);
    worst_mb = std::max(worst_mb, m.over_idle_mb);
  }
  std::printf("  longest stall %.1f ms (goal < 100 ms: %s), memory over idle %.1f MB (goal < 128 MB: %s)\n",
              worst_stall, worst_stall < 100 ? "met" : "NOT MET", worst_mb, worst_mb < 128 ? "met" : "NOT MET");
}

// How fast item replies are read, and a whole search of slow items.
void reader_benchmarks() {
  std::printf("Reading a hostile item reply (best of 5):\n");
  for (const Shape& shape : hostile_shapes()) {
    std::size_t listed = 0;
    bool read = false;
    const double ms = best_ms(5, [&] {
      const auto got = archive_tracks(shape.body);
      read = got.has_value();
      listed = got ? got->size() : 0;
    });
    std::printf("  %-38s %9lld bytes, %8lld values: %8.2f ms, %s, %zu listed\n", shape.what,
                static_cast<long long>(shape.body.size()), static_cast<long long>(values_of(shape.body)), ms,
                read ? "read" : "refused unread", listed);
  }

  std::printf("Reading an item reply (best of 5):\n");
  for (const int tracks : {20, 500, 1000, 20000}) {
    const QByteArray reply = item_reply(tracks);
    std::size_t listed = 0;
    bool read = false;
    const double ms = best_ms(5, [&] {
      const auto got = archive_tracks(reply);
      read = got.has_value();
      listed = got ? got->size() : 0;
    });
    std::printf("  %6d tracks, %9lld bytes, %7lld values: %8.2f ms, %s, %zu listed\n", tracks,
                static_cast<long long>(reply.size()), static_cast<long long>(values_of(reply)), ms,
                read ? "read" : "refused unread", listed);
  }

  // 50 items of 20 tracks, each item reply 40 ms late.
  LoopbackServer server;
  QByteArray docs;
  for (int i = 0; i < 50; ++i) {
    const QByteArray id = "item-" + QByteArray::number(i);
    if (i > 0) docs += ',';
    docs += R"({"identifier":")" + id + R"(","title":"Item","creator":"Band"})";
    LoopbackServer::Reply reply = LoopbackServer::html(item_reply(20), "application/json");
    reply.delay_ms = 40;
    server.route("/metadata/" + id, reply);
  }
  const LoopbackServer::Reply search =
      LoopbackServer::html(R"({"response":{"numFound":50,"start":0,"docs":[)" + docs + "]}}", "application/json");
  server.setFallback([&](const LoopbackServer::Request&) { return search; });
  TForm1 form(sites_at(server.host()), std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  form.combo->setCurrentIndex(3);
  form.search->setText(QStringLiteral("live"));
  const double ms = best_ms(3, [&] {
    QChar enter(13);
    form.searchKeyPress(form.search, enter);
  });
  std::printf(
      "A search of 50 items of 20 tracks, each item reply 40 ms late (one after another: %d ms): "
      "%.0f ms, %d lines\n",
      50 * 40, ms, form.ListBox->count());
}

}  // namespace

int main(int argc, char** argv) {
  return hostile_main(argc, argv, serve, [argc, argv] {
    if (argc > 1 && QByteArray(argv[1]) == "--hostile") {
      QStringList only;
      for (int i = 2; i < argc; ++i) only.append(QString::fromLocal8Bit(argv[i]));
      hostile_benchmarks(only);
      return;
    }
    reader_benchmarks();
    hostile_benchmarks();
  });
}
