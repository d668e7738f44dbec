#include "search/searchurls.h"

namespace {

// The folding table: each accented small letter and the plain letter it becomes.
struct Fold {
  char16_t accented;
  char16_t plain;
};
constexpr Fold kFolds[] = {{u'à', u'a'}, {u'ä', u'a'}, {u'â', u'a'}, {u'é', u'e'}, {u'è', u'e'},
                           {u'ë', u'e'}, {u'ê', u'e'}, {u'ï', u'i'}, {u'î', u'i'}, {u'ö', u'o'},
                           {u'ô', u'o'}, {u'ù', u'u'}, {u'ü', u'u'}, {u'û', u'u'}, {u'ç', u'c'}};

QString with_spaces_as(QString query, QChar dash) {
  query.replace(QLatin1Char(' '), dash);
  return query;
}

}  // namespace

QString fold_accents(const QString& query) {
  QString folded = query;
  // A letter matches a row when both upper-case to the same letter. The upper-casing is
  // one character to one (no "ß" -> "SS"), so positions in the text stay where they are.
  // The replacements are plain letters no later row matches, so one pass equals the
  // table applied row by row.
  for (QChar& c : folded) {
    const QChar upper = c.toUpper();
    for (const Fold& fold : kFolds) {
      if (upper == QChar(fold.accented).toUpper()) {
        c = QChar(fold.plain);
        break;
      }
    }
  }
  return folded;
}

QString dilandau_url(const QString& query, const QString& host) {
  return QStringLiteral("http://") + host + QStringLiteral("/download_music/") +
         fold_accents(with_spaces_as(query, QLatin1Char('-')));
}

QString dilandau_page_url(const QString& base, int page) {
  return base + QLatin1Char('-') + QString::number(page) + QStringLiteral(".html");
}

QString mp3skull_url(const QString& query, const QString& host) {
  return QStringLiteral("http://") + host + QStringLiteral("/mp3/") +
         fold_accents(with_spaces_as(query, QLatin1Char('_')));
}

QString mp3skull_page_url(const QString& base) { return base + QStringLiteral(".html"); }
