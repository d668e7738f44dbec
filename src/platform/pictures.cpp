#include "platform/pictures.h"

#include <QImageReader>

QPixmap read_png(const QString& path) {
  QImageReader reader(path, QByteArrayLiteral("png"));
  // Without this, naming the format still lets the reader ask every plugin first.
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImageReader(&reader);
}
