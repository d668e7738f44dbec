#include "app/application.h"

#include <QFile>
#include <QMessageBox>
#include <exception>

NarloApplication::NarloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool NarloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    showException(QStringLiteral("Unknown error"));
  }
  return false;
}

void NarloApplication::showException(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("narlo"), text, QMessageBox::Ok);
  box.exec();
}

bool apply_style(const QString& name) {
  QFile sheet(QStringLiteral(":/styles/") + name + QStringLiteral(".qss"));
  if (!sheet.open(QIODevice::ReadOnly)) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("narlo"),
                    QStringLiteral("Style \"%1\" not found.").arg(name), QMessageBox::Close);
    box.exec();
    return false;
  }
  qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}
