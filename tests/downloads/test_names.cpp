// The addresses downloads request and the names their files get, without a window.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "downloads/downloadnames.h"
#include "support/generated.h"
#include "support/printers.h"

namespace {

struct Row {
  const char* in;
  const char* out;
};

TEST(DownloadNames, PreparedAddresses) {
  const Row rows[] = {
      {"http://h/a b  c%20d.mp3", "http://h/a%20b%20%20c%20d.mp3"},
      // Through the code page, UTF-8 here: every character stays.
      {"http://h/\u0141\u00f3d\u017a.mp3", "http://h/\u0141\u00f3d\u017a.mp3"},
      {"http://h.example/a b/\u0151 \u20ac/", "http://h.example/a%20b/\u0151%20\u20ac/"},
      {"http://h.example/Song (1)'s_-\u4e2d.mp3", "http://h.example/Song%20(1)'s_-\u4e2d.mp3"},
      // Surrounding white space is no part of the address: a station's playlist line break,
      // a page's indentation, a space after it that would otherwise become "%20".
      {"http://h/stream/7\n", "http://h/stream/7"},
      {"http://h/stream/7\r\n", "http://h/stream/7"},
      {" \thttp://h/song.mp3\r\n", "http://h/song.mp3"},
      {"http://h/a b.mp3 ", "http://h/a%20b.mp3"},
      {"", ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(prepare_download_address(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

TEST(DownloadNames, ProposedNames) {
  const Row rows[] = {
      {"http://h/dir/My%20Song.mp3", "My%20Song.mp3"},
      {"http://h.example/a b/%20\u00e9 \u20ac", "%20\u00e9 \u20ac"},
      // Nothing after the last "/": nothing to offer.
      {"http://h/dir/", ""},
      {"", ""},
      // No "/" at all: the whole address.
      {"song.mp3", "song.mp3"},
      {"Song (1)'s", "Song (1)'s"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(proposed_file_name(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

TEST(DownloadNames, ContainedFileNames) {
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("Song.mp3"), QStringLiteral("Song.mp3")},
      {QStringLiteral("../up.mp3"), QStringLiteral(".._up.mp3")},
      {QStringLiteral("a/b.mp3"), QStringLiteral("a_b.mp3")},
      {QStringLiteral("/abs.mp3"), QStringLiteral("_abs.mp3")},
      {QStringLiteral("a\\b.mp3"), QStringLiteral("a_b.mp3")},
      {QStringLiteral(".."), QStringLiteral("_")},
      {QStringLiteral("."), QStringLiteral("_")},
      {QStringLiteral(" spaced .mp3"), QStringLiteral(" spaced .mp3")},
      {QStringLiteral("...mp3"), QStringLiteral("...mp3")},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a_b")},
      {QStringLiteral("\u00e9\u20ac\u4e2d (1)'s"), QStringLiteral("\u00e9\u20ac\u4e2d (1)'s")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(contained_file_name(in), out) << in.toStdString();
}

// Whatever the display name, its file stays one file in the working directory, and a name
// with nothing to make safe is used as it is.
TEST(DownloadNames, GeneratedNamesStayOneFileHere) {
  Generated gen(3);
  const QStringList bits = {QStringLiteral("a"),      QStringLiteral(" "),  QStringLiteral("%20"),
                            QStringLiteral("\u00e9"), QStringLiteral("/"),  QStringLiteral("\\"),
                            QStringLiteral("."),      QStringLiteral(".."), QString(QChar(0)),
                            QStringLiteral("\u4e2d"), QStringLiteral("("),  QStringLiteral("'")};
  for (int i = 0; i < 3000; ++i) {
    QString name;
    for (int n = gen.below(5); n > 0; --n) name += gen.pick(bits);
    const QString file = contained_file_name(name);
    bool plain = true;
    for (const QChar c : name)
      if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.isNull()) plain = false;
    ASSERT_FALSE(file.contains(QLatin1Char('/'))) << i;
    ASSERT_FALSE(file.contains(QLatin1Char('\\'))) << i;
    ASSERT_FALSE(file.contains(QChar(0))) << i;
    ASSERT_NE(file, QStringLiteral("."));
    ASSERT_NE(file, QStringLiteral(".."));
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
      ASSERT_EQ(file, QStringLiteral("_"));
    else if (plain)
      ASSERT_EQ(file, name) << i;
    else
      ASSERT_EQ(file.size(), name.size()) << i;
  }
}

}  // namespace
