#include "platform/pictures.h"

#include <QImageReader>
#include <QResource>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'N', 'P', 'X', '1'};
constexpr qsizetype kHeader = 4 + 4 * 4;
// Larger than any picture of the program's; a header that claims more is not one of ours.
constexpr quint32 kMaxSide = 4096;

quint32 number(const char* at) {
  quint32 value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void append(QByteArray& out, quint32 value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

}  // namespace

QString unpacked_path(const QString& path) {
  return QStringLiteral(":/pixels/") + (path.startsWith(QStringLiteral(":/")) ? path.mid(2) : path) +
         QStringLiteral(".pixels");
}

QByteArray unpacked_pixels(const QImage& read) {
  if (read.isNull()) return {};
  const QImage image = read.format() == QImage::Format_RGB32 || read.format() == QImage::Format_ARGB32
                           ? read
                           : read.convertToFormat(QImage::Format_ARGB32);
  QByteArray out(kMagic, sizeof kMagic);
  append(out, quint32(image.width()));
  append(out, quint32(image.height()));
  append(out, quint32(image.format()));
  append(out, quint32(image.width()) * 4);
  for (int y = 0; y < image.height(); ++y)
    out.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
  return out;
}

QImage image_from_unpacked(const QByteArray& pixels) {
  if (pixels.size() < kHeader || std::memcmp(pixels.constData(), kMagic, sizeof kMagic) != 0) return {};
  const char* header = pixels.constData() + sizeof kMagic;
  const quint32 width = number(header), height = number(header + 4), format = number(header + 8),
                line = number(header + 12);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return {};
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) return {};
  if (line != width * 4 || pixels.size() - kHeader != qsizetype(line) * height) return {};
  return QImage(reinterpret_cast<const uchar*>(pixels.constData() + kHeader), int(width), int(height), int(line),
                QImage::Format(format));
}

QPixmap read_png(const QString& path) {
  QImageReader reader(path, QByteArrayLiteral("png"));
  // Without this, naming the format still lets the reader ask every plugin first.
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImageReader(&reader);
}

QPixmap read_picture(const QString& path) {
  const QResource unpacked(unpacked_path(path));
  // Stored uncompressed, the pixels are read where the program holds them, without a copy.
  if (unpacked.isValid() && unpacked.compressionAlgorithm() == QResource::NoCompression) {
    const QImage image = image_from_unpacked(
        QByteArray::fromRawData(reinterpret_cast<const char*>(unpacked.data()), qsizetype(unpacked.size())));
    // The same turning into a pixmap as after reading the PNG, so the same pixels on screen.
    if (!image.isNull()) return QPixmap::fromImage(image);
  }
  return read_png(path);
}
