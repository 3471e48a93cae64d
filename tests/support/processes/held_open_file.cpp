#include "held_open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HeldOpenFile::HeldOpenFile(std::string path) : path_(std::move(path)), made_(mkfifo(path_.c_str(), 0600) == 0) {}

HeldOpenFile::~HeldOpenFile() { letGo(); }

// A writer that opens and closes ends every reader's open with an end of file;
// without readers the open fails, and there is nobody to let go.
void HeldOpenFile::letGo() {
  if (!made_) return;
  made_ = false;
  int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  unlink(path_.c_str());
  if (writer >= 0) close(writer);
}
