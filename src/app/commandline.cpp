/*
 * Sorts the arguments into a CommandLine in a single pass, printing and opening nothing itself,
 * and supplies the help text as a string.
 */
#include "app/commandline.h"

CommandLine parse_command_line(const QStringList& arguments) {
  CommandLine line;
  bool options = true;
  for (const QString& argument : arguments) {
    // Just the first "--" is dropped: with "-- -- -h" the second becomes the file name and -h is
    // ignored.
    if (options && argument == QLatin1String("--")) {
      options = false;
    } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
      if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) line.help = true;
      if (argument == QLatin1String("--version")) line.version = true;
    } else if (line.file.isEmpty() && !argument.isEmpty()) {
      // A lone "-" is taken as a name too, while an empty argument is skipped and leaves the place
      // to the next name.
      line.file = argument;
    }
  }
  return line;
}

QString usage_text() {
  return QStringLiteral(
      "Usage: narlo [options] [playlist file]\n"
      "\n"
      "A small music player: searches songs and radio stations, plays them and keeps\n"
      "playlists. A playlist file given here (.narlo, .m3u, .m3u8, .pls or .xspf) is\n"
      "opened at start.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this text and quit\n"
      "  --version      show the version and quit\n"
      "\n"
      "Qt's own options (-platform, -display, ...) are accepted too.\n");
}
