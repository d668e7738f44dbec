#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::playerOpenStateChange(int) {}

void TForm1::playerPlayStateChange(int) {}

void TForm1::Timer1Timer() {}

void TForm1::boucleClick() {}

void TForm1::setvolumePositionChanged() {}

void TForm1::MSWheel1WheelEvent(int) {}

