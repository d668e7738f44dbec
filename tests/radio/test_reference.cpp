// A second, literal reading of the station directory rules, written apart from the
// program's own code, and generated pages that compare the two; generated PLS replies whose
// first address is known from how they were put together; the free functions on many
// inputs, the window's handlers on a sample of them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/codepage.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radio/stations.h"
#include "radiowindow.h"
#include "search/cutting.h"
#include "support/fakes.h"
#include "support/generated.h"
#include "support/printers.h"

namespace {

// ---- the reference ----
namespace ref {

const QString kQuote = QStringLiteral("\"");

QString tunein_base(const QString& host) {
  return QStringLiteral("http://") + host + QStringLiteral("/sbin/tunein-station.pls");
}

// "<a href=", a double quote, the tune-in base, "?id".
QString anchor(const QString& host) {
  return QStringLiteral("<a href=") + kQuote + ref::tunein_base(host) + QStringLiteral("?id");
}

QString encode(const QString& query) {
  QString out;
  for (QChar c : query) out += c == QLatin1Char(' ') ? QStringLiteral("%20") : QString(c);
  return out;
}

struct Stations {
  QStringList ids, titles;
  bool past_last_anchor = false;  // a station was read in a pass that found no anchor
};

// A title as shown: each well-formed character reference replaced by its character, read
// left to right, what a reference yields never read again. Well-formed: "&amp;", "&lt;",
// "&gt;", "&quot;", or "&#" with 1 to 32 decimal digits, or "&#x" / "&#X" with 1 to 32 hex
// digits, then ";", for a number from 1 to 0x10FFFF outside 0xD800..0xDFFF. 128..159 are
// the Windows-1252 characters of those bytes; controls (below 32, 127..159) show as spaces.
QString shown(const QString& title) {
  QString out;
  qsizetype i = 0;
  while (i < title.size()) {
    const QStringView rest = QStringView(title).mid(i);
    QString c;
    qsizetype used = 0;
    for (const auto& [name, value] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
      if (rest.startsWith(QLatin1String(name))) c = QLatin1String(value), used = qsizetype(std::strlen(name));
    }
    if (used == 0 && rest.startsWith(QLatin1String("&#"))) {
      const bool hex = rest.size() > 2 && (rest[2] == QLatin1Char('x') || rest[2] == QLatin1Char('X'));
      const qsizetype from = hex ? 3 : 2;
      qsizetype end = from;
      while (end < rest.size() && (hex ? isxdigit(rest[end].toLatin1()) : isdigit(rest[end].toLatin1())) &&
             rest[end].unicode() < 128)
        ++end;
      if (end > from && end - from <= 32 && end < rest.size() && rest[end] == QLatin1Char(';')) {
        // Leading zeros do not count towards the size of the number.
        QString digits = rest.mid(from, end - from).toString();
        while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
        bool ok = !digits.isEmpty() && digits.size() <= 7;
        uint n = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
        if (ok && n <= 0x10FFFF && (n < 0xD800 || n > 0xDFFF)) {
          if (n >= 128 && n <= 159) n = from_ansi(QByteArray(1, char(n))).at(0).unicode();
          const char32_t u = n;
          c = n < 32 || (n >= 127 && n <= 159) ? QStringLiteral(" ") : QString::fromUcs4(&u, 1);
          used = end + 1;
        }
      }
    }
    if (used == 0) c = title[i], used = 1;
    out += c;
    i += used;
  }
  return out;
}

// At most 51 passes; each advances past the anchor, then reads id and title without
// consuming; an empty id ends the page. Titles are kept as shown.
Stations stations(QString page, const QString& host) {
  Stations out;
  const QString marker = anchor(host);
  for (int pass = 0; pass < 51; ++pass) {
    const bool found = page.contains(marker);
    page = cut_between(page, marker, kQuote, false);
    const QString id = cut_between(page, QStringLiteral("="), kQuote, true);
    const QString title = cut_between(page, QStringLiteral("title=") + kQuote, kQuote, true);
    if (id.isEmpty()) break;
    out.ids.append(id);
    out.titles.append(shown(title));
    if (!found) out.past_last_anchor = true;
  }
  return out;
}

}  // namespace ref

// ---- generated inputs ----
class Gen : public Generated {
 public:
  using Generated::Generated;

