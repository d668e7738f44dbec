#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include "platform/safefilename.h"

// The address a download requests: surrounding white space goes (an address cut out of a
// page or a station's playlist may keep its line break), then every space becomes "%20";
// nothing else is escaped and no character is lost.
QString prepare_download_address(const QString& url);

// The file name offered for the playing address: the last segment of its path (the query
// and the fragment name no file), percent escapes decoded and made safe, with ".mp3" added
// when it names none of the known audio types. Empty when the path ends with "/". Escapes
// that decode to something that is not UTF-8 stay as they were.
QString proposed_file_name(const QString& url);


// The audio type that the last segment of the address's path ends with, case-insensitive
// (".mp3", ".ogg", ".oga", ".opus", ".flac", ".wav", ".m4a", ".aac"), in lower case; empty
// when it names none of them.
QString audio_type_of_address(const QString& url);

// The media type of a Content-Type value: what stands before its parameters, trimmed, in
// lower case ("Audio/Ogg; codecs=opus" gives "audio/ogg").
QByteArray media_type_of(const QByteArray& content_type);

// The audio type of a Content-Type value ("audio/ogg" gives ".ogg"); empty for any other.
QString audio_type_of_content_type(const QByteArray& content_type);

// The file of a playlist entry: its display name (white space runs made one blank, the ends
// trimmed: a line keeps its columns' padding) and the type of its song, made safe. The type
// is what the reply's Content-Type says the song is, where it names an audio type; else the
// address's; else ".mp3". So a song served as WAV under an address ending ".mp3" is saved
// as ".wav", and a generic type ("application/octet-stream") leaves the address's.
QString entry_file_name(const QString& display_name, const QString& url, const QByteArray& content_type);

// The name, or when it is among the names taken, the first of "stem (2).type",
// "stem (3).type", ... that is not (the type being what follows the last dot).
QString numbered_file_name(const QString& name, const QSet<QString>& taken);
