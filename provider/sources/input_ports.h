// The ports of the input servers' listen loops (socket, API, POST): their settings, and
// the two sockets each loop serves on its port, a UDP socket and a listening TCP
// socket. A data provider whose port cannot be had, for either of the two, would run
// deaf: it does not start, and says which port and which setting moves it.
#pragma once

#include <cstdint>
#include <string>

// The ports in host byte order: the variable when set, else the base plus the product's
// port offset (the POST port has no offset). The metafile server's is zevp::MetafilePort.
uint16_t ZEVP_SocketDPport();    // ZEVP_DP_PORT, else 7500 + offset
uint16_t ZEVP_APIserverPort();   // ZEVP_API_DPAPI_PORT, else 7600 + offset
uint16_t ZEVP_PostDPport();      // ZEVP_POST_DP_PORT, else 7575

// Why a data provider of the type cannot start for its input ports: the first of
// their settings that names no port, or whose standard port the offset puts beyond the
// port numbers; empty when none.
std::string ZEVP_InputPortRefusal(int32_t dpType);

namespace zevp {

enum class InputPort { socket, api, post };

// The sockets of one input port, or why the port cannot be had.
struct InputSockets {
  uint16_t port = 0;  // host byte order
  int udp = -1;
  int tcp = -1;  // listening
  // Empty when both are open; else neither is, and this names the port, the error met
  // and the setting that chooses another.
  std::string refusal;
};

// Opens both sockets on the port of the input for a data provider of the type. The UDP
// socket takes no address reuse, so that its bind fails while another socket holds the
// port; the TCP one does, so that a listener restarted beside its old connections'
// TIME_WAIT binds again. The caller closes them with CloseInputSockets.
InputSockets OpenInputSockets(int32_t dpType, InputPort input);
void CloseInputSockets(InputSockets* sockets);

// Empty when every input port of the type can be had now, tried by opening its sockets
// and closing them again; else the refusal of the first that cannot.
std::string TakenInputPortRefusal(int32_t dpType);

}  // namespace zevp