  // Short text, sometimes with markup characters, references, non-ASCII letters and
  // characters outside the basic plane.
  QString word(bool url_safe = false) {
    static const std::vector<QString> plain = {QStringLiteral("a"),  QStringLiteral("Rock"), QStringLiteral("99"),
                                               QStringLiteral(" "),  QStringLiteral("-"),    QStringLiteral("x_y"),
                                               QStringLiteral("FM"), QStringLiteral("7")};
    static const std::vector<QString> odd = {
        QStringLiteral("&amp;"),    QStringLiteral("&#39;"),      QStringLiteral("&quot;"),
        QStringLiteral("é"),        QStringLiteral("中"),         QStringLiteral("😀"),
        QStringLiteral("'"),        QStringLiteral("<b>"),        QStringLiteral("\t"),
        QStringLiteral("\r\n"),     QStringLiteral("&#x263A;"),   QStringLiteral("&amp;lt;"),
        QStringLiteral("&amp"),     QStringLiteral("&#xZZ;"),     QStringLiteral("&#99999999;"),
        QStringLiteral("&#xD800;"), QStringLiteral("&#0;"),       QStringLiteral("&#10;"),
        QStringLiteral("&#150;"),   QStringLiteral("&#0000065;"), QStringLiteral("&#"),
        QStringLiteral("Москва"),   QStringLiteral("Δ")};
    QString out;
    const int n = below(4);
    for (int i = 0; i < n; ++i) out += (url_safe || !chance(25)) ? pick(plain) : pick(odd);
    if (url_safe) out.replace(QLatin1Char(' '), QLatin1Char('z'));
    return out;
  }

  // Page text between stations: markup that holds "=", double quotes, "title=" and
  // near-misses of the anchor.
  QString noise(const QString& host) {
    static const std::vector<QString> bits = {QStringLiteral("<li>"),
                                              QStringLiteral("</a></li>\n"),
                                              QStringLiteral(" class=\"play\""),
                                              QStringLiteral("<div id=\"x\">"),
                                              QStringLiteral(" title=\"noise\""),
                                              QStringLiteral("a=b\""),
                                              QStringLiteral("="),
                                              QStringLiteral("\""),
                                              QStringLiteral("title="),
                                              QStringLiteral("\r\n"),
                                              QStringLiteral("<span>text</span>"),
                                              QStringLiteral(" data-x=\"\"")};
    QString out;
    const int n = below(4);
    for (int i = 0; i < n; ++i) {
      switch (below(10)) {
        case 0:  // the anchor in another spelling or for another host: never a station
          out += pick(std::vector<QString>{QStringLiteral("<A HREF=\"http://%1/sbin/tunein-station.pls?id=5\">"),
                                           QStringLiteral("<a href='http://%1/sbin/tunein-station.pls?id=5'>"),
                                           QStringLiteral("<a href=\"http://%1/sbin/tunein-station.pls?ID=5\">"),
                                           QStringLiteral("<a href=\"https://%1/sbin/tunein-station.pls?id=5\">"),
                                           QStringLiteral("<a href=\"http://other.%1/sbin/tunein-station.pls?id=5\">"),
                                           QStringLiteral("<a href=\"http://%1:81/sbin/tunein-station.pls?id=5\">")})
                     .arg(host);
          break;
        case 1:
          out += word();
          break;
        default:
          out += pick(bits);
      }
    }
    return out;
  }

