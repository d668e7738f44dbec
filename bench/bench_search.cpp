// Speed of the music search: the page scrapers against a plain find pass over the same
// text, a ten-page Dilandau search over loopback, page by page against all at once, and the
// same search with every page first redirected by a body without end against empty ones.
// Memory: a whole search (both sites) over hostile pages, each at the page limit and full
// of minimal entries, from sites in a process of their own.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_search
//   (bench_search --serve runs only the hostile sites and prints their port.)

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "hostile.h"
#include "loopback/loopbackserver.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "search/scrapers.h"
#include "search/searchurls.h"
#include "support/endlessredirect.h"
#include "support/fakes.h"
#include "support/searchpages.h"
#include "support/windowcommands.h"
#include "timing.h"

namespace {

// A result page of about `entries` * 480 bytes plus its frame, like the site's: each entry
// carries a few fields the scraper skips.
QByteArray dilandau_page(int entries, int page_links) {
  QByteArray page = "<!DOCTYPE html><html><head><title>Results</title></head><body>\n";
  for (int i = 2; i <= page_links; ++i) page += "<a class=\"page_link page_number\">" + QByteArray::number(i) + "</a>";
  page += QByteArray(20000, ' ');
  page += "\n<script type=\"text/javascript\">\nvar playlist = [";
  const QByteArray filler(300, 'i');
  for (int i = 0; i < entries; ++i) {
    const QByteArray n = QByteArray::number(i);
    page += "{ id : \"" + n + "\", image : \"http://img.example.org/cover/" + n + ".jpg\", artist : \"Artist number " +
            n + "\", title : \"A song title with a few words " + n + "\", file : \"http://files.example.org/songs/" +
            n + ".mp3\", duration : \"3:2" + n.right(1) + "\", info : \"" + filler + "\" },";
  }
  page += "];\n</script>\n";
  page += QByteArray(20000, ' ') + "</body></html>\n";
  return page;
}

QByteArray mp3skull_page(int blocks) {
  QByteArray page = "<!DOCTYPE html><html><body><div id=\"content\">\n";
  const QByteArray filler(250, 'x');
  for (int i = 0; i < blocks; ++i) {
    const QByteArray n = QByteArray::number(i);
    page += "<div id=\"song_html\" class=\"show" + n +
            "\">\n<!-- info mp3 here -->\n<div class=\"left\">192 kbps<br />3:45<br />5.2 mb</div>\n"
            "<div style=\"font-size:15px;\"><b>Artist " +
            n + " - A song title " + n +
            " mp3</b></div>\n"
            "<div class=\"info\">" +
            filler +
            "</div>\n"
            "<div style=\"float:left;\"><a href=\"http://files.example.org/songs/" +
            n + ".mp3\" rel=\"nofollow\" target=\"_blank\">Download</a></div>\n</div>\n";
  }
  return page + "</div></body></html>\n";
}

// One plain pass: every occurrence of a marker found with std::string_view::find.
template <typename Char>
std::size_t count_occurrences(std::basic_string_view<Char> text, std::basic_string_view<Char> marker) {
  std::size_t n = 0;
  for (std::size_t at = text.find(marker); at != text.npos; at = text.find(marker, at + marker.size())) ++n;
  return n;
}

volatile std::size_t sink;

void scraper_benchmarks() {
  // Every entry of these pages, past the bound a search keeps: the speed of the cutting.
  std::printf("== page scrapers (every entry) ==\n");
  for (int entries : {5000, 10000, 20000}) {
    const QByteArray bytes = dilandau_page(entries, 10);
    const QString text = QString::fromLatin1(bytes);
    const double mb = bytes.size() / 1e6;
    const std::string_view bytes_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const std::u16string_view text_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<std::size_t>(text.size()));
    const double find8 = best_ms(5, [&] { sink = count_occurrences(bytes_view, std::string_view(" },{")); });
    const double find16 = best_ms(5, [&] { sink = count_occurrences(text_view, std::u16string_view(u" },{")); });
    std::size_t listed = 0;
    const double scrape = best_ms(5, [&] { listed = dilandau_entries(text, INT_MAX).size(); });
    const double lines = best_ms(3, [&] {
      for (const DilandauEntry& e : dilandau_entries(text, INT_MAX))
        sink = static_cast<std::size_t>(dilandau_line(e.title, e.artist).size());
    });
    std::printf(
        "Dilandau %5d entries, %5.2f MB: entries %7.2f ms (%6.2f ms/MB), with lines %7.2f ms; "
        "find pass 8-bit %6.2f ms (ratio %.2f), 16-bit %6.2f ms (ratio %.2f); listed %zu\n",
        entries, mb, scrape, scrape / mb, lines, find8, scrape / find8, find16, scrape / find16, listed);
  }
  {
    // A page whose only title marker comes last, before a title of 1 MB: every entry's
    // title is that one. Cutting must not copy it for every entry.
    QByteArray bytes = dilandau_page(20000, 0);
    bytes.replace("title : \"", "name : \"");
    bytes.replace("},];", "}, title : \"" + QByteArray(1000000, 't') + "\" },];");
    const QString text = QString::fromLatin1(bytes);
    std::size_t listed = 0;
    const double scrape = best_ms(3, [&] { listed = dilandau_entries(text, INT_MAX).size(); });
    std::printf("Dilandau, one 1 MB title at the end of %.2f MB: entries %7.2f ms; listed %zu\n", bytes.size() / 1e6,
                scrape, listed);
  }
  for (int blocks : {5000, 10000, 20000}) {
    const QByteArray bytes = mp3skull_page(blocks);
    const QString text = QString::fromLatin1(bytes);
    const double mb = bytes.size() / 1e6;
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const double find8 =
        best_ms(5, [&] { sink = count_occurrences(view, std::string_view("<!-- info mp3 here -->")); });
    std::size_t listed = 0;
    const double scrape = best_ms(5, [&] { listed = mp3skull_entries(text, INT_MAX).size(); });
    std::printf(
        "MP3Skull %5d blocks,  %5.2f MB: entries %7.2f ms (%6.2f ms/MB); "
        "find pass 8-bit %6.2f ms (ratio %.2f); listed %zu\n",
        blocks, mb, scrape, scrape / mb, find8, scrape / find8, listed);
  }
}

