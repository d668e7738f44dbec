#pragma once

#include <QString>
#include <QStringList>

// What narlo was asked for on its command line.
struct CommandLine {
  bool help = false;
  bool version = false;
  QString file;  // the playlist file to open at start (any kind Load reads); empty for none
};

// Reads the arguments after the program name (Qt's own options already taken out). The
// first argument that is not an option names the playlist file, the rest are ignored;
// after "--" every argument counts as a name, so a file whose name starts with "-" can be
// opened. Options other than -h, --help and --version are ignored.
CommandLine parse_command_line(const QStringList& arguments);

// The text printed for --help.
QString usage_text();
