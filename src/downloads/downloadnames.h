#pragma once

#include <QString>

// The address a download requests: surrounding white space goes (an address cut out of a
// page or a station's playlist may keep its line break), then every space becomes "%20";
// nothing else is escaped and no character is lost.
QString prepare_download_address(const QString& url);

// The file name offered for the playing address: whatever follows its last "/" (percent
// escapes unchanged); the whole address when it holds no "/".
QString proposed_file_name(const QString& url);

// A file name made from a playlist display name that cannot leave the working directory:
// path separators become "_", and a name that is "." or ".." becomes "_". The rest stays
// as it is.
QString contained_file_name(const QString& name);
