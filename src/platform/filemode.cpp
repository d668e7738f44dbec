#include "platform/filemode.h"

#include <sys/stat.h>

namespace {

// The process's file-creation mask, read once while the program starts and no other thread
// exists yet: setting the mask to read it back changes it for the whole process for that
// moment, while the media engine's and Qt's threads may be creating files.
const mode_t kFileCreationMask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

}  // namespace

void give_new_file_mode(int fd) { ::fchmod(fd, 0666 & ~kFileCreationMask); }
