#include "platform/codepage.h"

// Placeholder: Latin-1 only, until the full table lands.
QByteArray to_ansi(const QString& text) { return text.toLatin1(); }
QString from_ansi(const QByteArray& bytes) { return QString::fromLatin1(bytes); }
