/*
 * Tests how text is cut between two markers and how HTML character references are decoded. Small
 * tables fix the edge cases of cut_between, and a random test then measures its results against
 * the rules themselves. Random walks next use cut_between as the model for CutCursor and its
 * MarkerFinders, so a fault in cut_between can show up as a failed walk too. decode_references is
 * tested apart from these, by a table and by calls with a character limit.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <memory>

#include "search/cutting.h"
#include "support/generated.h"
#include "support/paramnames.h"
#include "support/printers.h"

namespace {

// One call of cut_between: text, start, end and cut are its arguments in that order. The name
// appears in the failure output, so it states the rule the row stands for.
struct CutCase {
  const char* name;
  QString text, start, end;
  bool cut;
  QString expected;
};

const QString q = QStringLiteral("\"");
const QString eq = QStringLiteral("=");

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutBetween : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutBetween, KeepsWhatTheRulesSay) {
  const CutCase& c = GetParam();
  // QString compares null and empty as equal, so rows that expect QString() accept either.
  EXPECT_EQ(cut_between(c.text, c.start, c.end, c.cut), c.expected) << c.name;
}

// L in the row names is the length of the start marker; when that marker is absent, L - 1
// characters go. For "ABC=1;" with start "abc=", L is 4, so three characters go, "=1;" is left,
// and cutting at ";" gives "=1". A missing end marker gives an empty result when cut is set, not
// the remaining text.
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
        CutCase{"clear, three-character start absent: two go", QStringLiteral("abcdef"), QStringLiteral("xyz"), q,
                false, QStringLiteral("cdef")},
        CutCase{"start absent, longer than the text", QStringLiteral("abc"), QStringLiteral("ELEVENCHARS"), q, false,
                QString()},
        CutCase{"start marker ends the text", QStringLiteral("abc="), eq, q, false, QString()},
        CutCase{"same marker both ways", QStringLiteral("a },{b },{c"), QStringLiteral(" },{"), QStringLiteral(" },{"),
                false, QStringLiteral("b },{c")},
        CutCase{"no case folding", QStringLiteral("ABC=1;"), QStringLiteral("abc="), QStringLiteral(";"), true,
                QStringLiteral("=1")},
        CutCase{"no case folding, longer start", QStringLiteral("TITLE=x\""), QStringLiteral("title="), q, true,
                QStringLiteral("=x")},
        CutCase{"start absent, end before character L", QStringLiteral("\"a=b"), QStringLiteral("zz"), q, true,
                QString()},
        CutCase{"empty start marker drops nothing", QStringLiteral("abc;d"), QString(), QStringLiteral(";"), true,
                QStringLiteral("abc")},
        CutCase{"empty end marker finds nothing", QStringLiteral("a=bc"), eq, QString(), true, QString()},
        CutCase{"markers beyond Latin-1", QStringLiteral(u"x→日本←y"), QStringLiteral(u"→"), QStringLiteral(u"←"), true,
                QStringLiteral(u"日本")}),
    RowNames());

// Whatever the text and markers, the result is where the rules put it: cut clear gives the
// text after the first occurrence of the start marker (or, with none, the text less its
// first L - 1 characters); cut set gives what of that precedes the first end marker.
TEST(CutBetween, ResultsAreWhereTheRulesPutThem) {
  Generated random(11);
  // Markers are drawn from the same pieces as the texts, so both found and missing markers turn
  // up. The four-character piece can overlap itself only in part, and the last piece takes two
  // UTF-16 units, so sizes and offsets below are in units, not pieces.
  const QStringList alphabet{QStringLiteral("a"),  QStringLiteral("b"),          eq, q, QStringLiteral(" },{"),
                             QStringLiteral(u"é"), QStringLiteral(u"\U0001F600")};
  // max counts pieces, not characters: text_of(2) may return an empty string or one of up to eight
  // units.
  auto text_of = [&](int max) {
    QString text;
    for (int n = random.below(max + 1); n > 0; --n) text += random.pick(alphabet);
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const QString text = text_of(12), start = text_of(2), end = text_of(2);
    SCOPED_TRACE("text " + text.toStdString() + " start " + start.toStdString() + " end " + end.toStdString());
    const QString rest = cut_between(text, start, end, false);
    const QString kept = cut_between(text, start, end, true);
    // The rest is a tail of the text.
    ASSERT_TRUE(text.endsWith(rest));
    // chopped() needs a length no greater than the text's. The assertion above ensures that,
    // because a failed ASSERT leaves the test at once.
    const QString dropped = text.chopped(rest.size());
    // contains() finds an empty string in any text, so an empty start marker is sent to the other
    // branch by hand, where nothing may be dropped.
    if (!start.isEmpty() && text.contains(start)) {
      // What was dropped ends with the start marker, its first occurrence.
      ASSERT_TRUE(dropped.endsWith(start));
      // For a=b=c with start "=", dropped is "a=" and 1 equals 2 - 1. Had the cut been made at the
      // second "=", dropped would be "a=b=" and 1 would not equal 3.
      ASSERT_EQ(dropped.indexOf(start), dropped.size() - start.size());
    } else {
      // An absent marker of eleven units drops ten, or the whole text if that is shorter. The
      // inner maximum turns the -1 of an empty marker into 0.
      ASSERT_EQ(dropped.size(), std::min(text.size(), std::max<qsizetype>(start.size() - 1, 0)));
    }
    // What is kept runs from the start of the rest to its first end marker, or is empty.
    ASSERT_TRUE(rest.startsWith(kept));
    const qsizetype end_at = end.isEmpty() ? -1 : rest.indexOf(end);
    // A missing end marker gives -1, raised to 0, so kept must be empty. An end marker right at
    // the start of the rest gives 0 as well.
    ASSERT_EQ(kept.size(), std::max<qsizetype>(end_at, 0));
  }
}

// The scrapers walk a page with a cursor instead of assigning cut_between's result back;
// any sequence of cuts and drops must give the same texts, each finder kept for the whole
// walk as a scraper keeps it.
struct CursorCase {
  // Used unchanged as the gtest name suffix, so it may hold only letters, digits and underscores
  // and must be unique among the cases.
  const char* name;
  unsigned seed;
  QStringList pieces;   // the texts are made of these
  QStringList markers;  // start and end markers are chosen among these
  int cut_percent;      // the share of steps that cut; the others drop
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CutCursorWalk : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CutCursorWalk, MatchesCutBetweenAssignedBack) {
  const CursorCase& c = GetParam();
  Generated random(c.seed);
  for (int round = 0; round < 3000; ++round) {
    QString text;
    for (int n = random.below(30); n > 0; --n) text += random.pick(c.pieces);
    // The view points into the buffer of text, so text must be complete here and stay unmodified
    // for the rest of the round.
    const std::u16string_view view = u16view(text);
    std::vector<std::unique_ptr<MarkerFinder<char16_t>>> finders;
    // finders[i] is built from markers[i], so one index picks the same marker for the cursor and
    // for cut_between.
    for (const QString& m : c.markers) finders.push_back(std::make_unique<MarkerFinder<char16_t>>(view, u16view(m)));
    CutCursor<char16_t> cursor(view);
    QString rest = text;
    for (int step = 0; step < 12; ++step) {
      const int s = random.below(int(c.markers.size()));
      const int e = random.below(int(c.markers.size()));
      if (random.chance(c.cut_percent)) {
        // rest is not updated here: a cut must leave the cursor where it is, or a later drop would
        // no longer match.
        ASSERT_EQ(to_qstring(cursor.cut(*finders[s], *finders[e])), cut_between(rest, c.markers[s], c.markers[e], true))
            << "text " << text.toStdString() << " rest " << rest.toStdString();
      } else {
        // The finder was built over the whole text but must now ignore what lies before the
        // cursor. With " },{b" left, dropping on the absent "zz" leaves "},{b"; the marker " },{"
        // then no longer counts as present, and dropping on it removes three more characters,
        // leaving "b".
        cursor.drop(*finders[s]);
        // drop() is given no end marker, so the match also shows that markers[e] has no effect
        // when cut is clear.
        rest = cut_between(rest, c.markers[s], c.markers[e], false);
        ASSERT_EQ(to_qstring(cursor.rest()), rest) << "text " << text.toStdString();
      }
    }
  }
}

// No piece contains a z, so "zz" is missing in each walk of the first case. Other markers, such as
// "ab" and "a=b\"", can form across neighbouring pieces.
INSTANTIATE_TEST_SUITE_P(
    Walks, CutCursorWalk,
    ::testing::Values(CursorCase{"markers_of_every_kind",
                                 20240611,
                                 {QStringLiteral("a"), QStringLiteral("b"), eq, q, QStringLiteral(" },{"),
                                  QStringLiteral(" "), QStringLiteral("ab="), QStringLiteral("</b>")},
                                 {QString(), eq, q, QStringLiteral("ab"), QStringLiteral(" },{"), QStringLiteral("ab="),
                                  QStringLiteral("zz"), QStringLiteral("</b>"), QStringLiteral("a\"b")},
                                 50},
                      CursorCase{"overlapping_markers",
                                 12,
                                 {QStringLiteral("a"), QStringLiteral("b"), eq, q, QStringLiteral(" },{")},
                                 {q, QStringLiteral(" },{"), QStringLiteral("ab"), QStringLiteral("b"),
                                  QStringLiteral("a=b\"")},
                                 60}),
    [](const ::testing::TestParamInfo<CursorCase>& p) { return std::string(p.param.name); });

// A missing start marker drops whole characters when asked to: a surrogate pair counts as
// one and is never split; a lone half counts as one too.
TEST(CutCursor, MissingMarkerDropsWholeCharacters) {
  const QString pair = QStringLiteral(u"\U0001F3B5");
  struct Case {
    QString text;
    QString marker;  // absent from the text: drops its length less one
    QString rest;
  };
  // In the third row "zzz" drops two characters, "a" and the pair, which are three units; counting
  // units would split the pair. The fifth row asks for five characters where there are two and
  // ends empty. In the last row the marker is present, so the text up to and including it goes.
  const Case cases[] = {
      {pair + pair + pair + QStringLiteral("x"), QStringLiteral("abc"), pair + QStringLiteral("x")},
      {QStringLiteral("a") + pair + QStringLiteral("bc"), QStringLiteral("zz"), pair + QStringLiteral("bc")},
      {QStringLiteral("a") + pair + QStringLiteral("bc"), QStringLiteral("zzz"), QStringLiteral("bc")},
      {pair[1] + pair + QStringLiteral("b"), QStringLiteral("zzz"), QStringLiteral("b")},
      {pair + pair[0], QStringLiteral("zzzzzz"), QString()},
      {pair + QStringLiteral("=") + pair, QStringLiteral("="), pair},
  };
  for (const Case& c : cases) {
    const std::u16string_view view = u16view(c.text);
    MarkerFinder<char16_t> marker(view, u16view(c.marker));
    // The walks above leave out the second argument, and their pieces hold no surrogate pairs, so
    // only this test covers counting by characters.
    CutCursor<char16_t> cursor(view, MissingMarkerDrop::Characters);
    cursor.drop(marker);
    EXPECT_EQ(to_qstring(cursor.rest()), c.rest) << c.text.toStdString();
  }
}

struct ReferenceCase {
  const char* name;
  QString text, decoded;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// A text with nothing well-formed to decode comes back as it is.
ReferenceCase as_written(const char* name, const QString& text) { return {name, text, text}; }

class DecodeReferences : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(DecodeReferences, DecodesWhatIsWellFormedOnly) {
  EXPECT_EQ(decode_references(GetParam().text), GetParam().decoded) << GetParam().name;
}

// Decoded output is not scanned again: "&amp;lt;" becomes "&lt;" and stays so. The zero rows allow
// 32 digits and refuse 42, so the length of a number is bounded somewhere between. Controls become
// one space each, without merging. Numbers 128 to 159 follow windows-1252, where 150 is an en
// dash; 0x81 has no character there and becomes a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeReferences,
    ::testing::Values(
        ReferenceCase{"named", QStringLiteral("Jazz &amp; Blues &lt;live&gt; &quot;x&quot;"),
                      QStringLiteral("Jazz & Blues <live> \"x\"")},
        ReferenceCase{"decimal", QStringLiteral("Rock &#39;n&#39; Roll &#233;t&#233; &#0233;"),
                      QStringLiteral(u"Rock 'n' Roll été é")},
        ReferenceCase{"hex either case", QStringLiteral("&#x263A; &#X263a; &#x1F3B5;"),
                      QStringLiteral(u"\u263A \u263A \U0001F3B5")},
        ReferenceCase{"one pass", QStringLiteral("&amp;lt; &amp;amp; &&amp; &amp#38;"),
                      QStringLiteral("&lt; &amp; && &amp#38;")},
        as_written("no semicolon", QStringLiteral("&amp &lt &#233 &#x41 &")),
        as_written("no digits", QStringLiteral("&#; &#x; &#xZZ; &#-1; &# 65;")),
        ReferenceCase{"beyond the last character", QStringLiteral("&#99999999; &#1114112; &#x110000; &#1114111;"),
                      QStringLiteral(u"&#99999999; &#1114112; &#x110000; \U0010FFFF")},
        as_written("digits without end", QStringLiteral("&#") + QString(5000, QLatin1Char('9')) + ";"),
        ReferenceCase{"leading zeros within reason", QStringLiteral("&#") + QString(30, QLatin1Char('0')) + "65;",
                      QStringLiteral("A")},
        as_written("leading zeros beyond reason", QStringLiteral("&#") + QString(40, QLatin1Char('0')) + "65;"),
        as_written("surrogates and zero", QStringLiteral("&#xD800;&#55296;&#xDFFF;&#0;&#x0;")),
        as_written("other names stay", QStringLiteral("&eacute; &nbsp; &AMP; &apos;")),
        // Shown on one line, and never a line break in a playlist name.
        ReferenceCase{"controls become spaces", QStringLiteral("a&#10;b&#13;&#x9;c&#27;d&#127;e&#x81;f"),
                      QStringLiteral("a b  c d e f")},
        ReferenceCase{"128 to 159 as browsers read them", QStringLiteral("&#150; &#128; &#x99; &#159;"),
                      QStringLiteral(u"\u2013 \u20ac \u2122 \u0178")},
        as_written("nothing to decode", QStringLiteral(u"Plain Москва 😀")), as_written("empty", QString())),
    RowNames());

// A limit counts characters of the result; the rest of the text is not looked at.
TEST(DecodeReferences, StopsAfterTheCharactersAskedFor) {
  const QString pair = QStringLiteral(u"\U0001F3B5");
  EXPECT_EQ(decode_references(QStringLiteral("&amp;&amp;&amp;&amp;"), 3), QStringLiteral("&&&"));
  EXPECT_EQ(decode_references(pair + pair + pair, 2), pair + pair);
  // The reference counts as the one character it decodes to, so a, b and the pair reach the limit
  // before "cd".
  EXPECT_EQ(decode_references(QStringLiteral("ab&#x1F3B5;cd"), 3), QStringLiteral("ab") + pair);
  // A limit of zero means an empty result, not an unlimited one.
  EXPECT_EQ(decode_references(QStringLiteral("abc"), 0), QString());
  EXPECT_EQ(decode_references(QStringLiteral("abc"), 10), QStringLiteral("abc"));
}

}  // namespace
