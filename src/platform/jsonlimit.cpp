/*
 * Scans a JSON text for its number of values first, so one over the caller's limit is refused
 * before Qt builds a document.
 */
#include "platform/jsonlimit.h"

#include <QJsonParseError>
#include <QString>

bool json_values_within(const QByteArray& json, qsizetype max_values) {
  // The text itself is one value, whatever it holds.
  if (max_values < 1) return false;
  qsizetype values = 1;
  bool in_string = false;
  for (qsizetype i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[' || c == ',' || c == ':') {
      // May count high, never low, for valid JSON: [1,2] gives 3, {"a":1} also 3.
      if (++values > max_values) return false;
    }
  }
  return true;
}

std::optional<QJsonDocument> json_reply(const QByteArray& json, qsizetype max_values) {
  if (!json_values_within(json, max_values)) return std::nullopt;
  QByteArray bytes = json.startsWith("\xEF\xBB\xBF") ? json.sliced(3) : json;
  // Invalid bytes become U+FFFD, as fromJson would reject the whole text.
  if (!bytes.isValidUtf8()) bytes = QString::fromUtf8(bytes).toUtf8();
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return document;
}
