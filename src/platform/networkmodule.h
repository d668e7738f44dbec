#pragma once

#include <QString>
#include <QStringList>

// The network module (narlo-network.so, src/network) carries out the HTTP clients' requests;
// the program opens it at its first request, so that starting it loads none of the network
// libraries.

// Where the module may lie, first found first: the library folder of the installed program,
// then the build folder beside the program or one folder above it (tests, benchmarks). All
// are found from the program's own folder, never from the working folder or the environment.
QStringList network_module_folders();

// Opens the module from the first of the folders that holds it and gives its table of
// operations, or null with the reason in `why`.
const void* open_network_module(const QStringList& folders, QString* why);
