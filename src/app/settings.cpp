/*
 * Reads the settings from the process environment in one pass, with compiled-in defaults behind
 * the texts.
 */
#include "app/settings.h"

#include <QProcessEnvironment>

namespace {

// A variable set to nothing counts as unset, so it cannot blank a default.
QString value(const QProcessEnvironment& env, const char* name, const char* fallback) {
  const QString set = env.value(QString::fromLatin1(name));
  return set.isEmpty() ? QString::fromUtf8(fallback) : set;
}

}  // namespace

Settings Settings::fromEnvironment() {
  const auto env = QProcessEnvironment::systemEnvironment();
  // Values are matched to the fields by position: keep this order the same as in the struct, since
  // two swapped strings would still compile. Only the exact text "1" turns notify on; "true"
  // leaves it off.
  return Settings{
      value(env, "NARLO_DILANDAU_HOST", NARLO_DEFAULT_DILANDAU_HOST),
      value(env, "NARLO_MP3SKULL_HOST", NARLO_DEFAULT_MP3SKULL_HOST),
      value(env, "NARLO_SHOUTCAST_HOST", NARLO_DEFAULT_SHOUTCAST_HOST),
      value(env, "NARLO_TUNEIN_HOST", NARLO_DEFAULT_TUNEIN_HOST),
      value(env, "NARLO_CONTACT_EMAIL", NARLO_DEFAULT_CONTACT_EMAIL),
      value(env, "NARLO_DONATE_URL", NARLO_DEFAULT_DONATE_URL),
      value(env, "NARLO_RADIOBROWSER_URL", NARLO_DEFAULT_RADIOBROWSER_URL),
      value(env, "NARLO_ARCHIVE_URL", NARLO_DEFAULT_ARCHIVE_URL),
      value(env, "NARLO_ICECAST_DIRECTORY_URL", NARLO_DEFAULT_ICECAST_DIRECTORY_URL),
      value(env, "NARLO_SOMAFM_URL", NARLO_DEFAULT_SOMAFM_URL),
      env.value(QStringLiteral("NARLO_NOTIFY")) == QLatin1String("1"),
  };
}