Settings loopback_settings(const LoopbackServer& server) {
  Settings s;
  s.dilandau_host = server.host();
  s.mp3skull_host = server.host();
  return s;
}

void search_benchmarks() {
  std::printf("== Dilandau search over loopback, 10 pages, 100 ms per reply ==\n");
  LoopbackServer server;
  const QByteArray page = dilandau_page(50, 10);
  server.setFallback([&](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply = LoopbackServer::html(page);
    reply.delay_ms = 100;
    return reply;
  });
  auto dialogs = std::make_shared<ScriptedDialogs>();
  TForm1 form(loopback_settings(server), std::make_unique<FakePlayer>(), dialogs);
  const QString base = dilandau_url(QStringLiteral("bench"), server.host());

  // Page by page: the probe, then each page in turn.
  const double sequential = best_ms(3, [&] {
    form.ListBox->clear();
    form.result_urls.clear();
    const int pages = dilandau_page_count(form.http->get(dilandau_page_url(base, 1)));
    for (int k = 1; k <= pages; ++k) {
      QCoreApplication::processEvents();
      for (const DilandauEntry& e : dilandau_entries(form.http->get(dilandau_page_url(base, k)))) {
        QCoreApplication::processEvents();
        form.result_urls.append(e.file);
        form.ListBox->addLine(dilandau_line(e.title, e.artist));
      }
    }
  });
  const int sequential_lines = form.ListBox->count();
  // The program's search: the probe, then all pages at once, listed in page order.
  server.clearRequests();
  const double concurrent = best_ms(3, [&] {
    form.ListBox->clear();
    form.result_urls.clear();
    form.start(base);
  });
  std::printf("sequential %7.1f ms (%d lines), concurrent %7.1f ms (%d lines, %lld requests in 3 runs)\n", sequential,
              sequential_lines, concurrent, static_cast<int>(form.ListBox->count()),
              static_cast<long long>(server.requests().size()));

  std::printf(
      "== Dilandau search over loopback, 10 pages of one host, each first redirected by a body without end ==\n");
  LoopbackServer moving;
  auto sent = std::make_shared<qint64>(0);
  // 0: the redirects carry no body (the reference); else the kind of endless body, plus one.
  int redirect_body = 0;
  moving.setFallback([&](const LoopbackServer::Request& request) {
    if (request.target.startsWith("/moved/")) return LoopbackServer::html(page);
    const QByteArray location = "/moved" + request.target;
    if (redirect_body == 0) return LoopbackServer::redirect(location, 301);
    return endless_redirect(location, EndlessRedirect(redirect_body - 1), sent);
  });
  TForm1 moving_form(loopback_settings(moving), std::make_unique<FakePlayer>(), dialogs);
  const QString moving_base = dilandau_url(QStringLiteral("bench"), moving.host());
  double reference = 0;
  for (redirect_body = 0; redirect_body <= 3; ++redirect_body) {
    *sent = 0;
    std::string failure;
    const double ms = best_ms(3, [&] {
      moving_form.ListBox->clear();
      moving_form.result_urls.clear();
      try {
        moving_form.start(moving_base);
      } catch (const HttpError& error) {
        failure = error.what();
      }
    });
    if (redirect_body == 0) reference = ms;
    std::printf("%-22s %7.1f ms to results (ratio %.2f), %d lines, %lld body bytes sent in 3 runs%s%s\n",
                redirect_body == 0 ? "empty redirect bodies" : name_of(EndlessRedirect(redirect_body - 1)), ms,
                ms / reference, static_cast<int>(moving_form.ListBox->count()), static_cast<long long>(*sent),
                failure.empty() ? "" : "; failed: ", failure.c_str());
  }

  std::printf(
      "== one page of 3,500 entries (as large as a search takes) through the window (its first 500 listed, the pump "
      "before each) ==\n");
  LoopbackServer big;
  const QByteArray big_page = dilandau_page(3500, 0);
  big.setFallback([&](const LoopbackServer::Request&) { return LoopbackServer::html(big_page); });
  TForm1 big_form(loopback_settings(big), std::make_unique<FakePlayer>(), dialogs);
  const QString big_base = dilandau_url(QStringLiteral("bench"), big.host());
  const double whole = best_ms(3, [&] {
    big_form.ListBox->clear();
    big_form.result_urls.clear();
    big_form.start(big_base);
  });
  const double pump = best_ms(3, [&] {
    for (int i = 0; i < 500; ++i) QCoreApplication::processEvents();
  });
  std::printf("start(): %7.1f ms for %d lines (two GETs of %.1f MB included); 500 pumps alone %6.1f ms\n", whole,
              static_cast<int>(big_form.ListBox->count()), big_page.size() / 1e6, pump);
}

