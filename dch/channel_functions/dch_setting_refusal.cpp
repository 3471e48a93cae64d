// The DCH settings that leave a process no DCH to talk to, refused before anything
// starts: taken as they stand, the process would wait for ever for a transport that
// delivers nothing, or end later without a word.
#include "dch/dch_setting_refusal.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>

#include "bsv1.h"
#include "zev/setting_word.h"
#include "zev/shown_text.h"
#include "zev0/hostnames.h"

namespace {

constexpr long kSocketsTransport = 1;
constexpr long kLocalProcedureCallTransport = 2;

std::string transportRefusal() {
  const char* value = BSV1_GetEnv("ZEVA_DCH_IPCTYPE", 0);
  const std::string word = zev::SettingWord(value);
  if (word.empty()) return std::string();
  char* end = nullptr;
  errno = 0;
  long type = std::strtol(word.c_str(), &end, 10);
  bool number = end != word.c_str() && *end == '\0' && errno == 0;
  if (number && type == kSocketsTransport) return std::string();
  constexpr char kRemedy[] = "leave it unset, or set 1 (sockets)";
  if (number && type == kLocalProcedureCallTransport)
    return std::string("ZEVA_DCH_IPCTYPE=2 asks for the local-procedure-call transport, which is not supported: ") +
           kRemedy;
  return zev::NoWordReason("ZEVA_DCH_IPCTYPE", value, "DCH transport", kRemedy);
}

// Unset, the DCH is reached at the local host name in effect, which must then have an
// address.
std::string addressRefusal() {
  const char* value = BSV1_GetEnv("ZEVA_DCH_ADDR", 0);
  if (value == nullptr) {
    std::string unusable = zev0::LocalNameWithoutAddress();
    if (unusable.empty()) return unusable;
    return "the agent's DCH (ZEVA_DCH_ADDR, unset: the local host name) cannot be reached: " + unusable;
  }
  sockaddr_in address{};
  if (ZEV0_ConvertNameToAddr(value, 0, &address) != 0) return std::string();
  return "ZEVA_DCH_ADDR <" + zev::ShownSetting(value) +
         "> names no host that has an address: set the agent's host name or address, or leave it unset (the "
         "local host name)";
}

}  // namespace

std::string ZEVA_DCHsettingRefusal() {
  std::string refusal = transportRefusal();
  if (refusal.empty()) refusal = addressRefusal();
  // Every socket of the DCH is bound to the local host name's address.
  return refusal.empty() ? zev0::OwnAddressRefusal() : refusal;
}
