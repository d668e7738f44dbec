/*
 * Table-driven checks of the pure functions that prepare track data for the media-control bus and
 * for notifications. Each test walks an array of inputs with expected results, and a trace or
 * message names the failing row. The rows sit at the edges: the text bound, the limits of qint64,
 * and empty or repeated fields. An empty optional stands for "no answer", which is distinct from
 * zero.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/mpristexts.h"
#include "support/printers.h"

namespace {

// `times` counts copies of the piece, not UTF-16 units: repeated(u"ab", 512) is 1024 units long.
// Zero copies give an empty string.
QString repeated(QStringView piece, qsizetype times) {
  QString out;
  for (qsizetype i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(BusText, IsValidAndCutWithoutSplittingAPair) {
  const QString pair = QStringLiteral("\U0001F3B5");  // a note, two UTF-16 units
  const struct {
    const char* what;
    QString text;
    QString expected;
  } cases[] = {
      {"plain", QStringLiteral("Song"), QStringLiteral("Song")},
      {"empty", QString(), QString()},
      {"NUL dropped", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab")},
      {"lone high half", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), QStringLiteral("a\uFFFDb")},
      {"lone low half", QStringLiteral("a") + QChar(0xDC00), QStringLiteral("a\uFFFD")},
      {"halves in the wrong order", QString(QChar(0xDC00)) + QChar(0xD800), QStringLiteral("\uFFFD\uFFFD")},
      {"a pair kept", QStringLiteral("x") + pair, QStringLiteral("x") + pair},
      {"cut at the bound", repeated(u"ab", 600), repeated(u"ab", 512)},
      // 1023 units, then a pair that would end one past the bound: it goes whole.
      {"pair across the bound", repeated(u"a", 1023) + pair + QStringLiteral("b"), repeated(u"a", 1023)},
      {"pairs up to the bound", repeated(pair, 600), repeated(pair, 512)},
      {"NULs do not count", repeated(QString(QChar(0)), 5000) + QStringLiteral("end"), QStringLiteral("end")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString got = bus_text(c.text);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), 1024);
    // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units, so 1024 units fit in 3072 bytes.
    EXPECT_LE(got.toUtf8().size(), 3 * 1024);
  }
}

// A target before the start becomes 0 and one exactly at the end is kept, but one past the end
// gives no target: with length 30, 10 - 11 gives 0, 10 + 20 gives 30 and 10 + 21 gives none. Sums
// outside qint64 must follow the same rule, so kMin - 1 gives 0 and kMax + 1 gives none.
TEST(SeekTarget, HoldsToTheTrackAndNeverOverflows) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  const struct {
    qint64 position, offset, length;
    std::optional<qint64> target;
  } cases[] = {
      {10, 5, 30, 15},     {10, -5, 30, 5},   {10, -11, 30, 0},    {10, 20, 30, 30},
      {10, 21, 30, {}},    {0, 0, 0, 0},      {kMax, 1, kMax, {}}, {kMax - 1, 1, kMax, kMax},
      {1, kMax, kMax, {}}, {-1, kMin, 30, 0}, {kMin, -1, 30, 0},   {10, kMin, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position << " + " << c.offset << " in " << c.length);
    EXPECT_EQ(seek_target(c.position, c.offset, c.length), c.target);
  }
}

// Zero and negative lengths count as unknown. The largest accepted value is qint64's maximum
// divided by 1000, rounded down; one millisecond more would overflow when multiplied.
TEST(TrackLength, IsMicrosecondsOrNone) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  const struct {
    qint64 length_ms;
    std::optional<qint64> us;
  } cases[] = {
      {30000, 30'000'000}, {1, 1000}, {0, {}}, {-1, {}}, {9'223'372'036'854'775, 9'223'372'036'854'775'000},
      {9'223'372'036'854'776, {}}, {10'000'000'000'000'000, {}}, {kMax, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(track_length_us(c.length_ms), c.us) << c.length_ms;
}

TEST(NotificationTexts, ShowTheTitleAndEscapeTheBody) {
  const struct {
    const char* what;
    TrackTexts track;
    // Rows give title, artist and album in that order, and fields left out are empty. Without a
    // title the album moves up to the summary, and is then not repeated in the body.
    QString summary, body;
  } cases[] = {
      {"a song", {"Title", "Artist", "Album"}, "Title", "Artist\nAlbum"},
      {"only a title", {"Title"}, "Title", ""},
      {"a station without a song", {"Jazz FM", {}, "Jazz FM"}, "Jazz FM", ""},
      {"no title", {{}, "Artist", "Album"}, "Album", "Artist"},
      {"markup in the body is text", {"<b>T</b>", "A & B", "<i>x</i>"}, "<b>T</b>", "A &amp; B\n&lt;i&gt;x&lt;/i&gt;"},
      {"the same line once", {"T", "Same", "Same"}, "T", "Same"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NotificationTexts texts = notification_texts(c.track);
    EXPECT_EQ(texts.summary, c.summary);
    EXPECT_EQ(texts.body, c.body);
  }
  // A body of nothing but markup characters stays within a few KiB once escaped.
  const QString angles(1024, u'<');
  // Each "<" becomes the four bytes of "&lt;", so one line of 1024 fills the limit exactly. It
  // holds only because the equal artist and album are shown once.
  EXPECT_LE(notification_texts({"T", angles, angles}).body.toUtf8().size(), 4096);
}

}  // namespace
