#include <QIcon>
#include <QScreen>
#include <clocale>

#include "app/application.h"
#include "app/form1.h"
#include "app/mpris.h"
#include "platform/dialogs.h"
#include "playback/mpvplayer.h"

int main(int argc, char** argv) {
  NarloApplication app(argc, argv);
  // libmpv needs C number formatting once the application object has set the locale.
  std::setlocale(LC_NUMERIC, "C");

  QIcon icon;
  for (int size : {256, 128, 48, 32, 16}) icon.addFile(QStringLiteral(":/icons/narlo-%1.png").arg(size));
  app.setWindowIcon(icon);

  apply_style(QStringLiteral("Aqua Light Slate"));
  QApplication::setApplicationName(QStringLiteral("narlo"));

  TForm1 Form1(Settings::fromEnvironment(), std::make_unique<MpvPlayer>(), std::make_shared<QtDialogs>());
  // Centred on the desktop at the narrow width.
  const QRect desktop = Form1.screen()->availableGeometry();
  Form1.move(desktop.center() - QPoint(Form1.width() / 2, Form1.height() / 2));
  Form1.show();
  // Media keys and desktop panels reach the window over the session bus, where there is one.
  MprisService mpris(Form1, QDBusConnection::sessionBus());
  return app.exec();
}
