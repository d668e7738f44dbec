#include "app/form1.h"

// Handlers of this subsystem; their bodies come with its work.
void TForm1::lovebuttonClick() {}

void TForm1::renameitemplaylistClick() {}

void TForm1::DeleteitemplaylistClick() {}

void TForm1::clearplaylistClick() {}

void TForm1::playlistsaveClick() {}

void TForm1::playlistdirClick() {}

void TForm1::PlaylistloadClick() {}

