#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Finding stations in a list the program holds (the Icecast directory's document, SomaFM's
// channel list) by the words of a query, as a person reading the list would: case and
// accents do not matter, and every word must be found.

// The text as it is compared: accents taken off (letters decomposed, their marks dropped),
// case folded. "Café ÜBER" and "cafe uber" read alike.
QString search_key(const QString& text);

// The words of a query as they are compared: split at white space, each a search_key; none
// for a query of white space only.
QStringList query_words(const QString& query);

// The stations that hold every word of the query, each word in one of their fields: their
// indexes, best fitting first and, among equals, in the list's own order; at most `limit`.
// keys[i] holds station i's fields as search_key texts, most telling first (name, then
// genre, ...). A station fits better when its first field holds more of the words; among
// those, when its second field does, and so on: name matches before genre matches. A query
// without words finds every station, in the list's order.
QList<qsizetype> find_stations(const QList<QStringList>& keys, const QString& query, qsizetype limit);
