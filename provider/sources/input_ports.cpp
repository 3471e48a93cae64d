/*
 * Maps each data provider type to its input ports and opens a UDP and a TCP socket on the same
 * port number. Port settings come from one small table, and a setting that reads as port 0 counts
 * as refused and carries the reason. ZEVP_InputPortRefusal judges the settings alone,
 * TakenInputPortRefusal tries the ports by opening and closing them, and OpenInputSockets opens
 * them for use.
 */
#include "input_ports.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/port_settings.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace {

constexpr int kListenBacklog = 10;

// The variable names the setting and base is the standard port. With withOffset the standard port
// moves by DP_PORT_OFFSET: an offset of 10 makes 7500 into 7510, while the POST port stays 7575.
struct InputPortSetting {
  const char* variable;
  int base;
  bool withOffset;
  const char* role;  // how the refusal names the port
};

constexpr InputPortSetting kSocketPort = {"ZEVP_DP_PORT", 7500, true, "socket"};
constexpr InputPortSetting kAPIport = {"ZEVP_API_DPAPI_PORT", 7600, true, "API"};
constexpr InputPortSetting kPostPort = {"ZEVP_POST_DP_PORT", 7575, false, "POST"};

const InputPortSetting& settingOf(zevp::InputPort input) {
  switch (input) {
    case zevp::InputPort::socket:
      return kSocketPort;
    case zevp::InputPort::api:
      return kAPIport;
    // Leaves the switch for the return below it, which also gives a value outside the enumeration
    // a result.
    case zevp::InputPort::post:
      break;
  }
  return kPostPort;
}

zev0::PortSetting read(const InputPortSetting& input) {
  return input.withOffset ? zev0::ReadOffsetPortSetting(input.variable, input.base)
                          : zev0::ReadPortSetting(input.variable, input.base);
}

// Refused at the start (ZEVP_InputPortRefusal); read all the same, the standard port.
uint16_t portOf(const InputPortSetting& input) {
  zev0::PortSetting setting = read(input);
  if (setting.port != 0) return setting.port;
  TRC(TRC_ERROR, "*****Error - %s, %d taken", setting.refusal.c_str(), input.base);
  // Falls back to the plain base, without an offset.
  return static_cast<uint16_t>(input.base);
}

// The order decides which port's refusal is reported first when both fail. A type not listed has
// no input ports, so the two refusal checks return an empty text for it.
std::vector<zevp::InputPort> inputsOf(int32_t dpType) {
  switch (dpType) {
    case ZEV_DP_SOCK:
      return {zevp::InputPort::socket};
    case ZEV_DP_APIS:
      return {zevp::InputPort::api};
    case ZEV_DP_ASFS:
      return {zevp::InputPort::socket, zevp::InputPort::api};
    case ZEV_DP_POST:
      return {zevp::InputPort::post};
    default:
      return {};
  }
}

std::string takenPort(int32_t dpType, const InputPortSetting& input, uint16_t port, int error) {
  // The range test keeps an unknown type from indexing past the name table.
  const char* type = dpType >= 0 && dpType < ZEV_DP_TYPE_COUNT ? DPtypeString[dpType] : "?";
  const std::string standard = std::to_string(input.base) +
                               (input.withOffset ? " plus the product specification's DP_PORT_OFFSET" : "");
  return std::string("the ") + type + " data provider's " + input.role + " input port " + std::to_string(port) +
         " (TCP and UDP) cannot be had (" + std::strerror(error) + ")" +
         (error == EADDRINUSE ? ": another program holds it" : "") + "; " + input.variable +
         " chooses another (" + standard + " when unset)";
}

}  // namespace

uint16_t ZEVP_SocketDPport() { return portOf(kSocketPort); }
uint16_t ZEVP_APIserverPort() { return portOf(kAPIport); }
uint16_t ZEVP_PostDPport() { return portOf(kPostPort); }

std::string ZEVP_InputPortRefusal(int32_t dpType) {
  for (zevp::InputPort input : inputsOf(dpType)) {
    zev0::PortSetting setting = read(settingOf(input));
    if (setting.port == 0) return setting.refusal;
  }
  return std::string();
}

namespace zevp {

// On success refusal is empty and the caller owns both sockets, to be closed with
// CloseInputSockets. On any failure both are closed again and refusal says why, so a caller does
// not get half a pair.
InputSockets OpenInputSockets(int32_t dpType, InputPort input) {
  const InputPortSetting& setting = settingOf(input);
  const uint16_t port = portOf(setting);
  InputSockets sockets;
  sockets.port = port;
  sockaddr_in local{};
  sockets.udp = ZEV0_OpenLocalSocket(SOCK_DGRAM, htons(port), &local, 1);
  // errno is copied at once, since later calls may overwrite it; the trace and the refusal text
  // below use the copy.
  int error = sockets.udp < 0 ? errno : 0;
  if (error == 0) {
    sockets.tcp = ZEV0_OpenLocalSocket(SOCK_STREAM, htons(port), &local, 0);
    error = sockets.tcp < 0 ? errno : 0;
  }
  // A TCP socket of another that binds with address reuse too is refused only here.
  if (error == 0 && listen(sockets.tcp, kListenBacklog) != 0) error = errno;
  if (error == 0) return sockets;
  TRC(TRC_ERROR, "***** %s input port %d cannot be had, errno %d", setting.role, port, error);
  CloseInputSockets(&sockets);
  sockets.refusal = takenPort(dpType, setting, port, error);
  return sockets;
}

void CloseInputSockets(InputSockets* sockets) {
  if (sockets->udp >= 0) ZEV0_CloseTheSocket(sockets->udp);
  if (sockets->tcp >= 0) ZEV0_CloseTheSocket(sockets->tcp);
  // With both at -1 a second call closes nothing. The refusal text is left as it is.
  sockets->udp = -1;
  sockets->tcp = -1;
}

// The answer is for this moment only: the sockets are closed again, so another program can still
// take a port before OpenInputSockets is called for real use.
std::string TakenInputPortRefusal(int32_t dpType) {
  for (InputPort input : inputsOf(dpType)) {
    InputSockets sockets = OpenInputSockets(dpType, input);
    CloseInputSockets(&sockets);
    if (!sockets.refusal.empty()) return sockets.refusal;
  }
  return std::string();
}

}  // namespace zevp
