#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::dilandauplay() {}

void TForm1::playlist_play() {}

void TForm1::ListBoxDblClick() {}

void TForm1::playlistboxDblClick() {}

void TForm1::boutonplayClick() {}

void TForm1::boutonnextClick() {}

void TForm1::boutonpreviousClick() {}

void TForm1::boutonstopClick() {}

