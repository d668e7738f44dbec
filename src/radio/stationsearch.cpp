/*
 * Ranks stations against a typed query by plain substring tests on folded text. The query is
 * folded here but the station fields are not: the caller passes them already run through
 * search_key, or their capitals and accents keep words from matching. The hits are sorted before
 * the limit cuts them, so a good match late in the list is not lost.
 */
#include "radio/stationsearch.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

QString search_key(const QString& text) {
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString key;
  key.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const QChar::Category category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
      continue;
    key.append(c);
  }
  return key.toCaseFolded();
}

QStringList query_words(const QString& query) {
  QStringList words;
  for (const QString& word : query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    const QString key = search_key(word);
    // A word made only of combining marks folds to nothing; kept, it would count as found in any
    // field.
    if (!key.isEmpty()) words.append(key);
  }
  return words;
}

QList<qsizetype> find_stations(const QList<QStringList>& keys, const QString& query, qsizetype limit) {
  const QStringList words = query_words(query);
  struct Found {
    qsizetype index;
    std::vector<int> words_by_field;
  };
  std::vector<Found> found;
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const QStringList& fields = keys[i];
    std::vector<int> by_field(size_t(fields.size()), 0);
    bool all = true;
    for (const QString& word : words) {
      const auto holder =
          std::find_if(fields.begin(), fields.end(), [&](const QString& field) { return field.contains(word); });
      if (holder == fields.end()) {
        all = false;
        break;
      }
      ++by_field[size_t(holder - fields.begin())];
    }
    if (all) found.push_back({i, std::move(by_field)});
  }
  // Vectors compare from the front, so with two words {2, 0} comes before {1, 1}, and that before
  // {0, 2}.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.words_by_field > b.words_by_field; });
  QList<qsizetype> indexes;
  for (const Found& f : found) {
    if (indexes.size() >= limit) break;
    indexes.append(f.index);
  }
  return indexes;
}