  // One station anchor for the host: usually well formed, sometimes with an empty id,
  // no title, the title before the anchor's end, or attributes in another order.
  QString station(const QString& host, bool clean) {
    const QString id = !clean && chance(3) ? QString() : QString::number(below(100000)) + word(true);
    const QString title = word();
    const QString base = QStringLiteral("<a href=\"http://") + host + QStringLiteral("/sbin/tunein-station.pls?id");
    const int kind = below(40);
    if (kind < 4)  // no title attribute of its own
      return base + QStringLiteral("=") + id + QStringLiteral("\" class=\"play\">") + title + QStringLiteral("</a>");
    if (kind < 6)  // the id's quote missing: the id runs to the next quote anywhere
      return base + QStringLiteral("=") + id + QStringLiteral(" title=\"") + title + QStringLiteral("\">x</a>");
    if (kind < 8)  // extra query keys
      return base + QStringLiteral("=") + id + QStringLiteral("&amp;k=v\" title=\"") + title + QStringLiteral("\">");
    if (kind < 9 && !clean)  // "?id" without "=": the id starts at the next "=" anywhere
      return base + QStringLiteral("\" title=\"") + title + QStringLiteral("\">");
    return base + QStringLiteral("=") + id + QStringLiteral("\" title=\"") + title +
           QStringLiteral("\" class=\"play\">") + title + QStringLiteral("</a>");
  }

  // A directory page for the host, with 0 to 120 anchors.
  QString page(const QString& host) {
    QString out = QStringLiteral("<html><body><ul>");
    const int anchors = chance(20) ? 45 + below(20) : (chance(30) ? 60 + below(60) : below(12));
    // Some pages hold no anchor that ends the page early, so they reach the 51st.
    const bool clean = chance(40);
    for (int i = 0; i < anchors; ++i) out += noise(host) + station(host, clean);
    // How the page ends decides the pass after the last anchor; only a tail longer than
    // the anchor can give one more station.
    if (chance(60)) out += QString(20 + below(60), QLatin1Char(' '));
    out += pick(std::vector<QString>{QString(), QStringLiteral("</ul>"), QStringLiteral("<div class=\"f\">end</div>"),
                                     QStringLiteral("tail=more\"x"), QStringLiteral("x=\"\" title=\"t\""),
                                     QStringLiteral("=z"), QStringLiteral("\"")});
    return out;
  }

  QString host() {
    return pick(std::vector<QString>{QStringLiteral("yp.example"), QStringLiteral("127.0.0.1:8080"),
                                     QStringLiteral("tune.example.org"), QStringLiteral("a")});
  }

