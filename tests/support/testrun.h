#pragma once

#include <QtGlobal>

// What every test program does before its application object exists: the engine plays into
// the null audio output, silent and the same on every machine, unless the caller chose an
// output (an empty value tries the usual ones). The programs a test starts inherit it.
inline void prepare_test_process() {
  if (!qEnvironmentVariableIsSet("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");
}
