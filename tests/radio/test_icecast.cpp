/*
 * Checks the path an Icecast station directory takes from raw XML bytes to search results. Small
 * builders make directory documents as text, which go to an IcecastReader whole or cut into
 * slices; the reader then gives up a list of stations with matching search keys, or nothing when
 * the bytes are no station list. Reading stops at the first break or passed bound, and the
 * stations completed before it stay. The search tests run queries over such a document, and the
 * client tests serve documents from a loopback server through a fixture whose current reply can be
 * swapped between requests. Most tests are tables of rows, with SCOPED_TRACE naming the row that
 * failed.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/httpclient.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "support/failingreply.h"
#include "support/printers.h"
#include "support/repeatedbody.h"

namespace {

using Reply = LoopbackServer::Reply;

// Arguments go in unescaped, so a caller writes "&amp;" itself and can also inject raw control
// bytes, stray markup or unknown entities. The defaults are what the tests expect back when they
// leave a field out: genre "Jazz", type "audio/mpeg", bitrate 128.
QByteArray entry(const QByteArray& name, const QByteArray& url, const QByteArray& genre = "Jazz",
                 const QByteArray& type = "audio/mpeg", const QByteArray& bitrate = "128") {
  return "<entry>\n<server_name>" + name + "</server_name>\n<listen_url>" + url + "</listen_url>\n<server_type>" +
         type + "</server_type>\n<bitrate>" + bitrate +
         "</bitrate>\n<samplerate>44100</samplerate>\n<channels>2</channels>\n<genre>" + genre +
         "</genre>\n<current_song>Artist - Song</current_song>\n</entry>\n";
}

// The tail after the last entry is "</directory>\n", 13 bytes. The tests that cut a document by a
// byte count rely on that length and on each entry ending in a line break.
QByteArray document(const QByteArray& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<directory>\n" + entries + "</directory>\n";
}

// Feeds the document in slices of `slice` bytes, or in one piece for 0.
void feed(IcecastReader& reader, const QByteArray& bytes, qsizetype slice) {
  // Zero has to be caught here: as a step in the loop below it would never advance.
  if (slice <= 0) {
    reader.feed(bytes);
  } else {
    // mid() stops at the end of the data, so the last slice may be shorter than the others.
    for (qsizetype at = 0; at < bytes.size(); at += slice) reader.feed(bytes.mid(at, slice));
  }
}

// Drops the reader's error, so a broken document with some complete entries looks like a whole one
// here. Tests that care about the difference use outcome() or a reader of their own.
std::optional<IcecastDocument> read(const QByteArray& bytes, qsizetype slice = 0) {
  IcecastReader reader;
  feed(reader, bytes, slice);
  return std::move(reader).document();
}

QStringList names(const QList<IcecastStation>& stations) {
  QStringList out;
  for (const IcecastStation& s : stations) out.append(s.name);
  return out;
}

// How a reading of a document ends: the names of the stations kept (nothing when it is no
// station list) and why it stopped early ("" when it read the document to its end).
struct Outcome {
  // No value and an empty list are different results: an empty directory gives an empty list,
  // while an HTML page gives no value.
  std::optional<QStringList> names;
  QString error;
};

Outcome outcome(const QByteArray& bytes, qsizetype slice = 0) {
  IcecastReader reader;
  feed(reader, bytes, slice);
  // The error is copied out before document() is called, because that call treats the reader as
  // moved from.
  Outcome out{std::nullopt, reader.error()};
  if (const auto document = std::move(reader).document()) out.names = names(document->stations);
  return out;
}

TEST(IcecastReader, KeepsWhatIsListedOfEachEntry) {
  const auto read_one =
      read(document(entry("Jazz &amp; More", "http://a.example:8000/jazz.mp3", "Jazz Smooth", "audio/mpeg", "128")));
  ASSERT_TRUE(read_one.has_value());
  // A fatal check, since front() below needs a station to be there.
  ASSERT_EQ(read_one->stations.size(), 1);
  const IcecastStation& s = read_one->stations.front();
  EXPECT_EQ(s.name, QStringLiteral("Jazz & More"));
  EXPECT_EQ(s.stream, QStringLiteral("http://a.example:8000/jazz.mp3"));
  EXPECT_EQ(s.genre, QStringLiteral("Jazz Smooth"));
  EXPECT_EQ(s.type, QStringLiteral("audio/mpeg"));
  EXPECT_EQ(s.bitrate, 128);
  // A station's keys are its name and then its genre, with entities resolved and letters in lower
  // case; the stations themselves keep their spelling.
  EXPECT_EQ(read_one->keys.front(), (QStringList{QStringLiteral("jazz & more"), QStringLiteral("jazz smooth")}));
}

// One entry each: what is kept of it, or that it is left out (an empty name).
TEST(IcecastReader, EntriesFieldByField) {
  // The row's own fields are the full expectation: a text the entry lacks is expected as "", and a
  // missing or unusable bitrate as 0.
  struct Row {
    const char* what;
    QByteArray entry;
    QString name, stream, genre, type;
    int bitrate;
  };
  const QByteArray ok = "http://s.example/live";
  // Only direct children of an entry count, so the server_name inside <x> must not win over the
  // real one. Blanks are trimmed and runs of them joined: "Line\nBreak\r\nTab\tRadio  " becomes
  // "Line Break Tab Radio". "128k" and "-5" both give 0 rather than 128 or 5, and 10240 letters of
  // a name or genre are cut to 200 without the entry being lost.
  const std::vector<Row> rows = {
      {"fields in another order, unknown ones among them",
       "<entry><genre>Rock</genre><x><server_name>not this</server_name></x><bitrate>64</bitrate>"
       "<listen_url>http://s.example/live</listen_url><server_name>Rock FM</server_name></entry>",
       "Rock FM", "http://s.example/live", "Rock", "", 64},
      {"no genre, type or bitrate", "<entry><server_name>Bare</server_name><listen_url>" + ok + "</listen_url></entry>",
       "Bare", "http://s.example/live", "", "", 0},
      {"CDATA and character references",
       "<entry><server_name><![CDATA[<b>Bold</b>]]> &#233;t&#xE9;</server_name><listen_url> " + ok +
           "\n</listen_url></entry>",
       QStringLiteral(u"<b>Bold</b> été"), "http://s.example/live", "", "", 0},
      {"line breaks, tabs, runs of blanks",
       entry("Line\nBreak\r\nTab\tRadio  ", ok, "Pop\nRock", " audio/ogg\n", " 96 "), "Line Break Tab Radio",
       "http://s.example/live", "Pop Rock", "audio/ogg", 96},
      {"a bitrate that is no number", entry("A", ok, "G", "audio/aac", "128k"), "A", "http://s.example/live", "G",
       "audio/aac", 0},
      {"a bitrate out of reason", entry("A", ok, "G", "audio/aac", "-5"), "A", "http://s.example/live", "G",
       "audio/aac", 0},
      {"an https address", entry("S", "https://s.example/live"), "S", "https://s.example/live", "Jazz", "audio/mpeg",
       128},
      {"a name of 10 KB is cut", entry(QByteArray(10240, 'n'), ok), QString(200, QLatin1Char('n')),
       "http://s.example/live", "Jazz", "audio/mpeg", 128},
      {"a genre of 10 KB is cut", entry("G", ok, QByteArray(10240, 'g')), "G", "http://s.example/live",
       QString(200, QLatin1Char('g')), "audio/mpeg", 128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto got = read(document(row.entry));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->stations.size(), 1);
    const IcecastStation& s = got->stations.front();
    EXPECT_EQ(s.name, row.name);
    EXPECT_EQ(s.stream, row.stream);
    EXPECT_EQ(s.genre, row.genre);
    EXPECT_EQ(s.type, row.type);
    EXPECT_EQ(s.bitrate, row.bitrate);
  }
}

// Entries no player should be handed, or that could not be shown: left out, the others kept.
TEST(IcecastReader, EntriesWithoutAPlayableAddressOrANameAreLeftOut) {
  // The long address has 17 + 2032 = 2049 bytes and is dropped whole, unlike a long name, which is
  // cut. A name made only of blanks is empty once trimmed, so it counts as missing.
  for (const QByteArray& bad : std::vector<QByteArray>{
           entry("RTSP", "rtsp://127.0.0.1:554/live"), entry("File", "file:///etc/passwd"),
           entry("Graph", "av://lavfi:sine=frequency=440"), entry("Script", "javascript:alert(1)"), entry("Empty", ""),
           entry("Path", "/stream/1.mp3"), entry("No host", "http:///x"),
           entry("Long", "http://s.example/" + QByteArray(2032, 'a')), entry("", "http://s.example/unnamed"),
           entry(" \n\t ", "http://s.example/blank"), "<entry><server_name>No address</server_name></entry>"}) {
    SCOPED_TRACE(bad.constData());
    // The bad entry sits between two good ones, which shows that dropping it neither stops the
    // reading nor spills its fields into the next entry.
    const auto got = read(document(entry("Before", "http://s.example/1") + bad + entry("After", "http://s.example/2")));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(names(got->stations), (QStringList{QStringLiteral("Before"), QStringLiteral("After")}));
    // Keys and stations are parallel lists, so a dropped entry must leave no key behind, or later
    // keys would belong to the wrong station.
    EXPECT_EQ(got->keys.size(), 2);
  }
}

// Documents whole or broken: a broken one keeps the entries read before the break, and one
// that breaks before any entry is no station list at all.
TEST(IcecastReader, DocumentsWholeOrBroken) {
  const QByteArray two = entry("One", "http://s.example/1") + entry("Two", "http://s.example/2");
  struct Row {
    const char* what;
    QByteArray bytes;
    std::optional<QStringList> names;
    bool whole;
  };
  // An entry counts only once its closing tag is read. Cutting 60 bytes ends the text inside the
  // second entry's <current_song> tag, so "Two" is lost although its name and address were
  // complete. Chopping 14 removes the 13 bytes of the root's closing line and the line break
  // before it, so both entries stay but the document is not whole. Anything after the closed root
  // is ignored, even a second root.
  const std::vector<Row> rows = {
      {"whole", document(two), QStringList{"One", "Two"}, true},
      {"no entries", document(""), QStringList{}, true},
      {"an empty root", "<directory/>", QStringList{}, true},
      {"no declaration", "<directory>" + two + "</directory>", QStringList{"One", "Two"}, true},
      {"a raw control character in the last name",
       document(two + entry("Control\x01\x1b[31mChars", "http://s.example/3")), QStringList{"One", "Two"}, false},
      {"cut short in an entry", document(two).left(document(two).size() - 60), QStringList{"One"}, false},
      {"cut short after the entries", document(two).chopped(14), QStringList{"One", "Two"}, false},
      {"a second root after it, not read", document(two) + "<directory/>", QStringList{"One", "Two"}, true},
      {"an empty reply", "", std::nullopt, false},
      {"not XML", "{\"channels\": []}", std::nullopt, false},
      {"an HTML page", "<html><body><h1>502 Bad Gateway</h1></body></html>", std::nullopt, false},
      {"broken before any entry", "<directory><entry><server_name>A</server_name><listen_url>http://s.example/1<",
       std::nullopt, false},
      {"a document type with entities",
       "<?xml version=\"1.0\"?><!DOCTYPE directory [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
       "<directory>" +
           entry("&b;&b;&b;", "http://s.example/1") + "</directory>",
       std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    IcecastReader reader;
    reader.feed(row.bytes);
    // The error is checked on its own, because a broken document may still yield stations: an
    // error and a value can occur together.
    EXPECT_EQ(reader.error().isEmpty(), row.whole) << reader.error().toStdString();
    const auto got = std::move(reader).document();
    // Fatal, so that below row.names holds a value whenever got does.
    ASSERT_EQ(got.has_value(), row.names.has_value());
    if (got) {
      EXPECT_EQ(names(got->stations), *row.names);
    }
  }
}

// The bytes come in slices of any size, cut anywhere (inside a tag, a name, a character of
// several bytes): the stations are the same as from the document in one piece.
TEST(IcecastReader, SlicesOfAnySizeReadAlike) {
  QByteArray entries;
  // Each name mixes a character of two bytes, one of three bytes and an entity, so the small
  // slices cut through the middle of all of them.
  for (int i = 0; i < 40; ++i)
    entries += entry("Station " + QByteArray::number(i) + " \xC3\xA9\xE4\xB8\xAD &amp; co",
                     "http://s.example/" + QByteArray::number(i), "G\xC3\xBCnther");
  const QByteArray bytes = document(entries);
  const auto whole = read(bytes);
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->stations.size(), 40);
  // Compares one name with a literal, since the loop below only compares readings with each other
  // and would pass if they were all wrong in the same way.
  EXPECT_EQ(whole->stations.at(7).name, QStringLiteral(u"Station 7 é中 & co"));
  for (const qsizetype slice : {1, 2, 3, 7, 64, 4096}) {
    SCOPED_TRACE(slice);
    const auto sliced = read(bytes, slice);
    ASSERT_TRUE(sliced.has_value());
    EXPECT_EQ(names(sliced->stations), names(whole->stations));
    // The keys are compared too, as they are built from the same text and the search depends on
    // them.
    EXPECT_EQ(sliced->keys, whole->keys);
  }
}

// A document is whole once its root is closed, whichever slice brings what follows it: an
// empty directory stays a station list of none, never a reply that holds none.
TEST(IcecastReader, ADocumentInSlicesIsWholeAsInOnePiece) {
  struct Row {
    const char* what;
    QByteArray bytes;
    qsizetype stations;
  };
  // In these rows some bytes follow the closed root. With slices of 1 byte the final line break
  // arrives in a feed() of its own, after the document is already complete, and must not turn into
  // an error.
  const std::vector<Row> rows = {
      {"no entries, a line break after the root", document(""), 0},
      {"one entry", document(entry("One", "http://s.example/1")), 1},
      {"a comment after the root", "<directory></directory>\n<!-- end -->\n", 0},
  };
  for (const Row& row : rows) {
    for (const qsizetype slice : {1, 2, 3, 5, 7, 64, 4096}) {
      SCOPED_TRACE(testing::Message() << row.what << ", slices of " << slice);
      IcecastReader reader;
      for (qsizetype at = 0; at < row.bytes.size(); at += slice) reader.feed(row.bytes.mid(at, slice));
      EXPECT_EQ(reader.error(), QString());
      // With no entries the value must still be present, holding zero stations; losing it would
      // make an empty directory look like a reply that is no directory.
      const auto got = std::move(reader).document();
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->stations.size(), row.stations);
    }
  }
}

// The same documents in one piece and in slices of 1, 2, 3, 7 and 4096 bytes, cut anywhere
// (between "]" and what follows it, inside a closing mark, a character of several bytes): the
// same stations, the same refusal.
TEST(IcecastReader, EveryDocumentReadsAlikeInSlices) {
  const QByteArray one = entry("One", "http://s.example/1");
  const QByteArray two = entry("Two", "http://s.example/2");
  // Puts the little-endian byte-order mark in front of the code units as they lie in memory, two
  // bytes each, so the mark is right only on a little-endian host. An ASCII letter then carries a
  // zero byte, which is why the row below expects the control character error.
  const auto utf16 = [](const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  };
  struct Row {
    const char* what;
    QByteArray bytes;
    std::optional<QStringList> names;
    QString error;  // a piece of why the reading stopped early; "" for a whole document
  };
  // Literals holding a NUL are given their length, as the text would otherwise end at the NUL:
  // "<directory/>" is 12 bytes, the NUL 1 and "<!--" 4, hence 17. A ">" inside a comment, an
  // instruction, CDATA or a quoted value ends nothing. The byte E9 is refused where no encoding is
  // declared but reads as "é" under ISO-8859-1. Forty nested <x> elements pass the depth bound of
  // 32.
  const std::vector<Row> rows = {
      {"whole", document(one + two), QStringList{"One", "Two"}, ""},
      {"a NUL after \"]\" in a name", document(one + entry(QByteArray("A]\0B", 4), "http://s.example/3") + two),
       QStringList{"One"}, "raw control character"},
      {"a NUL in a comment between entries", document(one + QByteArray("<!-- \0 -->", 10) + two), QStringList{"One"},
       "raw control character"},
      {"a terminal escape in a genre", document(one + entry("Three", "http://s.example/3", "\x1b[31mRed") + two),
       QStringList{"One"}, "raw control character"},
      {"a stray \"]]>\" in a name", document(one + entry("A]]>B", "http://s.example/3") + two), QStringList{"One"},
       "]]>"},
      {"bytes that are no UTF-8 in the last entry", document(one + two + entry("Caf\xE9", "http://s.example/3")),
       QStringList{"One", "Two"}, "encoded"},
      {"a byte-order mark", "\xEF\xBB\xBF" + document(one + two), QStringList{"One", "Two"}, ""},
      {"lines ended by CR LF", document(one + two).replace("\n", "\r\n"), QStringList{"One", "Two"}, ""},
      {"markup characters in a comment, an instruction, CDATA and attribute values",
       document(one +
                "<!-- <entry> ->--><?narlo a > b ?x>?><entry kind=\"a > b\" other='say \"hi\" >'><server_name>"
                "<![CDATA[]> x > y ]]]]></server_name><listen_url>http://s.example/3</listen_url></entry>" +
                two),
       QStringList{"One", "]> x > y ]]", "Two"}, ""},
      {"another encoding declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<directory>\n" + entry("Caf\xE9", "http://s.example/1") +
           "</directory>\n",
       QStringList{QString::fromUtf8("Caf\xC3\xA9")}, ""},
      {"UTF-16", utf16(document(one + two)), std::nullopt, "raw control character"},
      {"a comment left open after the entries", "<directory>\n" + one + two + "<!-- no end -- >",
       QStringList{"One", "Two"}, "cut short"},
      {"a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE directory>\n<directory>\n" + one + "</directory>\n",
       std::nullopt, "document type"},
      {"a second root, a NUL and an open comment after the root, not read",
       document(one + two) + QByteArray("<directory/>\0<!--", 17), QStringList{"One", "Two"}, ""},
      {"a name past the bound",
       document(one + entry(QByteArray(kMaxIcecastToken + 1, 'n'), "http://s.example/3") + two), QStringList{"One"},
       "text of more than 65536 bytes"},
      {"elements nested past the bound", document(one + QByteArray("<x>").repeated(40) + two), QStringList{"One"},
       "more than 32 deep"},
  };
  for (const Row& row : rows) {
    // Slice 0 feeds the document in one piece, so each row covers both ways of reading against the
    // same expectation.
    for (const qsizetype slice : {0, 1, 2, 3, 7, 4096}) {
      SCOPED_TRACE(testing::Message() << row.what << ", slices of " << slice);
      const Outcome got = outcome(row.bytes, slice);
      EXPECT_EQ(got.names, row.names);
      // The empty case needs a comparison of its own: contains("") is true for any text, so a
      // whole document with an unexpected error would pass.
      if (row.error.isEmpty()) {
        EXPECT_EQ(got.error, QString());
      } else {
        EXPECT_TRUE(got.error.contains(row.error)) << got.error.toStdString();
      }
    }
  }
}

// A token of each kind as long as the bound is read; one byte longer, the document is
// refused there, and the entries before it are kept.
TEST(IcecastReader, EveryKindOfTokenIsBounded) {
  const QByteArray one = entry("One", "http://s.example/1");
  const QByteArray two = entry("Two", "http://s.example/2");
  // A token of `length` bytes: its opening, filler, its closing.
  const auto token = [](const QByteArray& opening, const QByteArray& closing, qsizetype length) {
    // The length includes the opening and closing marks. For a comment of 65536 bytes the filler
    // is 65536 - 4 - 3 = 65529 bytes. The length must be at least that of both marks together.
    return opening + QByteArray(length - opening.size() - closing.size(), 'x') + closing;
  };
  // Wraps the token in a complete entry, which makes it the name of a third station. That is why
  // the CDATA and text rows expect 3 stations and the others 2.
  const auto named = [](const QByteArray& name) {
    return "<entry><server_name>" + name + "</server_name><listen_url>http://s.example/3</listen_url></entry>";
  };
  struct Row {
    const char* kind;
    // What goes between the two entries, holding a token of the length given.
    std::function<QByteArray(qsizetype)> between;
    qsizetype stations;  // kept when the token is as long as the bound
  };
  // For text the bound counts only the characters between the tags, while for CDATA the
  // "<![CDATA[" and "]]>" are part of the counted length.
  const std::vector<Row> rows = {
      {"comment", [&](qsizetype n) { return token("<!--", "-->", n); }, 2},
      {"processing instruction", [&](qsizetype n) { return token("<?narlo ", "?>", n); }, 2},
      {"tag", [&](qsizetype n) { return token("<x a=\"", "\"/>", n); }, 2},
      {"CDATA section", [&](qsizetype n) { return named(token("<![CDATA[", "]]>", n)); }, 3},
      {"text", [&](qsizetype n) { return named(QByteArray(n, 'x')); }, 3},
  };
  for (const Row& row : rows) {
    for (const qsizetype slice : {0, 4096}) {
      SCOPED_TRACE(testing::Message() << row.kind << ", slices of " << slice);
      // Exactly 65536 bytes is still allowed. Reading "Two" after the token shows that the reader
      // went on past it and did not just tolerate it.
      const Outcome at_bound = outcome(document(one + row.between(kMaxIcecastToken) + two), slice);
      EXPECT_EQ(at_bound.error, QString());
      ASSERT_TRUE(at_bound.names.has_value());
      EXPECT_EQ(at_bound.names->size(), row.stations);
      EXPECT_EQ(at_bound.names->value(0), QStringLiteral("One"));
      // The last station is at index 1 or 2, depending on whether the token's own entry is kept.
      // value() gives an empty text for a missing index, so a short list fails the check instead
      // of aborting.
      EXPECT_EQ(at_bound.names->value(row.stations - 1), QStringLiteral("Two"));

      // One byte more refuses the document at the token, so "Two", which comes after it, is never
      // read and only "One" remains.
      const Outcome past = outcome(document(one + row.between(kMaxIcecastToken + 1) + two), slice);
      EXPECT_EQ(past.error, QStringLiteral("the document holds a %1 of more than 65536 bytes").arg(row.kind));
      EXPECT_EQ(past.names, QStringList{"One"});
    }
  }
}

// A token that never ends, streamed for 64 MiB in slices of 64 KiB: the reader stops in the
// slice that takes it past the bound, and keeps the entries before it.
TEST(IcecastReader, AnEndlessTokenIsRefusedOnceItPassesTheBound) {
  // The root is left open, since the endless token that follows would keep its closing tag from
  // ever being seen.
  const QByteArray entries = "<directory>\n" + entry("One", "http://s.example/1") + entry("Two", "http://s.example/2");
  struct Row {
    const char* what;
    QByteArray start;
    QByteArray filler;  // repeated for ever; it never closes the token
    std::optional<QStringList> names;
    QString error;
  };
  // The fillers come close to closing their token without doing so: "- > " never forms "-->", "]]
  // > " never "]]>", and "> " stays inside the quotes of the attribute. The document type row is
  // refused for what it is rather than for its length, and as no entry comes before it there is no
  // station list.
  const std::vector<Row> rows = {
      {"comment", entries + "<!--", "- > ", QStringList{"One", "Two"},
       "the document holds a comment of more than 65536 bytes"},
      {"CDATA section", entries + "<entry><server_name><![CDATA[", "]] > ", QStringList{"One", "Two"},
       "the document holds a CDATA section of more than 65536 bytes"},
      {"processing instruction", entries + "<?narlo ", "? > ", QStringList{"One", "Two"},
       "the document holds a processing instruction of more than 65536 bytes"},
      {"text", entries + "<entry><server_name>", "text ", QStringList{"One", "Two"},
       "the document holds a text of more than 65536 bytes"},
      {"tag", entries + "<entry", "    ", QStringList{"One", "Two"},
       "the document holds a tag of more than 65536 bytes"},
      {"quoted attribute value", entries + "<entry name=\"", "> ", QStringList{"One", "Two"},
       "the document holds a tag of more than 65536 bytes"},
      {"declaration", entries + "<!ENTITY ", "x ", QStringList{"One", "Two"},
       "the document holds a declaration of more than 65536 bytes"},
      {"document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE directory [", "<!ENTITY a \"aaaaaaaaaa\">", std::nullopt,
       "the document declares a document type"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Shared with the body generator, so the test can see how many bytes were handed out by the
    // time the reader stopped.
    const auto fed = std::make_shared<qint64>(0);
    const auto next = repeated_body(row.start, row.filler, qint64(64) << 20, fed);
    IcecastReader reader;
    while (!reader.stopped()) {
      const QByteArray slice = next();
      // An empty slice is the end of the 64 MiB. Leaving the loop there lets a reader that never
      // stops fail the check below instead of looping for ever.
      if (slice.isEmpty()) break;
      reader.feed(slice);
    }
    EXPECT_TRUE(reader.stopped());
    // The token may pass the bound anywhere within a slice, and the slice is counted whole. So the
    // limit is the start, the 65536 bytes of the bound and one more slice of 65536.
    EXPECT_LE(*fed, row.start.size() + kMaxIcecastToken + 64 * 1024);
    EXPECT_EQ(reader.error(), row.error);
    const auto got = std::move(reader).document();
    ASSERT_EQ(got.has_value(), row.names.has_value());
    if (got) {
      EXPECT_EQ(names(got->stations), *row.names);
    }
  }
}

TEST(IcecastReader, KeepsAtMostTheBoundOfStations) {
  const QByteArray one = "<entry><server_name>S</server_name><listen_url>http://s/</listen_url></entry>";
  QByteArray entries;
  entries.reserve(one.size() * (kMaxIcecastEntries + 10));
  // Ten entries more than the bound, identical to each other, so this also shows that repeated
  // stations are not merged.
  for (int i = 0; i < kMaxIcecastEntries + 10; ++i) entries += one;
  IcecastReader reader;
  reader.feed(document(entries));
  // Entries past the bound are dropped quietly: unlike an oversized token, they do not make the
  // document broken.
  EXPECT_TRUE(reader.error().isEmpty());
  const auto got = std::move(reader).document();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->stations.size(), kMaxIcecastEntries);
  EXPECT_EQ(got->keys.size(), kMaxIcecastEntries);
}

// Which stations a query finds, and in which order: every word in the name or the genre,
// case and accents aside; name matches first.
TEST(IcecastSearch, FindsEveryWordNameMatchesFirst) {
  QByteArray entries;
  // "\xC3\x9C" is split from "ber" because a hex escape takes in every hex digit that follows, and
  // "b" and "e" are hex digits. The address uses the number of bytes gathered so far, which grows
  // with each entry and so differs for each station.
  for (const auto& [name, genre] : std::vector<std::pair<QByteArray, QByteArray>>{
           {"Smooth Jazz Lounge", "Lounge"},     // 0
           {"Radio Paradise", "Eclectic Rock"},  // 1
           {"Late Night", "Jazz Smooth"},        // 2
           {"Caf\xC3\xA9 Jazz", "Jazz"},         // 3
           {"JAZZ FM", "Various"},               // 4
           {"Smooth FM", "Jazz"},                // 5
           {"\xC3\x9C"
            "ber Rock",
            "Rock"},                      // 6 "Über Rock"
           {"Cafe del Mar", "Chillout"},  // 7
       })
    entries += entry(name, "http://s.example/" + QByteArray::number(entries.size()), genre);
  const auto doc = read(document(entries));
  ASSERT_TRUE(doc.has_value());
  struct Row {
    const char* query;
    QStringList found;
  };
  // Within a rank the order of the document holds: "jazz" gives 0, 3 and 4 by name, then 2 and 5
  // by genre. For "smooth jazz", Smooth FM comes before Late Night although it is later in the
  // document, as one of the words is in its name and neither is in the other's. Words may be
  // spread over name and genre, but all must be found, so "jazz rock" finds nothing. Part of a
  // word is enough: "dise" finds Radio Paradise.
  for (const Row& row : std::vector<Row>{
           {"jazz", {"Smooth Jazz Lounge", "Café Jazz", "JAZZ FM", "Late Night", "Smooth FM"}},
           {"smooth jazz", {"Smooth Jazz Lounge", "Smooth FM", "Late Night"}},
           {"  JAZZ   smooth ", {"Smooth Jazz Lounge", "Smooth FM", "Late Night"}},
           {"cafe", {"Café Jazz", "Cafe del Mar"}},
           {"CAFÉ", {"Café Jazz", "Cafe del Mar"}},
           {"uber", {"Über Rock"}},
           {"rock", {"Über Rock", "Radio Paradise"}},
           {"jazz rock", {}},
           {"nothing", {}},
           {"dise", {"Radio Paradise"}},
       }) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(names(find_icecast_stations(*doc, QString::fromUtf8(row.query))), row.found);
  }
}

TEST(IcecastSearch, ListsAtMostAHundred) {
  QByteArray entries;
  for (int i = 0; i < 250; ++i)
    entries +=
        entry("Station " + QByteArray::number(i), "http://s.example/" + QByteArray::number(i), i % 2 ? "Jazz" : "Rock");
  const auto doc = read(document(entries));
  ASSERT_TRUE(doc.has_value());
  const QList<IcecastStation> found = find_icecast_stations(*doc, QStringLiteral("station"));
  // All 250 names match, so the limit does the cutting, and it keeps the first ones of the
  // document: 0 to 99.
  ASSERT_EQ(found.size(), kIcecastSearchLimit);
  EXPECT_EQ(found.front().name, QStringLiteral("Station 0"));
  EXPECT_EQ(found.back().name, QStringLiteral("Station 99"));
  // "Station 1" is the first odd number and so the first with the genre Jazz. No name holds the
  // word, so this result comes from the genre alone.
  EXPECT_EQ(find_icecast_stations(*doc, QStringLiteral("jazz")).front().name, QStringLiteral("Station 1"));
}

// ---- the directory's client on a loopback server ----

class IcecastClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler returns a copy of the member as it is when a request comes in, so a test changes
    // what the server sends by assigning to reply, without registering a new handler.
    server.setFallback([this](const LoopbackServer::Request&) { return reply; });
    reply = LoopbackServer::html(
        document(entry("Jazz One", "http://s.example/1") + entry("Rock One", "http://s.example/2", "Rock")),
        "application/xml");
    // A short timeout, so that the test with a server that never answers ends soon.
    directory.client()->setInactivityTimeout(300);
  }

  // The text of what the search throws ("" when it does not throw).
  std::string failure(const QString& query) {
    try {
      directory.search(query);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  // The order of these members matters: directory is built from server.base(), so server has to be
  // declared before it. It also means that directory is destroyed first, while the server still
  // exists.
  LoopbackServer server;
  Reply reply;
  IcecastDirectory directory{server.base() + QStringLiteral("/")};
};

TEST_F(IcecastClient, FetchesOnceAndKeepsTheDocument) {
  // The base address already ends in "/", and the document's address must not get a second one.
  EXPECT_EQ(directory.documentUrl(), server.url(QStringLiteral("/yp.xml")));
  EXPECT_EQ(names(directory.search(QStringLiteral("jazz"))), QStringList{QStringLiteral("Jazz One")});
  EXPECT_EQ(names(directory.search(QStringLiteral("rock"))), QStringList{QStringLiteral("Rock One")});
  // Two searches with different words made one request, so the second was answered from the kept
  // document.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().front().target, QByteArray("/yp.xml"));
  EXPECT_EQ(server.requests().front().headers.value("user-agent"), RadioBrowser::userAgent());

  // Past its time the document is fetched again, and the new one is used.
  directory.setKeepFor(50);
  // Waits with the event loop running until the kept document is past its time. The reply is
  // swapped only afterwards, and the second request in the count proves that "Jazz Two" came from
  // a new fetch.
  QTest::qWait(500);
  reply = LoopbackServer::html(document(entry("Jazz Two", "http://s.example/3")), "application/xml");
  EXPECT_EQ(names(directory.search(QStringLiteral("jazz"))), QStringList{QStringLiteral("Jazz Two")});
  EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(IcecastClient, AFailedFetchKeepsNothingAndTheNextSearchFetchesAgain) {
  Reply html = LoopbackServer::html("<html><body>Directory down</body></html>");
  Reply endless = LoopbackServer::html({}, "application/xml");
  // The root is opened in the first chunk only. Each chunk then holds 1000 entries of 43 bytes,
  // about 43 KB, and is never empty, so the body has no end. As each token is short and the XML
  // well formed, the bound on tokens is not reached and the 32 MiB limit on the whole download has
  // to end it, after some 780 chunks.
  endless.producer = [first = true]() mutable {
    QByteArray chunk = first ? "<directory>" : "";
    first = false;
    for (int i = 0; i < 1000; ++i) chunk += "<entry><server_name>S</server_name></entry>";
    return chunk;
  };
  for (const FailingReply& c :
       {FailingReply{"503", with_status(503), "503"}, FailingReply{"never answers", never_answers(), "No data"},
        FailingReply{"no directory", html, "sent no station list"},
        FailingReply{"endless", endless, "larger than 32 MiB"}}) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    // Saved so that the same server can recover within the round: first the failing reply, then
    // the good one.
    const Reply good = reply;
    reply = c.reply;
    // The text after << is evaluated only when the check fails, so a passing round makes just one
    // failing search here.
    EXPECT_NE(failure(QStringLiteral("jazz")).find(c.failure), std::string::npos) << failure(QStringLiteral("jazz"));
    reply = good;
    // Finding the station right after the failure shows that the failed fetch was not kept as an
    // empty directory.
    EXPECT_EQ(names(directory.search(QStringLiteral("jazz"))), QStringList{QStringLiteral("Jazz One")});
    // Drops the good document just fetched; otherwise the next round would be answered from it and
    // its failing reply never requested.
    directory.forget();
  }
}

// A document whose last token never ends, sent for ever: the download ends once the token
// passes the bound, and the search fails as for any broken document, or finds the entries
// before the token.
TEST_F(IcecastClient, AnEndlessTokenEndsTheDownload) {
  struct Row {
    const char* what;
    QByteArray start;
    QByteArray filler;    // repeated for ever; it never closes the token
    std::string failure;  // "" when the search finds `found`
    QStringList found;
  };
  // The first two rows end before any entry is complete, so the search throws with the reader's
  // reason in brackets. In the last one the reader stops just the same, but the entry before the
  // open genre is enough for a result, and the search reports no error.
  const std::vector<Row> rows = {
      {"comment",
       "<directory>\n<!--",
       "comment ",
       "The Icecast directory sent no station list (the document holds a comment of more than 65536 bytes)",
       {}},
      {"document type",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE directory [",
       "<!ENTITY a \"aaaaaaaaaa\">",
       "The Icecast directory sent no station list (the document declares a document type)",
       {}},
      {"a genre after an entry",
       "<directory>\n" + entry("Jazz One", "http://s.example/1") + "<entry><genre>",
       "jazz ",
       "",
       {"Jazz One"}},
  };
  constexpr qint64 kStream = qint64(64) << 20;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Counts the bytes the server produced. Of the 64 MiB on offer fewer than 16 MiB may be taken,
    // which shows that the download was broken off and not read to its end and then refused.
    const auto sent = std::make_shared<qint64>(0);
    reply = LoopbackServer::html({}, "application/xml");
    reply.producer = repeated_body(row.start, row.filler, kStream, sent);
    // Makes the search below fetch again, so that it meets this row's reply and not a document
    // kept from before.
    directory.forget();
    if (row.failure.empty()) {
      EXPECT_EQ(names(directory.search(QStringLiteral("jazz"))), row.found);
    } else {
      EXPECT_EQ(failure(QStringLiteral("jazz")), row.failure);
    }
    // The client and the sockets between take a few MiB ahead of the reader.
    EXPECT_LT(*sent, kStream / 4);
  }
}

}  // namespace
