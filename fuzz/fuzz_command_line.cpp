// The command line: arguments as any program starting narlo passes them (a file manager
// opening a file, a shell, a desktop entry), read as the program reads them.
//
// Input: the arguments after the program's name, separated as in fuzz_input.h; each ends
// at a NUL, as an argument does.

#include "app/commandline.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QStringList arguments;
  for (const QByteArrayView part : parts_of(data, size, 64)) {
    const qsizetype nul = part.indexOf('\0');
    arguments.append(QString::fromLocal8Bit(nul < 0 ? part : part.first(nul)));
  }
  const CommandLine line = parse_command_line(arguments);

  // Read here on their own: options count until "--"; the playlist file is the first other
  // argument that is not empty, "-" alone being a name.
  bool options = true, help = false, version = false;
  QString file;
  for (const QString& argument : arguments) {
    const bool option = options && argument.size() > 1 && argument[0] == u'-';
    if (options && argument == u"--") {
      options = false;
    } else if (option) {
      help = help || argument == u"-h" || argument == u"--help";
      version = version || argument == u"--version";
    } else if (file.isEmpty()) {
      file = argument;
    }
  }
  FUZZ_CHECK(line.help == help);
  FUZZ_CHECK(line.version == version);
  FUZZ_CHECK(line.file == file);
  FUZZ_CHECK(line.file.isEmpty() || arguments.contains(line.file));
  return 0;
}