// The hostile sites: every Dilandau page (the probe links to ten) and the MP3Skull page full
// of minimal entries, under "limit" as large as a search takes a page, under "huge" as large
// as the client takes any page.
int serve(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return serve_until_stdin_closes([](LoopbackServer& server) {
    QByteArray links;
    for (int k = 2; k <= 10; ++k) links += "<a class=\"page_link page_number\">" + QByteArray::number(k) + "</a>";
    for (const auto& [query, size] : {std::pair<QByteArray, qint64>{"limit", kSongPageLimit},
                                      std::pair<QByteArray, qint64>{"huge", HttpClient::kDefaultPageLimit}}) {
      // The huge pages announce no length: they are refused only once their bytes pass the limit.
      auto reply = [size = size](const QByteArray& body) {
        LoopbackServer::Reply r = LoopbackServer::html(body);
        r.chunked = size > kSongPageLimit;
        return r;
      };
      for (int k = 1; k <= 10; ++k) {
        const QByteArray n = QByteArray::number(k);
        server.route("/download_music/" + query + '-' + n + ".html",
                     reply(dilandau_page_at_limit(size, "http://s/" + n + "-", k == 1 ? links : QByteArray())));
      }
      server.route("/mp3/" + query + ".html", reply(mp3skull_page_at_limit(size, "http://s/m-")));
    }
  });
}

void hostile_benchmarks() {
  std::printf("== whole searches over hostile pages of minimal entries, sites in their own process ==\n");
  const ServerProcess sites;
  const std::unique_ptr<TForm1> window = hostile_window(sites, 1);
  if (!window) return;
  TForm1& form = *window;
  const struct {
    const char* name;
    int choice;
  } searches[] = {{"Dilandau", 0}, {"MP3Skull", 1}, {"All", 2}};
  std::printf("%-9s %-30s %8s %9s %12s %11s %10s\n", "search", "pages", "lines", "seconds", "over idle MB", "kept MB",
              "stall ms");
  double worst_mb = 0, worst_stall = 0;
  for (const char* query : {"limit", "huge"}) {
    for (const auto& s : searches) {
      const Measured m = measure([&] { search_songs(form, s.choice, QString::fromLatin1(query)); });
      const QString pages =
          QStringLiteral("%1 MiB%2")
              .arg(QByteArray(query) == "limit" ? kSongPageLimit >> 20 : HttpClient::kDefaultPageLimit >> 20)
              .arg(QByteArray(query) == "limit" ? " (the search's limit)" : " (refused)");
      std::printf("%-9s %-30s %8d %9.2f %12.1f %10.1f %11.1f\n", s.name, qPrintable(pages),
                  static_cast<int>(form.ListBox->count()), m.seconds, m.over_idle_mb, m.kept_mb, m.longest_stall_ms);
      worst_mb = std::max(worst_mb, m.over_idle_mb);
      worst_stall = std::max(worst_stall, m.longest_stall_ms);
    }
  }
  std::printf("memory over idle, worst: %.1f MB (goal < 128 MB: %s); longest stall %.1f ms\n", worst_mb,
              worst_mb < 128 ? "met" : "NOT MET", worst_stall);
}

}  // namespace

int main(int argc, char** argv) {
  const bool hostile_only = argc > 1 && QByteArray(argv[1]) == "--hostile";
  return hostile_main(argc, argv, serve, [hostile_only] {
    if (!hostile_only) {
      scraper_benchmarks();
      search_benchmarks();
    }
    hostile_benchmarks();
  });
}
