// The DCH settings of the process: host, port, time-out, trap emission and pool size, read
// from the environment once, by the first socket transport constructed.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bsv1.h"
#include "dch/channel_functions.h"
#include "dch/ipc_sock.h"
#include "trc1.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"

TRC_UNIT();

char ipcSock::_envDCHname[256];
unsigned short ipcSock::_envPortNo = 0;
int ipcSock::_envDCHtimeout = 0;
int ipcSock::_envDCHUDPSocks = 0;
short ipcSock::_envVarsInit = 0;
int ipcSock::_envTRAPEMIT = 0;

namespace {

constexpr int kDefaultTimeout = 30;
constexpr int kMaxTimeout = SHRT_MAX;
constexpr int kDefaultPoolSockets = 32;
// More sockets than this would only use up the process's descriptors.
constexpr int kMaxPoolSockets = 1024;

// A decimal number read the way atoi reads it (text that is not a number gives 0), but
// held within the range of an int.
int decimalSetting(const char* text) {
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A DCH port that names no port refuses the agent's start (and a data provider's)
// before a transport is made; a transport made all the same passes it over.
unsigned short dchPort() { return zev0::UsableDCHport(BSV1_GetEnv("ZEVA_DCH_PORT", 0)); }

void dchName(char* name, size_t size) {
  memset(name, 0, size);
  const char* value = BSV1_GetEnv("ZEVA_DCH_ADDR", 0);
  if (value != nullptr && strlen(value) >= size) {
    TRC(TRC_ERROR, "Error: ZEVA_DCH_ADDR longer than %d characters, ignored", static_cast<int>(size - 1));
    value = nullptr;
  }
  if (value == nullptr || value[0] == '\0') value = ZEV0_LocalHostNameString();
  strncpy(name, value, size - 1);
}

// The DCH time-out in seconds; 0 asks for none. Text that is not a decimal number of seconds
// (nothing but blanks around it), or a negative number, would mean none as well, silently:
// the default is taken instead, traced. A client keeps the time-out in 16 bits, so a longer
// one is held at the longest it keeps.
int timeoutSetting() {
  const char* value = BSV1_GetEnv("ZEVA_DCH_TIMEOUT", 0);
  if (value == nullptr) return kDefaultTimeout;
  char* end = nullptr;
  errno = 0;
  long seconds = strtol(value, &end, 10);
  bool number = end != value;
  while (number && isspace(static_cast<unsigned char>(*end))) ++end;
  if (!number || *end != '\0' || seconds < 0) {
    TRC(TRC_ERROR, "Error: ZEVA_DCH_TIMEOUT <%s> is not a number of seconds, %d taken", value, kDefaultTimeout);
    return kDefaultTimeout;
  }
  if (errno == ERANGE || seconds > kMaxTimeout) {
    TRC(TRC_ERROR, "Error: ZEVA_DCH_TIMEOUT <%s> above %d, %d taken", value, kMaxTimeout, kMaxTimeout);
    return kMaxTimeout;
  }
  return static_cast<int>(seconds);
}

// The pool's size, with a trace line for a value it is not.
int poolSockets() {
  const int count = ZEVA_PoolSocketCount();
  const char* value = BSV1_GetEnv("ZEVA_DCH_UDP_SOCKETS_IN_POOL", 0);
  const int asked = value != nullptr ? decimalSetting(value) : count;
  if (asked < 1)
    TRC(TRC_ERROR, "Error: ZEVA_DCH_UDP_SOCKETS_IN_POOL <%s> below 1, %d taken", value, count);
  else if (asked > kMaxPoolSockets)
    TRC(TRC_ERROR, "Error: ZEVA_DCH_UDP_SOCKETS_IN_POOL <%s> above %d, %d taken", value, kMaxPoolSockets, count);
  return count;
}

}  // namespace

// Fewer than one socket would leave every borrower waiting for ever.
int ZEVA_PoolSocketCount() {
  const char* value = BSV1_GetEnv("ZEVA_DCH_UDP_SOCKETS_IN_POOL", 0);
  if (value == nullptr) return kDefaultPoolSockets;
  const int count = decimalSetting(value);
  if (count < 1) return kDefaultPoolSockets;
  return count > kMaxPoolSockets ? kMaxPoolSockets : count;
}

void ipcSock::getEnvVariables() {
  dchName(_envDCHname, sizeof _envDCHname);
  _envPortNo = dchPort();
  _envDCHtimeout = timeoutSetting();
  const char* trapEmit = BSV1_GetEnv("ZEVA_DCH_TRAPEMIT", 0);
  _envTRAPEMIT = trapEmit != nullptr && (trapEmit[0] == 'Y' || trapEmit[0] == 'y') ? 1 : 0;
  _envDCHUDPSocks = poolSockets();
  TRC(TRC_DETAIL, "DCH <%s> port %d time-out %d pool %d trap emission %d", _envDCHname, _envPortNo,
      _envDCHtimeout, _envDCHUDPSocks, _envTRAPEMIT);
}
