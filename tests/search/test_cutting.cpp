#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>
#include <memory>

#include "search/cutting.h"
#include "support/printers.h"

namespace {

struct CutCase {
  const char* name;
  QString text, start, end;
  bool cut;
  QString expected;
};

const QString q = QStringLiteral("\"");
const QString eq = QStringLiteral("=");

class CutBetween : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBetween, KeepsWhatTheRulesSay) {
  const CutCase& c = GetParam();
  EXPECT_EQ(cut_between(c.text, c.start, c.end, c.cut), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutBetween,
    ::testing::Values(
        CutCase{"empty text, cut", QString(), eq, q, true, QString()},
        CutCase{"empty text, clear", QString(), eq, q, false, QString()},
        CutCase{"empty text, empty markers", QString(), QString(), QString(), false, QString()},
        CutCase{"both present", QStringLiteral("a=b\"c"), eq, q, true, QStringLiteral("b")},
        CutCase{"start absent: cut from character L on", QStringLiteral("ab\"c"), eq, q, true, QStringLiteral("ab")},
        CutCase{"both absent", QStringLiteral("abc"), eq, q, true, QString()},
        CutCase{"end absent, cut: empty, not the rest", QStringLiteral("a=bc"), eq, q, true, QString()},
        CutCase{"end marker right after start", QStringLiteral("a=\"b"), eq, q, true, QString()},
        CutCase{"first occurrences", QStringLiteral("a=b=c\"d\""), eq, q, true, QStringLiteral("b=c")},
        CutCase{"end only before start counts as absent", QStringLiteral("x\"a=b"), eq, q, true, QString()},
        CutCase{"clear: everything after start", QStringLiteral("a=b\"c"), eq, q, false, QStringLiteral("b\"c")},
        CutCase{"clear, one-character start absent: whole text", QStringLiteral("abc"), eq, q, false,
                QStringLiteral("abc")},
        CutCase{"clear, eleven-character start absent: ten go", QStringLiteral("0123456789abc"),
                QStringLiteral("ELEVENCHARS"), q, false, QStringLiteral("abc")},
        CutCase{"start absent, longer than the text", QStringLiteral("abc"), QStringLiteral("ELEVENCHARS"), q, false,
                QString()},
        CutCase{"start marker ends the text", QStringLiteral("abc="), eq, q, false, QString()},
        CutCase{"same marker both ways", QStringLiteral("a },{b },{c"), QStringLiteral(" },{"), QStringLiteral(" },{"),
                false, QStringLiteral("b },{c")},
        CutCase{"no case folding", QStringLiteral("ABC=1;"), QStringLiteral("abc="), QStringLiteral(";"), true,
                QStringLiteral("=1")},
        CutCase{"empty start marker drops nothing", QStringLiteral("abc;d"), QString(), QStringLiteral(";"), true,
                QStringLiteral("abc")},
        CutCase{"empty end marker finds nothing", QStringLiteral("a=bc"), eq, QString(), true, QString()},
        CutCase{"markers beyond Latin-1", QStringLiteral(u"x→日本←y"), QStringLiteral(u"→"), QStringLiteral(u"←"), true,
                QStringLiteral(u"日本")}));

// The scrapers walk a page with a cursor instead of assigning cut_between's result back;
// any sequence of cuts and drops must give the same texts.
TEST(CutCursor, MatchesCutBetweenAssignedBack) {
  const QStringList pieces{QStringLiteral("a"),    QStringLiteral("b"), QStringLiteral("="),   q,
                           QStringLiteral(" },{"), QStringLiteral(" "), QStringLiteral("ab="), QStringLiteral("</b>")};
  const QStringList markers{QString(),
                            QStringLiteral("="),
                            q,
                            QStringLiteral("ab"),
                            QStringLiteral(" },{"),
                            QStringLiteral("ab="),
                            QStringLiteral("zz"),
                            QStringLiteral("</b>"),
                            QStringLiteral("a\"b")};
  QRandomGenerator random(20240611);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    for (int n = random.bounded(30); n > 0; --n) text += pieces[random.bounded(pieces.size())];
    const std::u16string_view view = u16view(text);
    // One finder per marker for the whole walk, as in a scraper.
    std::vector<std::unique_ptr<MarkerFinder<char16_t>>> finders;
    for (const QString& m : markers) finders.push_back(std::make_unique<MarkerFinder<char16_t>>(view, u16view(m)));
    CutCursor<char16_t> cursor(view);
    QString rest = text;
    for (int step = 0; step < 12; ++step) {
      const int s = random.bounded(markers.size());
      const int e = random.bounded(markers.size());
      if (random.bounded(2) == 0) {
        ASSERT_EQ(to_qstring(cursor.cut(*finders[s], *finders[e])), cut_between(rest, markers[s], markers[e], true))
            << "text " << text.toStdString() << " rest " << rest.toStdString();
      } else {
        cursor.drop(*finders[s]);
        rest = cut_between(rest, markers[s], markers[e], false);
        ASSERT_EQ(to_qstring(cursor.rest()), rest) << "text " << text.toStdString();
      }
    }
  }
}

}  // namespace
