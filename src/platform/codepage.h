#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252, the code page of playlist files written on the original platform (they
// carry no byte-order mark) and of pages that declare it: every byte to its character. The
// five bytes it leaves undefined map to the C1 control of the same code (U+0081 etc.), so
// no byte is lost.
QString from_ansi(const QByteArray& bytes);
