#include "downloads/downloadnames.h"

#include "platform/codepage.h"

QString prepare_download_address(const QString& url) {
  QString escaped = url;
  escaped.replace(QLatin1Char(' '), QStringLiteral("%20"));
  return through_ansi(escaped);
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
