// Build tool: stores a PNG picture of narlo's as the pixels Qt holds it in on screen, so that
// the program shows its window's pictures without decoding PNGs at start.
//
//   narlo-unpack-picture IN.png OUT.pixels
//
// The format is read by read_picture() (src/platform/pictures.cpp): "NPX1", then width,
// height, QImage format and bytes per line as 32-bit numbers in the machine's order, then
// the lines.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>

#include "platform/pictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.png OUT.pixels\n", argv[0]);
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]), QByteArrayLiteral("png"));
  reader.setAutoDetectImageFormat(false);
  const QImage read = reader.read();
  if (read.isNull()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(reader.errorString()));
    return 1;
  }
  const QByteArray packed = unpacked_pixels(read);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(packed) != packed.size()) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
