// Speed of the Internet Archive search: reading item replies of growing size, and a whole
// search of 50 items over loopback whose item replies each take a while.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_archive

#include <QApplication>
#include <QElapsedTimer>
#include <clocale>
#include <cstdio>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "search/archivereader.h"
#include "support/fakes.h"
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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");

  std::printf("Reading an item reply (best of 5):\n");
  for (const int tracks : {20, 1000, 20000}) {
    const QByteArray reply = item_reply(tracks);
    std::size_t listed = 0;
    const double ms = best_ms(5, [&] { listed = archive_tracks(reply)->size(); });
    std::printf("  %6d tracks, %9lld bytes: %8.2f ms, %zu listed\n", tracks, static_cast<long long>(reply.size()), ms,
                listed);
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
  return 0;
}
