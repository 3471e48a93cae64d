#include "select_interrupt.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "metafile_exchange_format.h"
#include "statistics.h"
#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace {

struct InputPort {
  const char* variable;
  int base;
  bool withOffset;
};

constexpr InputPort kSocketPort = {"ZEVP_DP_PORT", 7500, true};
constexpr InputPort kAPIport = {"ZEVP_API_DPAPI_PORT", 7600, true};
constexpr InputPort kPostPort = {"ZEVP_POST_DP_PORT", 7575, false};

zev0::PortSetting settingOf(const InputPort& input) {
  return input.withOffset ? zev0::ReadOffsetPortSetting(input.variable, input.base)
                          : zev0::ReadPortSetting(input.variable, input.base);
}

// Refused at the start (ZEVP_InputPortRefusal); read all the same, the standard port.
uint16_t portOf(const InputPort& input) {
  zev0::PortSetting setting = settingOf(input);
  if (setting.port != 0) return setting.port;
  TRC(TRC_ERROR, "*****Error - %s, %d taken", setting.refusal.c_str(), input.base);
  return static_cast<uint16_t>(input.base);
}

void sendToPort(int socket, const char* text, uint16_t port) {
  sockaddr_in address;
  if (!ZEV0_ConvertNameToAddr(ZEV0_LocalHostNameString(), port, &address)) return;
  ZEVP_SendSelectMessage(socket, text, &address);
}

}  // namespace

uint16_t ZEVP_SocketDPport() { return portOf(kSocketPort); }
uint16_t ZEVP_APIserverPort() { return portOf(kAPIport); }
uint16_t ZEVP_PostDPport() { return portOf(kPostPort); }

std::string ZEVP_InputPortRefusal(int32_t dpType) {
  std::vector<InputPort> inputs;
  if (dpType == ZEV_DP_SOCK || dpType == ZEV_DP_ASFS) inputs.push_back(kSocketPort);
  if (dpType == ZEV_DP_APIS || dpType == ZEV_DP_ASFS) inputs.push_back(kAPIport);
  if (dpType == ZEV_DP_POST) inputs.push_back(kPostPort);
  for (const InputPort& input : inputs) {
    zev0::PortSetting setting = settingOf(input);
    if (setting.port == 0) return setting.refusal;
  }
  return std::string();
}

void ZEVP_SendSelectMessage(int socket, const char* text, const sockaddr_in* address) {
  ssize_t rc = sendto(socket, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(address), sizeof *address);
  TRC(TRC_DETAIL, "### sendto rc %d, errno %d, %s[%d]", static_cast<int>(rc), rc < 0 ? errno : 0, text,
      ntohs(address->sin_port));
}

void ZEVP_SendSelectInterrupt(int32_t dpType, const char* text) {
  bool socketPort = dpType == ZEV_DP_SOCK || dpType == ZEV_DP_ASFS;
  bool apiPort = dpType == ZEV_DP_APIS || dpType == ZEV_DP_ASFS;
  bool metaPort = dpType == ZEVP_METAFILE_SERVER_TYPE;
  bool postPort = dpType == ZEV_DP_POST;
  if (!socketPort && !apiPort && !metaPort && !postPort) {
    TRC(TRC_ERROR, "*****Error - invalid input DP Type %d", dpType);
    return;
  }
  TRC(TRC_DETAIL, ">>> Send socket select interrupt, %s", text);
  sockaddr_in local;
  int socket = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &local, 0);
  if (socket < 0) {
    TRC(TRC_ERROR, "***** no socket for the select interrupt, errno %d", errno);
    return;
  }
  if (socketPort) sendToPort(socket, text, ZEVP_SocketDPport());
  if (apiPort) sendToPort(socket, text, ZEVP_APIserverPort());
  if (metaPort) sendToPort(socket, text, zevp::MetafilePort());
  if (postPort) sendToPort(socket, text, ZEVP_PostDPport());
  ZEVP_UpdateStatLogSockIO(0, 1);
  ZEV0_CloseTheSocket(socket);
}
