#pragma once

// Gives a file made as a temporary one (readable by its owner alone) the mode any new file of
// the user's gets: 0666 less the process's file-creation mask. For a download or a recorded
// song that is about to take its real name.
void give_new_file_mode(int fd);
