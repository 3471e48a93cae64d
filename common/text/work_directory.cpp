// Whether the work directory can take the files the agent writes there.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zev/shown_text.h"
#include "zev0/storage.h"
#include "zev0/text.h"

namespace zev0 {

std::string WorkDirectoryRefusal() {
  char* directory = ZEV0_ConstructFullyQualifiedName(nullptr, "");
  if (directory == nullptr)
    return "ZEV_WORK_PATH names no usable work directory (the trace says why): it names the directory of the "
           "definition files (./work/ when unset)";
  std::string named = directory;
  ZEV0_FreeStorage(&directory);
  // The name ends in '/': a file of that name is refused as no directory.
  if (access(named.c_str(), W_OK | X_OK) == 0) return std::string();
  return "the work directory " + zev::ShownText(named) + " cannot be written (" + std::strerror(errno) +
         "): ZEV_WORK_PATH names the directory of the definition files (./work/ when unset)";
}

}  // namespace zev0
