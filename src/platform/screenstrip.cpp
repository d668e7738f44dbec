#include "platform/screenstrip.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QSysInfo>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_connection_t* toolkitConnection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Whether the server keeps pixels of this depth in 32 bits, lowest byte first, as QImage's
// RGB32 holds them on this machine.
bool pixelsAsInMemory(const xcb_setup_t* setup, std::uint8_t depth) {
  if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
    if (format.data->depth == depth) return format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
  return false;
}

// Whether the visual is true colour with red, green and blue in RGB32's places.
bool rgbVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth))
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual))
        if (visual.data->visual_id == id)
          return visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000 &&
                 visual.data->green_mask == 0x00ff00 && visual.data->blue_mask == 0x0000ff;
  return false;
}

// The largest request the server takes, in bytes.
std::size_t largestRequest(xcb_connection_t* c) { return std::size_t(xcb_get_maximum_request_length(c)) * 4; }

constexpr std::size_t kPutImageHeader = 24;
// X coordinates and sizes are 16-bit.
constexpr int kLargestSide = 32767;

}  // namespace

std::unique_ptr<ScreenStrip> ScreenStrip::attach(QWidget& widget) {
  xcb_connection_t* c = toolkitConnection();
  const xcb_window_t window = xcb_window_t(widget.internalWinId());
  if (!c || !window || widget.devicePixelRatioF() != 1) return nullptr;
  const auto geometryAsked = xcb_get_geometry(c, window);
  const auto attributesAsked = xcb_get_window_attributes(c, window);
  const auto geometry = owned(xcb_get_geometry_reply(c, geometryAsked, nullptr));
  const auto attributes = owned(xcb_get_window_attributes_reply(c, attributesAsked, nullptr));
  if (!geometry || !attributes) return nullptr;
  const xcb_setup_t* setup = xcb_get_setup(c);
  if ((geometry->depth != 24 && geometry->depth != 32) || !pixelsAsInMemory(setup, geometry->depth) ||
      !rgbVisual(setup, attributes->visual))
    return nullptr;
  // Copies never ask the server to report parts it could not copy: the source is always the
  // kept picture, never the window.
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t noExposures = 0;
  xcb_create_gc(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  return std::unique_ptr<ScreenStrip>(new ScreenStrip(widget, c, gc, geometry->depth));
}

ScreenStrip::ScreenStrip(QWidget& widget, void* connection, std::uint32_t gc, std::uint8_t depth)
    : widget_(widget), connection_(connection), gc_(gc), depth_(depth) {}

ScreenStrip::~ScreenStrip() {
  // The toolkit may have closed its connection already when the application ends first;
  // the server then frees everything itself.
  auto* c = static_cast<xcb_connection_t*>(connection_);
  if (toolkitConnection() != c) return;
  if (pixmap_) xcb_free_pixmap(c, pixmap_);
  xcb_free_gc(c, gc_);
  xcb_flush(c);
}

std::uint32_t ScreenStrip::window() const { return std::uint32_t(widget_.internalWinId()); }

void ScreenStrip::setPicture(const QImage& picture) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  if (pixmap_) xcb_free_pixmap(c, pixmap_);
  pixmap_ = 0;
  pictureSize_ = {};
  if (picture.isNull() || picture.width() > kLargestSide || picture.height() > kLargestSide ||
      kPutImageHeader + std::size_t(picture.width()) * 4 > largestRequest(c) || !window())
    return;
  pixmap_ = xcb_generate_id(c);
  xcb_create_pixmap(c, depth_, pixmap_, window(), std::uint16_t(picture.width()), std::uint16_t(picture.height()));
  putImage(pixmap_, picture, {0, 0});
  pictureSize_ = picture.size();
}

void ScreenStrip::show(const QRect& area, const QPoint& origin, const QColor& background) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  const xcb_window_t target = window();
  if (!target || area.isEmpty()) return;
  const QRect picture = pixmap_ ? QRect(origin, pictureSize_) : QRect();
  const QRect shown = area & picture;
  // Around the picture: the bands of the area left, right, above and below it.
  xcb_rectangle_t bands[4];
  int count = 0;
  const auto band = [&](const QRect& r) {
    if (!r.isEmpty())
      bands[count++] = {std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height())};
  };
  if (shown.isEmpty()) {
    band(area);
  } else {
    band(QRect(QPoint(area.left(), area.top()), QPoint(shown.left() - 1, area.bottom())));
    band(QRect(QPoint(shown.right() + 1, area.top()), QPoint(area.right(), area.bottom())));
    band(QRect(QPoint(shown.left(), area.top()), QPoint(shown.right(), shown.top() - 1)));
    band(QRect(QPoint(shown.left(), shown.bottom() + 1), QPoint(shown.right(), area.bottom())));
  }
  if (count) {
    // The colour is set once, not with every tick.
    const std::uint32_t pixel = background.rgb();
    if (foreground_ != pixel) {
      xcb_change_gc(c, gc_, XCB_GC_FOREGROUND, &pixel);
      foreground_ = pixel;
    }
    xcb_poly_fill_rectangle(c, target, gc_, std::uint32_t(count), bands);
  }
  if (!shown.isEmpty())
    xcb_copy_area(c, pixmap_, target, gc_, std::int16_t(shown.x() - origin.x()), std::int16_t(shown.y() - origin.y()),
                  std::int16_t(shown.x()), std::int16_t(shown.y()), std::uint16_t(shown.width()),
                  std::uint16_t(shown.height()));
}

void ScreenStrip::put(const QImage& image, const QPoint& at) {
  if (const xcb_window_t target = window()) putImage(target, image, at);
}

void ScreenStrip::putImage(std::uint32_t drawable, const QImage& image, const QPoint& at) {
  auto* c = static_cast<xcb_connection_t*>(connection_);
  QImage pixels = image.convertToFormat(QImage::Format_RGB32);
  const std::size_t line = std::size_t(pixels.width()) * 4;
  // The server wants lines of exactly width * 4 bytes (its 32-bit scanline pad).
  if (std::size_t(pixels.bytesPerLine()) != line) pixels = pixels.copy();
  if (pixels.isNull() || kPutImageHeader + line > largestRequest(c)) return;
  // As many whole lines per request as the server takes.
  const int linesPerRequest = int(std::min<std::size_t>((largestRequest(c) - kPutImageHeader) / line, kLargestSide));
  for (int top = 0; top < pixels.height(); top += linesPerRequest) {
    const int lines = std::min(linesPerRequest, pixels.height() - top);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_, std::uint16_t(pixels.width()), std::uint16_t(lines),
                  std::int16_t(at.x()), std::int16_t(at.y() + top), 0, depth_, std::uint32_t(line * std::size_t(lines)),
                  pixels.constScanLine(top));
  }
}

void ScreenStrip::flush() { xcb_flush(static_cast<xcb_connection_t*>(connection_)); }
