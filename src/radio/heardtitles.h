#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The stream titles heard on each station in this run: the songs a station named while the
// player played it, newest first. Stations are told apart by a key of the caller's (the
// directory and the station's id), so a station found again by a later search keeps them.
class HeardTitles {
 public:
  // Titles kept per station; older ones go.
  static constexpr int kMaxTitles = 50;
  // A title from a stream is cut to this many characters before it is kept.
  static constexpr int kMaxLength = 256;

  // A tune-in gave the player `address` for the station: what it names from now on, while
  // it plays that address, was heard on the station.
  void tunedIn(const QString& station, const QString& address);
  // The player, playing `address`, named its song. Kept, bounded, for the station tuned in to
  // that address; a title heard again moves to the front.
  void heard(const QString& address, const QString& title);
  // Newest first; empty for a station never heard.
  QStringList titles(const QString& station) const;
  // The station last tuned in to, and the address the player was given for it.
  QString tunedStation() const { return station_; }
  QString tunedAddress() const { return address_; }

 private:
  QString station_;
  QString address_;
  QHash<QString, QStringList> titles_;
};

// A stream title made fit to keep and show: control characters and line breaks become
// spaces, runs of white space one space, the ends trimmed, at most `limit` characters (never
// half a character).
QString bounded_title(const QString& title, int limit = HeardTitles::kMaxLength);
