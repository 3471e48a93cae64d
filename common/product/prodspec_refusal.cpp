// Why the product specification did not serve, in the words every program of the
// system uses when it cannot start without one.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zev0/prodspec.h"
#include "zev0/storage.h"

namespace zev0 {

std::string ProductSpecRefusal() {
  char* path = ZEV0_ProductSpecFileName();
  std::string named = path != nullptr ? path : "(none)";
  std::string why = path != nullptr && access(path, R_OK) != 0
                        ? std::strerror(errno)
                        : "its contents were refused; ZEV_TRACE='*=0x80 prodspec=0x180' traces why";
  ZEV0_FreeStorage(&path);
  return "no usable product specification " + named + " (" + why +
         "): ZEV_PRODSPEC_PATH names its directory, ending in '/' (the work directory, ZEV_WORK_PATH or "
         "./work/, when unset), ZEV_PRODSPEC_NAME its file name (ZEVPSF when unset)";
}

}  // namespace zev0
