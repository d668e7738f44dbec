#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>

// Reads one of the program's PNG pictures, without letting Qt load its image format plugins.
// Asked to read a picture without its format, Qt first loads every image format plugin it
// has (GIF, ICO, JPEG, ...) to ask each whether it reads the file, which costs more than
// reading all the window's pictures together. The pictures of the window also come unpacked
// with the program (the build stores their pixels under :/pixels, see unpacked_pixels), and
// those are taken as they are, with no PNG to decode; any other is read as a PNG and nothing
// else. A missing or unreadable picture gives a null pixmap.
QPixmap read_picture(const QString& path);

// Reads a PNG file or resource as a PNG and nothing else; a null pixmap if it cannot.
QPixmap read_png(const QString& path);

// Where the unpacked pixels of the picture at this resource path are kept (":/pixels/" and
// the path without its ":/", then ".pixels").
QString unpacked_path(const QString& path);

// The picture's pixels, unpacked: "NPX1", then width, height, QImage format and bytes per line
// as 32-bit numbers in the machine's order, then the lines, in the format QImageReader gave
// (RGB32 or ARGB32; anything else is converted to ARGB32 first). A null image gives nothing.
QByteArray unpacked_pixels(const QImage& image);

// The picture held in unpacked pixels, sharing their bytes (they must outlive the image);
// a null image if they are not what unpacked_pixels makes.
QImage image_from_unpacked(const QByteArray& pixels);
