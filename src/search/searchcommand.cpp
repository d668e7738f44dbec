#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::searchKeyPress(QObject*, QChar&) {}

void TForm1::start(const QString&) {}

void TForm1::start2(const QString&) {}

