#include <gtest/gtest.h>

#include <QString>

#include "platform/codepage.h"

TEST(CodePage, EveryByteSurvivesARoundTrip) {
  QByteArray all;
  for (int byte = 0; byte < 256; ++byte) all.append(char(byte));
  const QString text = from_ansi(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(to_ansi(text), all);
  // The five bytes Windows-1252 leaves undefined stand for the C1 control of the same code.
  for (const int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(text[byte].unicode(), byte);
}

TEST(CodePage, MapsTheWindowsCharactersExactly) {
  const QString high = QStringLiteral(
      "\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d"
      "\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178");
  const QByteArray bytes(
      "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
      "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
  EXPECT_EQ(to_ansi(high), bytes);
  EXPECT_EQ(from_ansi(bytes), high);
  EXPECT_EQ(to_ansi(QStringLiteral("Beyonc\u00e9 \u00f8 \u00ff \u00a0")), QByteArray("Beyonc\xE9 \xF8 \xFF \xA0"));
}

TEST(CodePage, BestFitsOrQuestionMarks) {
  struct Case {
    QString text;
    QByteArray ansi;
  };
  const Case cases[] = {
      {QStringLiteral("Motörhead"), "Mot\xF6rhead"},   // in the code page
      {QStringLiteral("Gy\u0151r \u0171"), "Gyor u"},  // ő ű: accents stripped
      {QStringLiteral("\u0141\u00f3d\u017a"),
       "L\xF3"
       "dz"},                                                    // Ł kept as L, ó exact, ź stripped
      {QStringLiteral("\u0110\u0111 \u0142 \u0131"), "Dd l i"},  // extra fits
      {QStringLiteral("\u0103\u0219\u021b"), "ast"},             // Romanian
      {QStringLiteral("\uff21\uff42"), "Ab"},                    // full-width letters
      {QStringLiteral("a\u2212b\u2010c"), "a-b-c"},              // minus sign, hyphen
      {QStringLiteral("\u0416\u4e2d\u0080"), "???"},             // Cyrillic, CJK, C1 not in the page
      {QStringLiteral("\u00bd \ufb01"), "\xBD ?"},               // ½ exact; a ligature has no one-letter fit
      {QStringLiteral("x\U0001F3B5y"), "x?y"},                   // one character outside the plane: one "?"
      {QString(QChar(0xD83C)) + QStringLiteral("z"), "?z"},      // a lone surrogate
      {QString(), QByteArray()},
  };
  for (const Case& c : cases) EXPECT_EQ(to_ansi(c.text), c.ansi) << c.text.toStdString();
  EXPECT_EQ(through_ansi(QStringLiteral("http://h/Caf\u00e9 \u0151 \u20ac")),
            QStringLiteral("http://h/Caf\u00e9 o \u20ac"));
}
