#pragma once

#include <QString>

// The addresses of the Internet Archive's search, item and file services, all formed from
// one base address with its scheme ("https://archive.org", or a stand-in on loopback).
// Identifiers and file names come from the archive's replies: none of them may lead away
// from the base's host or path.

// How many items one search reads (the first page of the search, most downloaded first).
inline constexpr int kArchiveSearchRows = 50;

// The base address as requests start from it: an http or https address with a host, its
// path without trailing slashes, no query or fragment. Empty when the setting is no such
// address.
QString archive_base(const QString& setting);

// The search words made safe for the search syntax: every character the syntax gives a
// meaning to is escaped and the operator words AND, OR and NOT are taken as words, so the
// text can only be words to look for. Blank text is looked for as an empty phrase.
QString archive_query_words(const QString& query);

// base + "/advancedsearch.php?" with the query (as words, among audio items only), the
// fields identifier, title and creator, most downloaded first, the first page of
// kArchiveSearchRows, as JSON. Every value percent-encoded.
QString archive_search_url(const QString& base, const QString& query);

// Whether an identifier has the archive's form: a letter or digit, then letters, digits,
// "_", "-" or ".", 100 characters at most. Anything else is never put in an address.
bool archive_identifier_ok(const QString& identifier);

// base + "/metadata/" + identifier; empty for an identifier not of the archive's form.
QString archive_metadata_url(const QString& base, const QString& identifier);

// base + "/download/" + identifier + "/" + the file name, each segment of the name ("/"
// separates sub-folders) percent-encoded. Empty for an identifier not of the archive's
// form, and for a name that is empty, too long, has an empty, "." or ".." segment or a
// control character.
QString archive_download_url(const QString& base, const QString& identifier, const QString& name);

// The identifier of the item a download address of archive_download_url belongs to (base +
// "/download/" + identifier + "/" + a file), or empty for any other address.
QString archive_identifier_of(const QString& base, const QString& address);
