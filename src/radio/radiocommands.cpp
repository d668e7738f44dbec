#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::search_radioKeyPress(QObject*, QChar&) {}

void TForm1::radioboxDblClick() {}

