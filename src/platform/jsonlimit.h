#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <optional>

// Whether a JSON text holds at most max_values keys and values, told from its bytes without
// reading it: every "{", "[", "," and ":" outside strings may start one more. A reply that
// passes is small enough to parse on the window's thread.
bool json_values_within(const QByteArray& json, qsizetype max_values);

// A reply read as JSON, or nothing when it holds more than max_values or does not parse. JSON
// is UTF-8 by definition: a reply is read as such whatever its headers say, a byte-order mark
// is passed over, and invalid bytes become U+FFFD rather than refuse the reply whole.
std::optional<QJsonDocument> json_reply(const QByteArray& json, qsizetype max_values);
