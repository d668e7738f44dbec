#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::downloadbuttonClick() {}

void TForm1::getmp3WorkBegin(HttpClient::Direction, qint64) {}

void TForm1::getmp3Work(HttpClient::Direction, qint64) {}

void TForm1::getmp3WorkEnd(HttpClient::Direction) {}

