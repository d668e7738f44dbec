#include "downloads/downloadnames.h"

QString prepare_download_address(const QString& url) {
  // The system's code page is UTF-8, which holds every character: the address keeps them
  // all, and the client sends them percent-encoded as UTF-8.
  QString escaped = url.trimmed();
  return escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

QString proposed_file_name(const QString& url) { return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1); }

QString contained_file_name(const QString& name) {
  QString contained = name;
  contained.replace(QLatin1Char('/'), QLatin1Char('_'));
  contained.replace(QLatin1Char('\\'), QLatin1Char('_'));
  contained.replace(QChar(0), QLatin1Char('_'));
  if (contained == QStringLiteral(".") || contained == QStringLiteral("..")) return QStringLiteral("_");
  return contained;
}
