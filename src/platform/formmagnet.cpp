#include "platform/formmagnet.h"

#include <QWidget>

FormMagnet::FormMagnet(QWidget* window, int distance) : QObject(window), window_(window), distance_(distance) {}
QPoint FormMagnet::snapped(const QRect& frame, const QRect&, int) { return frame.topLeft(); }
bool FormMagnet::eventFilter(QObject*, QEvent*) { return false; }
