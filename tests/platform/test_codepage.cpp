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

// Charsets read by name, to the end of the body: ISCII holds each character back until the
// next byte shows whether a sign joins it, and a GSM 03.38 escape waits for the character it
// escapes; the last ones come out all the same.
TEST(NamedCharset, ReadsToTheEndOfTheBody) {
  const struct {
    const char* charset;
    QByteArray bytes;
    QString text;
  } cases[] = {
      {"x-iscii-de", "\xA4\xB3", QStringLiteral("\u0905\u0915")},
      {"x-iscii-de", "\xA4", QStringLiteral("\u0905")},
      {"x-iscii-de", "ab\xA4", QStringLiteral("ab\u0905")},
      {"x-iscii-de", "\xB3\xE8\xB3", QStringLiteral("\u0915\u094d\u0915")},
      {"x-iscii-de", "\xA4\xE9", QStringLiteral("\u0905\u093c")},
      {"x-iscii-be", "\xA4\xB3", QStringLiteral("\u0985\u0995")},
      {"x-iscii-de", "", QString()},
      {"gsm-03.38-2009", "\x1B\x65", QStringLiteral("\u20ac")},
      {"gsm-03.38-2009", "x\x1B\x40y", QStringLiteral("x|y")},
      // An escape with nothing to escape shows as a space.
      {"gsm-03.38-2009", "ab\x1B", QStringLiteral("ab ")},
      {"gsm-03.38-2009", QByteArray("\x00\x02", 2), QStringLiteral("@$")},
      // Bytes that are no character: one U+FFFD each, also cut off at the very end.
      {"gsm-03.38-2009", "\x80", QStringLiteral("\ufffd")},
      {"shift_jis", "a\x82", QStringLiteral("a\ufffd")},
      {"shift_jis", "\x82\xA0\xFF\x41\x93", QStringLiteral("\u3042\ufffdA\ufffd")},
      {"iso-8859-8", "a\xA1", QStringLiteral("a\ufffd")},
      // A byte that is the charset's own substitute stays what it is.
      {"iso-8859-8", "\x1A\xA1", QStringLiteral("\u001a\ufffd")},
      {"windows-1251", "\xCF\xF0\xE8", QStringLiteral("\u041f\u0440\u0438")},
  };
  for (const auto& c : cases) {
    const std::optional<QString> text = decode_named(c.charset, c.bytes);
    ASSERT_TRUE(text.has_value()) << c.charset;
    EXPECT_EQ(*text, c.text) << c.charset << " " << c.bytes.toHex(' ').constData();
  }
  // A name no converter knows reads nothing; neither does an empty one (the system's own).
  EXPECT_FALSE(decode_named("x-no-such", "abc").has_value());
  EXPECT_FALSE(decode_named("", "abc").has_value());
}

// A body larger than one round of the converter comes out whole.
TEST(NamedCharset, ReadsALongBodyWhole) {
  QByteArray bytes;
  QString text;
  for (int i = 0; i < 50000; ++i) {
    bytes += "\xA4\xB3";
    text += QStringLiteral("\u0905\u0915");
  }
  EXPECT_EQ(decode_named("x-iscii-de", bytes), text);
}
