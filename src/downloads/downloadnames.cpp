#include "downloads/downloadnames.h"

#include <QStringDecoder>
#include <array>

namespace {

constexpr std::array kAudioTypes = {".mp3", ".ogg", ".oga", ".opus", ".flac", ".wav", ".m4a", ".aac"};

// The address's path as written: what stands before its query or fragment.
QString path_of(const QString& url) {
  const QString trimmed = url.trimmed();
  qsizetype end = trimmed.size();
  for (const QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = trimmed.indexOf(mark);
    if (at >= 0 && at < end) end = at;
  }
  return trimmed.left(end);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with its percent escapes decoded as UTF-8. A "%" that starts no escape stays;
// when the decoded bytes are not UTF-8 the text stays as it was, escapes and all, rather
// than losing bytes to replacement characters.
QString decode_escapes(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QByteArray decoded;
  decoded.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
      i += 2;
    } else {
      decoded += bytes[i];
    }
  }
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString result = utf8.decode(decoded);
  return utf8.hasError() ? text : result;
}

// The known audio type a name ends with, in lower case, or an empty text.
QString audio_type_of_name(const QString& name) {
  for (const char* type : kAudioTypes) {
    const QLatin1String suffix(type);
    if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive)) return suffix;
  }
  return {};
}

QString last_segment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

QString prepare_download_address(const QString& url) {
  // The system's code page is UTF-8, which holds every character: the address keeps them
  // all, and the client sends them percent-encoded as UTF-8.
  QString escaped = url.trimmed();
  return escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

QString proposed_file_name(const QString& url) {
  const QString name = safe_file_name(decode_escapes(last_segment(path_of(url))));
  if (name.isEmpty()) return name;
  // Nothing was fetched yet: the type can only come from the address.
  return audio_type_of_name(name).isEmpty() ? name + QStringLiteral(".mp3") : name;
}

QString audio_type_of_address(const QString& url) {
  return audio_type_of_name(decode_escapes(last_segment(path_of(url))));
}

QByteArray media_type_of(const QByteArray& content_type) {
  const qsizetype parameters = content_type.indexOf(';');
  return (parameters < 0 ? content_type : content_type.left(parameters)).trimmed().toLower();
}

QString audio_type_of_content_type(const QByteArray& content_type) {
  const QByteArray media = media_type_of(content_type);
  static const std::array<std::pair<const char*, const char*>, 11> kTypes = {{
      {"audio/mpeg", ".mp3"},
      {"audio/ogg", ".ogg"},
      {"audio/opus", ".opus"},
      {"audio/flac", ".flac"},
      {"audio/x-flac", ".flac"},
      {"audio/wav", ".wav"},
      {"audio/x-wav", ".wav"},
      {"audio/wave", ".wav"},
      {"audio/mp4", ".m4a"},
      {"audio/aac", ".aac"},
      {"audio/aacp", ".aac"},
  }};
  for (const auto& [media_type, type] : kTypes)
    if (media == media_type) return QLatin1String(type);
  return {};
}

QString entry_file_name(const QString& display_name, const QString& url, const QByteArray& content_type) {
  QString type = audio_type_of_content_type(content_type);
  if (type.isEmpty()) type = audio_type_of_address(url);
  if (type.isEmpty()) type = QStringLiteral(".mp3");
  return safe_file_name(display_name.simplified() + type);
}

QString numbered_file_name(const QString& name, const QSet<QString>& taken) {
  if (!taken.contains(name)) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot < 0 ? name : name.left(dot);
  const QString type = dot < 0 ? QString() : name.mid(dot);
  for (int n = 2;; ++n) {
    const QString numbered = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(type);
    if (!taken.contains(numbered)) return numbered;
  }
}