  // A PLS reply and the address its first entry holds, as the reply was put together: what
  // stands between the first "File1=" and the first "Title1=" after it, line break included;
  // empty when no "Title1=" follows the first "File1=".
  struct Pls {
    QString text;
    QString address;
  };
  Pls pls() {
    const QString br = chance(50) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    Pls out;
    if (chance(80)) out.text += QStringLiteral("[playlist]") + br;
    if (chance(50)) out.text += QStringLiteral("NumberOfEntries=2") + br;
    const QString first =
        QStringLiteral("http://s") + QString::number(below(9)) + QStringLiteral(".example:8000/") + word();
    switch (below(8)) {
      case 0:  // no Title1
        out.text += QStringLiteral("File1=") + first + br + QStringLiteral("Length1=-1") + br;
        break;
      case 1:  // Title1 before File1
        out.text += QStringLiteral("Title1=x") + br + QStringLiteral("File1=") + first + br;
        break;
      case 2:  // lower case key, then the proper one
        out.text +=
            QStringLiteral("file1=nope") + br + QStringLiteral("File1=") + first + br + QStringLiteral("Title1=t") + br;
        out.address = first + br;
        break;
      case 3:  // File10 before File1
        out.text += QStringLiteral("File10=") + first + QStringLiteral("0") + br + QStringLiteral("Title10=a") + br +
                    QStringLiteral("File1=") + first + br + QStringLiteral("Title1=b") + br;
        out.address = first + br;
        break;
      default:
        out.text += QStringLiteral("File1=") + first + br + QStringLiteral("Title1=") + word() + br +
                    QStringLiteral("Length1=-1") + br;
        out.address = first + br;
    }
    if (chance(50)) out.text += QStringLiteral("File2=http://backup.example/") + br + QStringLiteral("Title2=b") + br;
    if (chance(30)) out.text += QStringLiteral("Version=2") + br;
    return out;
  }
};

// ---- the free functions against the reference ----

TEST(RadioReference, AddressesFollowTheHostsAndTheQuery) {
  Gen gen(7);
  for (int i = 0; i < 300; ++i) {
    const QString host = gen.host();
    QString query =
        gen.word() + QStringLiteral(" ") + gen.word() + (gen.chance(30) ? QStringLiteral("  %20+&?") : QString());
    EXPECT_EQ(station_anchor(host), ref::anchor(host));
    EXPECT_EQ(tunein_base(host), ref::tunein_base(host));
    const QString id = gen.word();
    EXPECT_EQ(tunein_request(host, id), ref::tunein_base(host) + QStringLiteral("?id=") + id);
    EXPECT_EQ(encode_station_query(query), ref::encode(query));
    EXPECT_EQ(station_directory_urls(host, ref::encode(query)),
              (QStringList{QStringLiteral("http://") + host + QStringLiteral("/Internet-Radio/") + ref::encode(query),
                           QStringLiteral("http://") + host + QStringLiteral("/radio/") + ref::encode(query)}));
  }
}

TEST(RadioReference, GeneratedPagesCutLikeTheReference) {
  int capped = 0, fewer = 0, last_pass_extra = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    Gen gen(seed);
    const QString host = gen.host();
    const QString page = gen.page(host);
    const ref::Stations want = ref::stations(page, host);
    const StationPage got = cut_stations(page, station_anchor(host));
    ASSERT_EQ(got.ids, want.ids) << "seed " << seed;
    ASSERT_EQ(got.titles, want.titles) << "seed " << seed;
    ASSERT_EQ(got.ids.size(), got.titles.size());
    ASSERT_LE(got.ids.size(), 51);
    if (want.ids.size() == 51) ++capped;
    if (want.ids.size() < 51) ++fewer;
    if (want.past_last_anchor) ++last_pass_extra;
  }
  // The generator reaches the cases that matter.
  EXPECT_GT(capped, 50);
  EXPECT_GT(fewer, 50);
  EXPECT_GT(last_pass_extra, 5);
}

