#pragma once

#include <QString>

// The values narlo leaves to whoever runs it: the hosts of the outside services (each may
// carry a port, "127.0.0.1:8080") and two personal values. Compiled-in defaults, each
// overridable from the environment at start; nothing is saved between runs.
struct Settings {
  QString dilandau_host;
  QString mp3skull_host;
  QString shoutcast_host;
  QString tunein_host;
  QString contact_email;
  QString donate_url;
  // The Radio Browser server, a base address with its scheme ("https://host",
  // "http://127.0.0.1:8080"); empty: one of the directory's published pool, found on first use.
  QString radiobrowser_url;
  // The Internet Archive's base address with its scheme ("https://archive.org"): its
  // searches, item lists and file addresses are all formed from it.
  QString archive_url;
  // The Icecast directory's base address with its scheme ("http://dir.xiph.org"): its
  // document of stations is "<base>/yp.xml".
  QString icecast_directory_url;
  // SomaFM's base address with its scheme ("https://somafm.com"): its channel list is
  // "<base>/channels.json".
  QString somafm_url;
  // Whether a new song is shown as a desktop notification (NARLO_NOTIFY=1); off by default.
  bool notify = false;

  // The compiled defaults, with NARLO_DILANDAU_HOST, NARLO_MP3SKULL_HOST,
  // NARLO_SHOUTCAST_HOST, NARLO_TUNEIN_HOST, NARLO_CONTACT_EMAIL and NARLO_DONATE_URL
  // taking their place where set and not empty; likewise NARLO_RADIOBROWSER_URL,
  // NARLO_ARCHIVE_URL, NARLO_ICECAST_DIRECTORY_URL and NARLO_SOMAFM_URL; notify is on when
  // NARLO_NOTIFY is "1".
  static Settings fromEnvironment();
};
