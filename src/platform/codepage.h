#pragma once

#include <QByteArray>
#include <QString>

// The program's 8-bit code page, Windows-1252. A character it cannot hold becomes a
// best-fit letter where one exists (accents stripped: "ő" -> "o"), else "?".
QByteArray to_ansi(const QString& text);
// Every byte to its Windows-1252 character (the five undefined bytes map to U+0081 etc.).
QString from_ansi(const QByteArray& bytes);
// The text as it comes back from a round trip through the code page.
inline QString through_ansi(const QString& text) { return from_ansi(to_ansi(text)); }
