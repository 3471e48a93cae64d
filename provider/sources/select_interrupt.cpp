/*
 * Wakes server loops with datagrams sent from a short-lived socket. The data-provider type is
 * first turned into port choices, then one socket is opened, used for each chosen port and closed
 * again. A failed send is traced but not reported to the caller.
 */
#include "select_interrupt.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "metafile_exchange_format.h"
#include "statistics.h"
#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/hostnames.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace {

void sendToPort(int socket, const char* text, uint16_t port) {
  sockaddr_in address;
  // A host name that does not convert ends this send alone; the caller still goes on to its next
  // port.
  if (!ZEV0_ConvertNameToAddr(ZEV0_LocalHostNameString(), port, &address)) return;
  ZEVP_SendSelectMessage(socket, text, &address);
}

}  // namespace

void ZEVP_SendSelectMessage(int socket, const char* text, const sockaddr_in* address) {
  // The count is strlen, so the terminating zero stays off the wire.
  ssize_t rc = sendto(socket, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(address), sizeof *address);
  TRC(TRC_DETAIL, "### sendto rc %d, errno %d, %s[%d]", static_cast<int>(rc), rc < 0 ? errno : 0, text,
      ntohs(address->sin_port));
}

void ZEVP_SendSelectInterrupt(int32_t dpType, const char* text) {
  // ZEV_DP_ASFS sets both this flag and the next, so one call sends two datagrams over the same
  // socket.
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
