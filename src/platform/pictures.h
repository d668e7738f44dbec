#pragma once

#include <QPixmap>
#include <QString>

// Reads a PNG picture (the program's own, from its resources) as a PNG and nothing else.
// Asked to read a picture without its format, Qt first loads every image format plugin it
// has (GIF, ICO, JPEG, ...) to ask each whether it reads the file, which costs more than
// reading all the window's pictures together; a picture read here never loads them.
// A missing or unreadable picture gives a null pixmap.
QPixmap read_png(const QString& path);
