#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/application.h"
#include "app/commandline.h"
#include "app/form1.h"
#include "app/mpris.h"
#include "platform/dialogs.h"
#include "platform/pictures.h"
#include "playback/mpvplayer.h"

int main(int argc, char** argv) {
  // --help and --version answer without a display, so they are read before the application
  // object, which needs one.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
  if (const CommandLine early = parse_command_line(raw); early.help || early.version) {
    const QString text = early.help ? usage_text() : QStringLiteral("narlo " NARLO_VERSION "\n");
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
  }

  NarloApplication app(argc, argv);
  // libmpv needs C number formatting once the application object has set the locale.
  std::setlocale(LC_NUMERIC, "C");

  apply_style(QStringLiteral("Aqua Light Slate"));
  QApplication::setApplicationName(QStringLiteral("narlo"));

  auto engine = std::make_unique<MpvPlayer>();
  MpvPlayer& player = *engine;
  TForm1 Form1(Settings::fromEnvironment(), std::move(engine), std::make_shared<QtDialogs>());
  // Centred on the desktop at the narrow width.
  const QRect desktop = Form1.screen()->availableGeometry();
  Form1.move(desktop.center() - QPoint(Form1.width() / 2, Form1.height() / 2));
  Form1.show();
  // A logout or SIGTERM ends the program at once, even while a command waits for a site.
  SessionEnd session_end([&Form1] { Form1.endSession(); });
  // The window icon (five pictures, read whole), the media engine and the bus service come
  // right after the first frame; a command that needs the engine sooner starts it itself.
  std::unique_ptr<MprisService> mpris;
  after_first_paint(Form1, [&Form1, &player, &mpris] {
    QIcon icon;
    for (int size : {256, 128, 48, 32, 16})
      icon.addPixmap(read_picture(QStringLiteral(":/icons/narlo-%1.png").arg(size)));
    QApplication::setWindowIcon(icon);
    try {
      player.startEngine();
    } catch (...) {
      show_exception(std::current_exception());
    }
    // Media keys and desktop panels reach the window over the session bus, where there is one.
    mpris = std::make_unique<MprisService>(Form1, QDBusConnection::sessionBus());
  });
  // A playlist given on the command line (a file manager opening a .narlo file) is loaded
  // once the window is up, so a box about an unreadable file stands over the window.
  if (const QString file = parse_command_line(QCoreApplication::arguments().mid(1)).file; !file.isEmpty())
    QTimer::singleShot(0, &Form1, [&Form1, file] { Form1.openPlaylistFile(file); });
  return app.exec();
}
