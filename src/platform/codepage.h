#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Windows-1252, the code page of playlist files written on the original platform (they
// carry no byte-order mark) and of pages that declare it: every byte to its character. The
// five bytes it leaves undefined map to the C1 control of the same code (U+0081 etc.), so
// no byte is lost.
QString from_ansi(const QByteArray& bytes);

// The text of bytes in the charset of that name (windows-1251, shift_jis, x-iscii-de,
// gsm-03.38-2009, ...), read to the end of the bytes: a character the charset holds back for
// what may follow (ISCII, an escape) comes out too. Bytes that are no character become one
// U+FFFD each. Nothing when the name is none that the converter knows.
std::optional<QString> decode_named(const char* charset, const QByteArray& bytes);
