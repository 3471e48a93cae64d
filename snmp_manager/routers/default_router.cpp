/*
 * Finds the host's default gateway by running netstat into a file and reading that file line by
 * line. DefaultGateway picks the gateway out of a line and resolves it, and the first success ends
 * the search. The file has a fixed name in the current directory, so calls that share a directory
 * must not overlap.
 */
#include "default_router.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "debug_switches.h"
#include "network_masks.h"
#include "zev0/child_process.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr char kRouteProgram[] = "/usr/bin/netstat";
constexpr char kRouteCommand[] = "/usr/bin/netstat -r >RTINFO";
constexpr char kRouteFile[] = "RTINFO";
constexpr int kLineSize = 256;
constexpr int kAddressSize = 80;

// The gateway's address when the line is a default route that names one.
bool DefaultGateway(const char* line, sockaddr_in* gateway) {
  if (std::strstr(line, "default") == nullptr) return false;
  const char* blank = std::strchr(line, ' ');
  if (blank == nullptr) return false;
  const char* word = blank + std::strspn(blank, " \t");
  char name[kLineSize] = "";
  const size_t length = std::strcspn(word, " \t\r\n");
  if (length == 0 || length >= sizeof name) return false;
  std::memcpy(name, word, length);
  return ZEV0_ConvertNameToAddr(name, 0, gateway) != 0;
}

}  // namespace

char* ZEVS_IdentifyOwnDefaultRouter() {
  // Without the program the shell would only say "not found" in the file's place.
  if (access(kRouteProgram, X_OK) != 0) {
    TRC(TRC_ERROR, "***** %s cannot be run (%s): the default router is not known; Debian's net-tools brings it",
        kRouteProgram, std::strerror(errno));
    return nullptr;
  }
  const int rc = zev0::RunShellCommand(kRouteCommand);
  // A failure is only traced; whatever the command wrote is still read.
  if (rc != 0) TRC(TRC_ERROR, "***** %s ended with %d", kRouteCommand, rc);
  FILE* file = std::fopen(kRouteFile, "re");
  if (file == nullptr) return nullptr;
  char line[kLineSize];
  char* result = nullptr;
  sockaddr_in gateway{};
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (!DefaultGateway(line, &gateway)) continue;
    result = static_cast<char*>(ZEV0_GetStorage(kAddressSize));
    if (result != nullptr) {
      std::snprintf(result, kAddressSize, "%s", zevs::DottedAddress(gateway.sin_addr.s_addr).c_str());
      ZEVS_TRC(ZEVS_DEBUG_Route, TRC_DETAIL, "Default router address %s", result);
    }
    // The search ends here even when no storage was obtained, in which case the result stays null.
    break;
  }
  std::fclose(file);
  std::remove(kRouteFile);
  return result;
}
