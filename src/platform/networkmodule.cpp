/*
 * Tries the folders in order, loads the first module that dlopen accepts and returns what its
 * entry function gives, as an untyped pointer. A copy that fails leaves its reason in `why` and
 * the search goes on.
 */
#include "platform/networkmodule.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// Where the module lies from the program's folder, once installed.
#ifndef NARLO_NETWORK_MODULE_DIR
#define NARLO_NETWORK_MODULE_DIR "../lib/narlo"
#endif

namespace {

constexpr char kModule[] = "narlo-network.so";
constexpr char kEntry[] = "narlo_network_operations";

}  // namespace

QStringList network_module_folders() {
  const QString here = QCoreApplication::applicationDirPath();
  return {QDir::cleanPath(here + QStringLiteral("/" NARLO_NETWORK_MODULE_DIR)), here + QStringLiteral("/modules"),
          QDir::cleanPath(here + QStringLiteral("/../modules"))};
}

const void* open_network_module(const QStringList& folders, QString* why) {
  why->clear();
  for (const QString& folder : folders) {
    const QString path = folder + u'/' + QLatin1String(kModule);
    if (!QFile::exists(path)) continue;
    // RTLD_NOW makes an unresolved function fail here, while another folder can still be tried,
    // and not at its first call.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      *why = QString::fromLocal8Bit(::dlerror());
      continue;
    }
    using Entry = const void* (*)();
    // The handle stays open on success, so a table inside the module stays mapped. `why` may still
    // hold an earlier folder's failure then: test the pointer, not `why`.
    if (auto entry = reinterpret_cast<Entry>(::dlsym(module, kEntry))) return entry();
    *why = QStringLiteral("%1 is no network module of narlo").arg(path);
    ::dlclose(module);
  }
  if (why->isEmpty()) *why = QStringLiteral("%1 was not found in %2").arg(QLatin1String(kModule), folders.join(u", "));
  return nullptr;
}
