/*
 * Checks narlo's desktop integration in two stages: the desktop entry and MIME description are
 * first parsed straight from the source tree, then an installed copy is examined. Small readers
 * turn those files into plain values the tests compare, and external tools run through one helper
 * that reports success and output together. The list of opened types serves both stages: it must
 * equal what the entry declares and must reappear in the menu cache built from the installed
 * entry. Where a desktop tool is absent, a test skips only the checks that need it, after making
 * the others.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

const QString kSource = QStringLiteral(NARLO_SOURCE_DIR);
// Must stay above kOpenedTypes, which copies it during initialisation; within one source file such
// constants are initialised from top to bottom.
const QString kMimeType = QStringLiteral("application/x-narlo-playlist");
// The types "Open with narlo" is offered for: narlo's own, then the playlists of other
// players (M3U and M3U8 under their three names, PLS, XSPF), which the desktop defines.
const QStringList kOpenedTypes{kMimeType,
                               QStringLiteral("audio/x-mpegurl"),
                               QStringLiteral("audio/mpegurl"),
                               QStringLiteral("application/vnd.apple.mpegurl"),
                               QStringLiteral("audio/x-scpls"),
                               QStringLiteral("application/xspf+xml")};

struct ToolRun {
  bool ok = false;
  QString output;
};

// Runs a tool to its end; ok when it started, exited normally and returned 0.
ToolRun run(const QString& program, const QStringList& arguments) {
  QProcess process;
  // Folds standard error into standard output, so a tool's complaints reach the failure message
  // whichever stream it uses.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  // False after 60 seconds or when the program could not start. The exit code means something only
  // after a normal exit, hence the order of the tests below.
  const bool finished = process.waitForFinished(60000);
  return {finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
          QString::fromLocal8Bit(process.readAll())};
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString& path) {
  QFile file(path);
  // An unreadable file gives an empty map, so the caller sees missing values, not a separate
  // error.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QMap<QString, QString> keys;
  bool inGroup = false;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    // Every group header switches this on or off, so an Exec key in a later group can't replace
    // the main entry's.
    if (line.startsWith(u'[')) inGroup = line == QLatin1String("[Desktop Entry]");
    // Splits at the first equals sign: "Exec=a --b=c" gives the key "Exec" and the value "a
    // --b=c". Lines without one (-1) or with nothing before it (0) are passed over, and a repeated
    // key keeps its last value.
    const qsizetype eq = line.indexOf(u'=');
    if (inGroup && eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return keys;
}

// The glob patterns the mime file gives the playlist type, and any XML error.
struct MimeFile {
  QString error;
  QStringList globs;
  bool commented = false;
};

MimeFile readMime(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("cannot open"), {}, false};
  MimeFile result;
  QXmlStreamReader xml(&file);
  // True between the start and end tags of narlo's own type, so globs and comments of another type
  // in the same file don't count.
  bool inType = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("mime-type")) {
        // The namespace has to match too: a type declared outside it yields no globs and no
        // comment.
        inType = xml.attributes().value(QLatin1String("type")) == kMimeType &&
                 xml.namespaceUri() == QLatin1String("http://www.freedesktop.org/standards/shared-mime-info");
      } else if (inType && xml.name() == QLatin1String("glob")) {
        result.globs.append(xml.attributes().value(QLatin1String("pattern")).toString());
      } else if (inType && xml.name() == QLatin1String("comment")) {
        // Reads on to the comment's end tag. With several comments, the last one decides.
        result.commented = !xml.readElementText().trimmed().isEmpty();
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("mime-type")) {
      inType = false;
    }
  }
  // A parse error also ends the loop above, so it has to be asked for here; globs found before the
  // error are kept.
  if (xml.hasError()) result.error = xml.errorString();
  return result;
}

TEST(DesktopEntry, PassesTheValidatorAndOpensPlaylistFiles) {
  const QString path = kSource + QStringLiteral("/resources/narlo.desktop");
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (!validator.isEmpty()) {
    const ToolRun checked = run(validator, {path});
    EXPECT_TRUE(checked.ok) << checked.output.toStdString();
    // The validator can print warnings and still return 0, so silence is required as well.
    EXPECT_TRUE(checked.output.trimmed().isEmpty()) << checked.output.toStdString();
  }

  const auto keys = desktopEntry(path);
  // A file manager hands the file as %f; narlo's own type is the one the mime file defines.
  EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral("narlo %f"));
  // The list usually ends in a semicolon, which would otherwise add an empty last entry. The order
  // of the types counts in this comparison.
  EXPECT_EQ(keys.value(QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts), kOpenedTypes);
  EXPECT_EQ(keys.value(QStringLiteral("Icon")), QStringLiteral("narlo"));
  // Comes last so that the key checks run even without the validator; a failure already recorded
  // still fails the test.
  if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
}

TEST(MimeInfo, IsWellFormedAndMatchesNarloFiles) {
  const MimeFile mime = readMime(kSource + QStringLiteral("/resources/narlo.xml"));
  EXPECT_TRUE(mime.error.isEmpty()) << mime.error.toStdString();
  EXPECT_EQ(mime.globs, QStringList{QStringLiteral("*.narlo")});
  EXPECT_TRUE(mime.commented);
}

// Installs the build into a fresh folder, as cmake --install does for a user or the package.
class Installed : public ::testing::Test {
 protected:
  // Runs before each test, so each gets its own install. A failed assertion here keeps the test
  // body from running on a partial tree.
  void SetUp() override {
    ASSERT_TRUE(prefix.isValid());
    const ToolRun installed =
        run(QStringLiteral(NARLO_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(NARLO_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(installed.ok) << installed.output.toStdString();
  }
  QString at(const QString& relative) const { return prefix.filePath(relative); }

  QTemporaryDir prefix;
};

TEST_F(Installed, ThePlayerItsMenuEntryFileTypeAndIconsOnly) {
  const QStringList sizes{QStringLiteral("16"), QStringLiteral("32"), QStringLiteral("48"), QStringLiteral("128"),
                          QStringLiteral("256")};
  QStringList expected{QStringLiteral("bin/narlo"), QStringLiteral("share/applications/narlo.desktop"),
                       QStringLiteral("share/mime/packages/narlo.xml")};
  for (const QString& size : sizes)
    expected.append(QStringLiteral("share/icons/hicolor/%1x%1/apps/narlo.png").arg(size));

  // Nothing else: no tests, benchmarks, libraries or headers.
  QStringList files;
  // Hidden files are included, so a stray dotfile would show up as an unexpected file too.
  QDirIterator it(prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(prefix.path()).relativeFilePath(it.next()));
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  files.sort();
  expected.sort();
  EXPECT_EQ(files, expected);

  EXPECT_TRUE(QFileInfo(at(QStringLiteral("bin/narlo"))).isExecutable());
  for (const QString& size : sizes) {
    const QImage icon(at(QStringLiteral("share/icons/hicolor/%1x%1/apps/narlo.png").arg(size)));
    // The pixels must match the folder name: 48x48 has to hold a 48 by 48 image. A missing or
    // unreadable icon loads as a null image of size 0 by 0 and fails here.
    EXPECT_EQ(icon.size(), QSize(size.toInt(), size.toInt())) << size.toStdString();
  }
}

TEST_F(Installed, ShownToTheDesktopDatabases) {
  const QString update = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
  if (update.isEmpty()) GTEST_SKIP() << "update-mime-database is not installed (package shared-mime-info)";
  // Creates the globs2 file read below, so it has to succeed first.
  const ToolRun updated = run(update, {at(QStringLiteral("share/mime"))});
  ASSERT_TRUE(updated.ok) << updated.output.toStdString();
  QFile globs(at(QStringLiteral("share/mime/globs2")));
  ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
  // A globs2 line begins with a weight, as in "50:application/x-narlo-playlist:*.narlo"; only the
  // part after the weight is looked for.
  EXPECT_TRUE(QString::fromUtf8(globs.readAll()).contains(kMimeType + QStringLiteral(":*.narlo")));

  // The menu cache names narlo for every type it opens.
  const QString menus = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (menus.isEmpty()) GTEST_SKIP() << "update-desktop-database is not installed (package desktop-file-utils)";
  const ToolRun cached = run(menus, {at(QStringLiteral("share/applications"))});
  ASSERT_TRUE(cached.ok) << cached.output.toStdString();
  QFile cache(at(QStringLiteral("share/applications/mimeinfo.cache")));
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(cache.readAll()).split(u'\n');
  // Whole lines are compared, such as "audio/x-scpls=narlo.desktop;". The prefix holds no other
  // desktop entry, so no second name can follow.
  for (const QString& type : kOpenedTypes)
    EXPECT_TRUE(lines.contains(type + QStringLiteral("=narlo.desktop;"))) << type.toStdString();
}

// A package check runs the installed program with --help where there is no display.
TEST_F(Installed, AnswersHelpWithoutADisplay) {
  QProcess narlo;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // An inherited platform choice such as offscreen would let the program start without a display
  // and hide the case under test.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  narlo.setProcessEnvironment(env);
  narlo.start(at(QStringLiteral("bin/narlo")), {QStringLiteral("--help")});
  ASSERT_TRUE(narlo.waitForFinished(30000));
  EXPECT_EQ(narlo.exitCode(), 0);
  EXPECT_TRUE(narlo.readAllStandardOutput().startsWith("Usage: narlo"));
}

}  // namespace
