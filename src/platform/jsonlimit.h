#pragma once

#include <QByteArray>

// Whether a JSON text holds at most max_values keys and values, told from its bytes without
// reading it: every "{", "[", "," and ":" outside strings may start one more. A reply that
// passes is small enough to parse on the window's thread.
bool json_values_within(const QByteArray& json, qsizetype max_values);
