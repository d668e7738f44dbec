// narlo-demo-sites: the outside services narlo uses, played offline on 127.0.0.1.

#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "catalogue.h"
#include "demosites.h"

namespace {

// File-wide because a signal handler gets no context argument. The handler writes to [1] and the
// event loop watches [0].
int signal_pipe[2] = {-1, -1};

// Only a write here: the loop reads the pipe and quits in peace.
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
}

// Flushing per line also keeps the settings visible at once when stdout is a pipe, which is
// otherwise buffered in blocks.
void print_line(FILE* to, const QString& line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), to);
  std::fflush(to);  // a script may read this through a pipe
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("narlo-demo-sites"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Plays the outside sites narlo uses (the Dilandau and MP3Skull searches, the Internet Archive, "
                     "the station directory and its tune-in service, the Radio Browser station directory, an Icecast "
                     "directory (/yp.xml), a channel list (/channels.json), songs and radio streams) on 127.0.0.1, for "
                     "any query. The query \"%1\" finds nothing.\n"
                     "Prints the settings as shell lines, then one line per request on standard error, until "
                     "stopped (Ctrl+C or SIGTERM).")
          .arg(QLatin1String(demo::kEmptyQuery)));
  parser.addHelpOption();
  const QCommandLineOption port_option(
      QStringList{QStringLiteral("p"), QStringLiteral("port")},
      QStringLiteral("Listen on this port (0: a free one). Without it, the port in NARLO_DEMO_PORT, else %1, the same "
                     "on every run, so that addresses saved in playlists play again. When the port is taken by another "
                     "program, a free one is used for this run and said so.")
          .arg(DemoSites::kDefaultPort),
      QStringLiteral("N"));
  parser.addOption(port_option);
  // Handles --help and unknown options itself by ending the program, so the code below sees only a
  // valid command line.
  parser.process(app);

  QString port_text = parser.value(port_option);
  // The option wins over the environment, and the environment over the default. A blank variable
  // counts as unset, but an empty value given with the option is kept and rejected below.
  if (!parser.isSet(port_option)) {
    port_text = qEnvironmentVariable("NARLO_DEMO_PORT").trimmed();
    if (port_text.isEmpty()) port_text = QString::number(DemoSites::kDefaultPort);
  }
  bool ok = false;
  const uint port = port_text.toUInt(&ok);
  // "abc" and "-1" fail the conversion; 70000 converts but would be cut to 4464 by the quint16
  // cast, so the range is checked first. Bad usage exits with 2, failures to start with 1.
  if (!ok || port > 65535) {
    print_line(stderr, QStringLiteral("narlo-demo-sites: not a port: %1").arg(port_text));
    return 2;
  }

  // Has to come before the handlers are installed, or an early signal would write to descriptor
  // -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) {
    print_line(stderr, QStringLiteral("narlo-demo-sites: cannot set up signal handling"));
    return 1;
  }
  QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
  // A signal that arrives before the loop runs is not lost: its byte waits in the socket and fires
  // the notifier once exec starts.
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Declared outside the try blocks so that the server outlives them and can be destroyed at a
  // chosen point at the end.
  std::unique_ptr<DemoSites> sites;
  bool taken = false;
  try {
    // The inner block handles only a taken port. An exception from the second attempt leaves the
    // inner handler and reaches the outer one, so a failure there is reported like any other.
    try {
      sites = std::make_unique<DemoSites>(quint16(port));
    } catch (const LoopbackServer::PortTaken&) {
      // Another program (or another run of ours) has it: serve anyway, on a free one.
      taken = true;
      sites = std::make_unique<DemoSites>(quint16(0));
    }
  } catch (const std::runtime_error& e) {
    print_line(stderr, QStringLiteral("narlo-demo-sites: %1").arg(QString::fromLocal8Bit(e.what())));
    return 1;
  }
  // Requests go to standard error, so standard output holds just the settings and the few status
  // lines.
  sites->setLog([](const QString& line) { print_line(stderr, line); });

  for (const char* name : {"NARLO_DILANDAU_HOST", "NARLO_MP3SKULL_HOST", "NARLO_SHOUTCAST_HOST", "NARLO_TUNEIN_HOST"})
    print_line(stdout, QStringLiteral("%1=%2").arg(QLatin1String(name), sites->host()));
  print_line(stdout, QStringLiteral("NARLO_RADIOBROWSER_URL=%1").arg(sites->base()));
  print_line(stdout, QStringLiteral("NARLO_ARCHIVE_URL=%1").arg(sites->base()));
  print_line(stdout, QStringLiteral("NARLO_ICECAST_DIRECTORY_URL=%1").arg(sites->base()));
  print_line(stdout, QStringLiteral("NARLO_SOMAFM_URL=%1").arg(sites->base()));
  if (taken)
    print_line(stdout,
               QStringLiteral("Port %1 is taken: this run serves on port %2, so addresses saved in playlists now "
                              "hold that port and will not play on a run that gets port %1.")
                   .arg(port)
                   .arg(sites->port()));
  print_line(stdout, QStringLiteral("Serving the demo sites on %1 (the query \"%2\" finds nothing); stop with Ctrl+C.")
                         .arg(sites->base(), QLatin1String(demo::kEmptyQuery)));

  const int status = QCoreApplication::exec();
  // Destroys the sites while the application object still exists, and before the closing line, so
  // that "Stopped." is printed once they are gone.
  sites.reset();
  print_line(stdout, QStringLiteral("Stopped."));
  return status;
}
