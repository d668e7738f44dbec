// The names a download gives its files, made of what came from outside: the playing
// address, a playlist entry's name and address (a page's, a file's), and the reply's
// Content-Type. Whatever they hold, a name is one file in the working directory, of a
// known audio type, and the address requested is the one given.
//
// Input parts: an address, a display name, a Content-Type value.

#include <QFile>

#include "downloads/downloadnames.h"
#include "fuzz_input.h"

namespace {

const QStringList kTypes = {QStringLiteral(".mp3"),  QStringLiteral(".ogg"),  QStringLiteral(".oga"),
                            QStringLiteral(".opus"), QStringLiteral(".flac"), QStringLiteral(".wav"),
                            QStringLiteral(".m4a"),  QStringLiteral(".aac")};

// One file here: not "." or "..", and as bytes on disk no "/" and no NUL, nor a control
// character or a backslash in the text.
void check_one_file(const QString& name) {
  FUZZ_CHECK(name != u"." && name != u"..");
  for (const QChar c : name) FUZZ_CHECK(c != u'/' && c != u'\\' && c.category() != QChar::Other_Control);
  const QByteArray bytes = QFile::encodeName(name);
  FUZZ_CHECK(!bytes.contains('/') && !bytes.contains('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, 3);
  const QString url = text_of(parts[0]);
  const QString display = text_of(parts[1]);
  const QByteArray content_type = parts[2].toByteArray();

  // The address loses its surrounding white space and gains "%20" for each space, nothing else.
  const QString address = prepare_download_address(url);
  FUZZ_CHECK(!address.contains(u' '));
  QString plain = address;
  plain.remove(QStringLiteral("%20"));
  QString given = url.trimmed();
  given.remove(QStringLiteral("%20"));
  given.remove(u' ');
  FUZZ_CHECK(plain == given);

  // Only the characters that cannot be in one file's name change, each into one "_".
  const QString safe = safe_file_name(display);
  check_one_file(safe);
  if (display != u"." && display != u"..") {
    FUZZ_CHECK(safe.size() == display.size());
    for (qsizetype i = 0; i < safe.size(); ++i) FUZZ_CHECK(safe[i] == display[i] || safe[i] == u'_');
  }
  FUZZ_CHECK(safe_file_name(safe) == safe);

  // Types are the known ones, in lower case.
  const QString by_address = audio_type_of_address(url);
  const QString by_content = audio_type_of_content_type(content_type);
  FUZZ_CHECK(by_address.isEmpty() || kTypes.contains(by_address));
  FUZZ_CHECK(by_content.isEmpty() || kTypes.contains(by_content));

  // The name offered for the playing song: empty, or one file of a known type.
  const QString proposed = proposed_file_name(url);
  if (!proposed.isEmpty()) {
    check_one_file(proposed);
    bool typed = false;
    for (const QString& type : kTypes) typed = typed || proposed.endsWith(type, Qt::CaseInsensitive);
    FUZZ_CHECK(typed);
  }

  // A playlist entry's file: its name without the line's padding (white space simplified),
  // with the type the reply says it sends, else the address's, else ".mp3".
  const QString file = entry_file_name(display, url, content_type);
  check_one_file(file);
  const QString type = !by_content.isEmpty() ? by_content : !by_address.isEmpty() ? by_address : QStringLiteral(".mp3");
  FUZZ_CHECK(file.endsWith(type));
  FUZZ_CHECK(file.size() == display.simplified().size() + type.size());
  return 0;
}
