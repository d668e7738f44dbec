#pragma once

// What the fuzz targets share: turning the fuzzer's bytes into the texts a reader takes,
// and a check that stops the run with a message when an invariant breaks.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Parts of one input are separated by two unit separators; a seed file is the parts
// joined by them.
inline constexpr QByteArrayView kPartSeparator("\x1F\x1F");

// The fuzzer's bytes split into exactly `count` parts; the last takes the rest, missing
// parts are empty.
inline QList<QByteArrayView> parts_of(const uint8_t* data, size_t size, int count) {
  QByteArrayView rest(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QList<QByteArrayView> parts;
  while (parts.size() < count - 1) {
    const qsizetype at = rest.indexOf(kPartSeparator);
    if (at < 0) break;
    parts.append(rest.first(at));
    rest = rest.sliced(at + kPartSeparator.size());
  }
  parts.append(rest);
  while (parts.size() < count) parts.append(QByteArrayView());
  return parts;
}

// Text as a reader gets it from a decoded page or file: UTF-8, or after a UTF-16 LE
// byte-order mark the code units as they stand, halves of surrogate pairs included.
inline QString text_of(QByteArrayView bytes) {
  if (bytes.startsWith("\xFF\xFE")) {
    const QByteArrayView units = bytes.sliced(2);
    QString text(units.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
      text[i] = QChar(
          static_cast<char16_t>(static_cast<uint8_t>(units[2 * i]) | static_cast<uint8_t>(units[2 * i + 1]) << 8));
    return text;
  }
  return QString::fromUtf8(bytes);
}

inline QString text_of(const uint8_t* data, size_t size) {
  return text_of(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

// Characters of a text, a surrogate pair counted as one.
inline qsizetype characters_of(QStringView text) {
  qsizetype n = text.size();
  for (qsizetype i = 1; i < text.size(); ++i)
    if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) --n;
  return n;
}

// Whether a text holds half a surrogate pair, which is no character.
inline bool has_half_pair(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      ++i;
    else if (text[i].isSurrogate())
      return true;
  }
  return false;
}

// Whether text begins with start, an empty start always (QString's own test says no for a
// null text and an empty, not null, start).
inline bool begins_with(QStringView text, QStringView start) {
  return text.size() >= start.size() && text.first(start.size()) == start;
}

// A text as a list shows it: white space simplified, then cut to `limit` characters. So no
// line break or tab, no run of blanks, no blank first, and a blank last only where the cut
// fell right after one.
inline bool is_shown_text(QStringView text, qsizetype limit) {
  if (text.size() > limit || text.startsWith(u' ')) return false;
  if (text.endsWith(u' ') && text.size() < limit) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isSpace() && text[i] != u' ') return false;
    if (text[i] == u' ' && i > 0 && text[i - 1] == u' ') return false;
  }
  return true;
}

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)
