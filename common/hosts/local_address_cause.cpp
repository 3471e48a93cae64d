// The causes that the local host name in effect gives a socket of the process for not
// being had: each refusal names the name, its address and the setting that chose it.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "zev/shown_text.h"
#include "zev0/hostnames.h"
#include "zev0/sockets.h"

namespace {

std::string shownName() { return "<" + zev::ShownSetting(ZEV0_LocalHostNameString()) + ">"; }

}  // namespace

std::string zev0::LocalAddressCause(int bindError) {
  if (bindError != EADDRNOTAVAIL) return std::string();
  const char* address = ZEV0_LocalHostAddrString();
  return std::string("no interface of this host has the address ") + (address != nullptr ? address : "?") +
         " of the local host name in effect " + shownName() + LocalHostNameChoice();
}

std::string zev0::OwnAddressRefusal() {
  sockaddr_in bound{};
  const int probe = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &bound, 0);
  if (probe >= 0) {
    ZEV0_CloseTheSocket(probe);
    return std::string();
  }
  const std::string cause = LocalAddressCause(errno);
  return cause.empty() ? cause : "no socket of this process can be had: " + cause;
}

std::string zev0::LocalNameWithoutAddress() {
  sockaddr_in address{};
  if (ZEV0_ConvertNameToAddr(ZEV0_LocalHostNameString(), 0, &address) != 0) return std::string();
  return "the local host name in effect " + shownName() + " has no address" + LocalHostNameChoice();
}
