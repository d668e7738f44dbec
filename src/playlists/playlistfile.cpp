#include "playlists/playlistfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

#include "platform/codepage.h"

namespace {

// Far beyond any real playlist; keeps a large file picked by mistake from filling memory.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

[[noreturn]] void fail(const QString& reason) { throw std::runtime_error(reason.toLocal8Bit().toStdString()); }

QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

// One line of the file: a break or NUL inside it would split the entry or end the text.
QByteArray encode_line(QString text) {
  for (QChar& c : text)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull()) c = QLatin1Char(' ');
  return to_ansi(text) + kLineEnd;
}

QString decode_with(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  // The mark itself is already cut off; a second one is kept as text.
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

}  // namespace

QByteArray encode_playlist(const QStringList& names, const QStringList& urls) {
  QByteArray bytes;
  for (qsizetype i = 0; i < names.size(); ++i) {
    bytes += encode_line(names[i]);
    bytes += encode_line(urls.value(i));
  }
  return bytes;
}

QString decode_text(const QByteArray& bytes) {
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF"))
    text = decode_with(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
  else if (bytes.startsWith("\xFF\xFE"))
    text = decode_with(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
  else if (bytes.startsWith("\xFE\xFF"))
    text = decode_with(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
  else
    text = from_ansi(bytes);
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  return text;
}

QStringList split_lines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < size && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < size) lines.append(text.mid(start));
  return lines;
}

QStringList decode_lines(const QByteArray& bytes) { return split_lines(decode_text(bytes)); }

Playlist pair_lines(const QStringList& lines) {
  Playlist playlist;
  for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
    playlist.names.append(lines[i]);
    playlist.urls.append(lines[i + 1]);
  }
  return playlist;
}

bool looks_binary(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && (u < 0x09 || u > 0x0D)) || u == 0x7F) return true;
  }
  return false;
}

void save_playlist(const QString& path, const QStringList& names, const QStringList& urls) {
  if (path.contains(QChar(0))) fail(QStringLiteral("Cannot save playlist %1: invalid file name").arg(quoted(path)));
  const QByteArray bytes = encode_playlist(names, urls);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), file.errorString()));
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), reason));
  }
  if (!file.commit()) fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), file.errorString()));
}

Playlist load_playlist(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) fail(QStringLiteral("Cannot open playlist %1: no such file").arg(quoted(path)));
  if (info.isDir()) fail(QStringLiteral("Cannot open playlist %1: it is a folder").arg(quoted(path)));
  // Only regular files: reading a pipe or a device could block the window for good.
  if (!info.isFile()) fail(QStringLiteral("Cannot open playlist %1: not a regular file").arg(quoted(path)));
  if (info.size() > kMaxFileSize)
    fail(QStringLiteral("Cannot open playlist %1: the file is too large to be a playlist").arg(quoted(path)));

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    fail(QStringLiteral("Cannot open playlist %1: %2").arg(quoted(path), file.errorString()));
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  if (file.error() != QFileDevice::NoError)
    fail(QStringLiteral("Cannot read playlist %1: %2").arg(quoted(path), file.errorString()));
  if (bytes.size() > kMaxFileSize)
    fail(QStringLiteral("Cannot open playlist %1: the file is too large to be a playlist").arg(quoted(path)));

  const QString text = decode_text(bytes);
  if (looks_binary(text)) fail(QStringLiteral("Cannot open playlist %1: it is not a text file").arg(quoted(path)));
  return pair_lines(split_lines(text));
}

QStringList playlist_files(const QDir& dir) {
  // No CaseSensitive flag: the name filter ignores letter case.
  return dir.entryList({QStringLiteral("*.narlo")},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name | QDir::IgnoreCase);
}
