#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include "platform/codepage.h"

TEST(CodePage, EveryByteIsItsOwnCharacter) {
  QByteArray all;
  for (int byte = 0; byte < 256; ++byte) all.append(char(byte));
  const QString text = from_ansi(all);
  ASSERT_EQ(text.size(), 256);
  // No two bytes read as the same character, so nothing read is lost.
  QSet<char16_t> seen;
  for (const QChar c : text) seen.insert(c.unicode());
  EXPECT_EQ(seen.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x80 || byte >= 0xA0) {
      EXPECT_EQ(text[byte].unicode(), byte) << byte;
    }
  }
  // The five bytes Windows-1252 leaves undefined stand for the C1 control of the same code.
  for (const int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(text[byte].unicode(), byte);
}

TEST(CodePage, ReadsTheWindowsCharactersExactly) {
  const QString high = QStringLiteral(
      "\u20ac\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u017d"
      "\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u017e\u0178");
  const QByteArray bytes(
      "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
      "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F");
  EXPECT_EQ(from_ansi(bytes), high);
  EXPECT_EQ(from_ansi("Beyonc\xE9 \xF8 \xFF \xA0"), QStringLiteral("Beyonc\u00e9 \u00f8 \u00ff \u00a0"));
  EXPECT_EQ(from_ansi(QByteArray()), QString());
}
