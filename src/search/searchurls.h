#pragma once

#include <QString>

// The query with its fifteen accented letters (à ä â é è ë ê ï î ö ô ù ü û ç), small or
// capital, folded to their plain small letters; every other character keeps its case.
QString fold_accents(const QString& query);

// "http://" + host + "/download_music/" + the query with spaces as "-", accents folded.
// Nothing else changes: no trimming, no percent-encoding.
QString dilandau_url(const QString& query, const QString& host);
// The address of result page k (1..10) of a Dilandau search.
QString dilandau_page_url(const QString& base, int page);

// "http://" + host + "/mp3/" + the query with spaces as "_", accents folded.
QString mp3skull_url(const QString& query, const QString& host);
// The address of the one MP3Skull result page.
QString mp3skull_page_url(const QString& base);
