/*
 * Swaps characters one for one in a copy: "../a" becomes ".._a", and an empty name stays empty.
 */
#include "platform/safefilename.h"

QString safe_file_name(const QString& name) {
  QString safe = name;
  for (QChar& c : safe) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
  }
  if (safe == QStringLiteral(".") || safe == QStringLiteral("..")) return QStringLiteral("_");
  return safe;
}
