/*
 * Checks the text of search addresses without sending a request. A table pairs each query with the
 * paths expected on two sites, and one parameterized test builds both addresses from it. Separate
 * tests pin the accent folding and the page numbering on their own, so a failure there points to
 * the step that broke.
 */
#include <gtest/gtest.h>

#include "search/searchurls.h"
#include "support/paramnames.h"
#include "support/printers.h"

namespace {

struct UrlCase {
  const char* what;
  QString query;
  QString dilandau_page1;  // path of the first Dilandau page
  QString mp3skull_page;   // path of the MP3Skull page
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of UrlCase;
// failures then show the query instead of raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.what << ": \"" << c.query.toStdString() << '"'; }

class SearchUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SearchUrls, FollowTheQueryRules) {
  const UrlCase& c = GetParam();
  const QString host = QStringLiteral("127.0.0.1:8080");
  // Each blank becomes a hyphen and the page number adds one more: three blanks give "---", then
  // "-1.html", hence "----1.html".
  EXPECT_EQ(dilandau_page_url(dilandau_url(c.query, host), 1),
            QStringLiteral("http://127.0.0.1:8080") + c.dilandau_page1);
  // Here blanks become underscores and no page number follows.
  EXPECT_EQ(mp3skull_page_url(mp3skull_url(c.query, host)), QStringLiteral("http://127.0.0.1:8080") + c.mp3skull_page);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchUrls,
    ::testing::Values(
        UrlCase{"accent and blank", QStringLiteral(u"Beyoncé live"),
                QStringLiteral("/download_music/Beyonce-live-1.html"), QStringLiteral("/mp3/Beyonce_live.html")},
        // Capitals fold to small plain letters; the rest keeps its case.
        UrlCase{"accented capitals", QStringLiteral(u"ÉTÉ"), QStringLiteral("/download_music/eTe-1.html"),
                QStringLiteral("/mp3/eTe.html")},
        UrlCase{"slash", QStringLiteral("AC/DC"), QStringLiteral("/download_music/AC/DC-1.html"),
                QStringLiteral("/mp3/AC/DC.html")},
        UrlCase{"blanks only", QStringLiteral("   "), QStringLiteral("/download_music/----1.html"),
                QStringLiteral("/mp3/___.html")},
        UrlCase{"blanks around and a question mark", QStringLiteral(u" Mötley Crüe? "),
                QStringLiteral("/download_music/-Motley-Crue?--1.html"), QStringLiteral("/mp3/_Motley_Crue?_.html")},
        // Letters the table leaves out pass as they are, and "ß" keeps its place.
        UrlCase{"letters outside the table", QStringLiteral(u"Ñandú straße Å"),
                QStringLiteral(u"/download_music/Ñandú-straße-Å-1.html"), QStringLiteral(u"/mp3/Ñandú_straße_Å.html")}),
    RowNames());

TEST(FoldAccents, EveryRowSmallAndCapital) {
  // Fifteen letters in, fifteen out: folding replaces letter for letter, so lengths match.
  EXPECT_EQ(fold_accents(QStringLiteral(u"àäâéèëêïîöôùüûç")), QStringLiteral("aaaeeeeiioouuuc"));
  EXPECT_EQ(fold_accents(QStringLiteral(u"ÀÄÂÉÈËÊÏÎÖÔÙÜÛÇ")), QStringLiteral("aaaeeeeiioouuuc"));
  // Only accented capitals turn small: the plain C, A and F stay, giving "CAFe".
  EXPECT_EQ(fold_accents(QStringLiteral(u"Façade CAFÉ")), QStringLiteral("Facade CAFe"));
}

TEST(DilandauPageUrl, NumbersWithoutLeadingZeros) {
  EXPECT_EQ(dilandau_page_url(QStringLiteral("http://h/download_music/x"), 10),
            QStringLiteral("http://h/download_music/x-10.html"));
}

}  // namespace