// The cases named one by one, against the reference and by hand.
TEST(RadioReference, PagesOfNote) {
  const QString host = QStringLiteral("t.example");
  const QString a = ref::anchor(host);
  struct Case {
    const char* what;
    QString page;
    QStringList ids, titles;
  };
  const QString pad(60, QLatin1Char(' '));
  QString fifty_three;
  QStringList ids51, titles51;
  for (int i = 0; i < 53; ++i) {
    fifty_three += a + QStringLiteral("=%1\" title=\"T%1\">").arg(i);
    if (i < 51) ids51.append(QString::number(i)), titles51.append(QStringLiteral("T%1").arg(i));
  }
  const std::vector<Case> cases = {
      {"nothing", QString(), {}, {}},
      {"references decoded", a + QStringLiteral("=1\" title=\"R &amp; B &#233;\">"), {"1"}, {"R & B é"}},
      {"a title full of references",
       a +
           QStringLiteral("=2&amp;\" title=\"&lt;&gt;&quot;&#39;&#x41;&#X42;&#067;&amp;amp;&amp&#;&#x;&#xG1;&#1114112;"
                          "&#xDC00;&#0;&#9;&nbsp;&#x1F3B5;\">") +
           pad + QStringLiteral("<div class=\"x\">"),
       {"2&amp;"},
       {QStringLiteral(u"<>\"'ABC&amp;&amp&#;&#x;&#xG1;&#1114112;&#xDC00;&#0; &nbsp;\U0001F3B5")}},
      // No anchor of this host: the first pass still drops as many characters as the
      // anchor is long, less one, and reads what follows.
      {"an anchor of another host",
       QStringLiteral("<a href=\"http://u.example/sbin/tunein-station.pls?id=9\" title=\"No\">"),
       {"9"},
       {"No"}},
      {"a short anchor of another host", QStringLiteral("<a href=\"http://u.ex/?id=9\" title=\"No\">"), {}, {}},
      {"no title takes the next one",
       a + QStringLiteral("=1\">x</a>") + a + QStringLiteral("=2\" title=\"Two\">"),
       {"1", "2"},
       {"Two", "Two"}},
      {"empty id ends the page",
       a + QStringLiteral("=\" title=\"E\">") + a + QStringLiteral("=3\" title=\"T\">"),
       {},
       {}},
      {"last pass: attribute value ends it",
       a + QStringLiteral("=4\" title=\"F\">") + pad + QStringLiteral("<div class=\"x\">"),
       {"4"},
       {"F"}},
      {"last pass: one more id",
       a + QStringLiteral("=4\" title=\"F\">") + pad + QStringLiteral("tail=more\" title=\"G\""),
       {"4", "more"},
       {"F", "G"}},
      {"more than 51", fifty_three, ids51, titles51},
  };
  for (const Case& c : cases) {
    const ref::Stations want = ref::stations(c.page, host);
    const StationPage got = cut_stations(c.page, station_anchor(host));
    EXPECT_EQ(got.ids, want.ids) << c.what;
    EXPECT_EQ(got.titles, want.titles) << c.what;
    EXPECT_EQ(want.ids, c.ids) << c.what;
    EXPECT_EQ(want.titles, c.titles) << c.what;
  }
}

TEST(RadioReference, GeneratedPlsRepliesGiveTheirFirstAddress) {
  Gen gen(99);
  int empty = 0;
  for (int i = 0; i < 2000; ++i) {
    const Gen::Pls pls = gen.pls();
    ASSERT_EQ(cut_stream_address(pls.text), pls.address) << i;
    empty += pls.address.isEmpty();
  }
  // Both kinds come up.
  EXPECT_GT(empty, 200);
  EXPECT_LT(empty, 1800);
}

// The replies of note one by one, what the first entry gives stated as it is cut: the line
// break comes along, and without its key the cut starts five characters into the reply.
TEST(RadioReference, PlsRepliesOfNote) {
  struct Row {
    const char* what;
    QString pls;
    QString address;
  };
  const std::vector<Row> rows = {
      {"LF", QStringLiteral("[playlist]\nFile1=http://a.example/\nTitle1=A\n"), QStringLiteral("http://a.example/\n")},
      {"CR LF", QStringLiteral("File1=http://a.example/\r\nTitle1=A\r\n"), QStringLiteral("http://a.example/\r\n")},
      {"keys between", QStringLiteral("File1=http://a.example/\nLength1=-1\nTitle1=A\n"),
       QStringLiteral("http://a.example/\nLength1=-1\n")},
      {"Title1 right after the key", QStringLiteral("File1=Title1=A\n"), QString()},
      {"no File1, with a head", QStringLiteral("[playlist]\nFile2=http://b.example/\nTitle1=B\n"),
       QStringLiteral("list]\nFile2=http://b.example/\n")},
      {"no File1, no head", QStringLiteral("File2=http://b.example/\nTitle1=B\n"),
       QStringLiteral("=http://b.example/\n")},
      {"only Title2 after File1", QStringLiteral("File1=http://a.example/\nTitle2=B\n"), QString()},
      {"empty", QString(), QString()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cut_stream_address(row.pls), row.address);
  }
}

// ---- the window's handlers against the reference, on a sample ----

