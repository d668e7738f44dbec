#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

// Draws a widget's pixels straight into the widget's own X window, bypassing the toolkit's
// repaint and back buffer. A picture is handed to the X server once and kept there; showing
// it at another place is then one small request, with nothing painted in the program and
// no pixels sent. The widget must have a native window and paint on screen.
//
// Only on X11 (the xcb platform), for a true-colour window of 24 or 32 bits whose pixels the
// server keeps in 32 bits, in the byte order of this machine, at one device pixel per
// pixel; attach() says no elsewhere and the widget paints as usual.
class ScreenStrip {
 public:
  // Null when the widget's window cannot be drawn into this way.
  static std::unique_ptr<ScreenStrip> attach(QWidget& widget);
  ~ScreenStrip();

  ScreenStrip(const ScreenStrip&) = delete;
  ScreenStrip& operator=(const ScreenStrip&) = delete;

  // Keeps `picture` on the server in place of the previous one; a null image drops it.
  void setPicture(const QImage& picture);
  bool hasPicture() const { return pixmap_ != 0; }

  // Shows `area` of the widget: the kept picture with its top-left corner at `origin` (in
  // the widget's coordinates), `background` around it.
  void show(const QRect& area, const QPoint& origin, const QColor& background);
  // Puts pixels drawn in the program with their top-left corner at `at`.
  void put(const QImage& image, const QPoint& at);
  // Sends what was asked so far to the server.
  void flush();

 private:
  ScreenStrip(QWidget& widget, void* connection, std::uint32_t gc, std::uint8_t depth);
  void putImage(std::uint32_t drawable, const QImage& image, const QPoint& at);
  std::uint32_t window() const;

  QWidget& widget_;
  // The toolkit's own connection to the X server (xcb_connection_t).
  void* connection_;
  std::uint32_t gc_;
  std::uint8_t depth_;
  std::uint32_t pixmap_ = 0;
  // The fill colour the graphics context holds.
  std::optional<std::uint32_t> foreground_;
  QSize pictureSize_;
};
