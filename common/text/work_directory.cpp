// Whether the work directory can take the files the agent writes there.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/env.h"
#include "zev0/storage.h"
#include "zev0/text.h"

namespace {

// The longest work directory that a full file name of 512 bytes takes (paths.cpp).
constexpr size_t kLongestWorkPath = 510;

}  // namespace

namespace zev0 {

std::string WorkDirectoryRefusal() {
  char* directory = ZEV0_ConstructFullyQualifiedName(nullptr, "");
  if (directory == nullptr) {
    const char* configured = ZEV0_GetEnv("ZEV_WORK_PATH", nullptr);
    const std::string cause = configured != nullptr && std::strlen(configured) > kLongestWorkPath
                                  ? "is longer than " + std::to_string(kLongestWorkPath) + " characters"
                                  : "names no usable work directory (" + TRC1_WhereTheCauseIs() + ")";
    return "ZEV_WORK_PATH <" + zev::ShownSetting(configured) + "> " + cause +
           ": it names the directory of the definition files (./work/ when unset)";
  }
  std::string named = directory;
  ZEV0_FreeStorage(&directory);
  // The name ends in '/': a file of that name is refused as no directory.
  if (access(named.c_str(), W_OK | X_OK) == 0) return std::string();
  return "the work directory " + zev::ShownText(named) + " cannot be written (" + std::strerror(errno) +
         "): ZEV_WORK_PATH names the directory of the definition files (./work/ when unset)";
}

}  // namespace zev0