class RadioReferenceWindow : public RadioWindowTest {
 protected:
  static LoopbackServer::Reply utf8(const QString& text, const QByteArray& type = "text/html; charset=utf-8") {
    LoopbackServer::Reply reply;
    reply.headers = {{"Content-Type", type}};
    reply.body = text.toUtf8();
    return reply;
  }

  void enter(const QString& query) {
    form->search_radio->setText(query);
    QChar key(13);
    form->search_radioKeyPress(form->search_radio, key);
    ASSERT_TRUE(key.isNull());
  }
};

TEST_F(RadioReferenceWindow, SearchAndTuneInFollowTheReference) {
  int tuned = 0, over51 = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Gen gen(seed * 7919);
    pages.clear();
    server.clearRequests();
    const QString query = QStringLiteral("q%1 x y").arg(seed);
    const QString encoded = ref::encode(query);
    const QString page1 = gen.page(server.host());
    const QString page2 = gen.page(server.host());
    const bool second_fails = seed % 4 == 0;
    // Some pages declare no character set: their bytes are read one character each.
    const bool undeclared = seed % 3 == 1;
    const QString text1 = undeclared ? QString::fromLatin1(page1.toUtf8()) : page1;
    const QString text2 = undeclared ? QString::fromLatin1(page2.toUtf8()) : page2;
    const QByteArray type = undeclared ? "text/html" : "text/html; charset=utf-8";
    pages[(QStringLiteral("/Internet-Radio/") + encoded).toUtf8()] = utf8(page1, type);
    if (!second_fails) pages[(QStringLiteral("/radio/") + encoded).toUtf8()] = utf8(page2, type);

    enter(query);

    ref::Stations want = ref::stations(text1, server.host());
    const ref::Stations want2 = ref::stations(text2, server.host());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].target, (QStringLiteral("/Internet-Radio/") + encoded).toUtf8());
    EXPECT_EQ(server.requests()[1].target, (QStringLiteral("/radio/") + encoded).toUtf8());
    if (second_fails) {
      // Nothing is listed when a page fails; the first page's stations stay in the lists
      // unlisted, and a double-click finds no line to tune in to.
      EXPECT_EQ(form->radiobox->count(), 0);
      EXPECT_EQ(form->station_ids, want.ids);
      EXPECT_EQ(form->station_titles, want.titles);
      server.clearRequests();
      form->radioboxDblClick();
      EXPECT_TRUE(server.requests().isEmpty());
      continue;
    }
    want.ids += want2.ids;
    want.titles += want2.titles;
    EXPECT_EQ(form->station_ids, want.ids);
    EXPECT_EQ(form->station_titles, want.titles);
    EXPECT_EQ(form->radiobox->lines(), want.titles);
    EXPECT_FALSE(form->radiobox->isHidden());
    if (want.ids.size() > 51) ++over51;
    if (want.ids.isEmpty()) continue;

    // Tune in to one of them; the id goes into the request as it was cut, so only
    // stations whose id travels unescaped are tried here.
    int chosen = -1;
    for (int i = 0; i < want.ids.size(); ++i) {
      const QString& id = want.ids[i];
      bool safe = true;
      for (QChar c : id) safe = safe && c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
      if (safe) {
        chosen = i;
        break;
      }
    }
    if (chosen < 0) continue;
    const Gen::Pls pls = gen.pls();
    pages[(QStringLiteral("/sbin/tunein-station.pls?id=") + want.ids[chosen]).toUtf8()] =
        utf8(pls.text, "audio/x-scpls; charset=utf-8");
    server.clearRequests();
    form->radiobox->selectIndex(chosen);
    form->radioboxDblClick();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(player->url, pls.address);
    EXPECT_EQ(form->scroll1->items(), QStringList{want.titles[chosen]});
    ++tuned;
  }
  EXPECT_GE(tuned, 3);
}

}  // namespace
