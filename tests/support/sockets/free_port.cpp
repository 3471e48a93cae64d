#include "free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <random>

namespace {

// A data provider's console port is its base and its type number, 0 (APIS) to 8 (HTTP).
constexpr int kConsolePorts = 9;

bool bindable(int type, unsigned short port) {
  int sockFD = socket(AF_INET, type, 0);
  if (sockFD < 0) return false;
  // As a DCH server binds: over TCP connections in TIME_WAIT, but never onto a UDP port
  // that a socket holds (with the option on before the bind, a UDP socket would share it).
  int reuse = type == SOCK_STREAM ? 1 : 0;
  setsockopt(sockFD, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = bind(sockFD, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sockFD);
  return bound;
}

// A port handed out stays this process's until it ends: a socket bound to a name after
// it in the abstract namespace, which the system drops with the process and which leaves
// no file behind, also when the process is killed. Between the check that a port is free
// and the bind of the server that takes it, another test process could otherwise take
// the same port. The names are of the network namespace, as the ports are. False when
// another process holds the port.
bool reserve(unsigned short port) {
  int lockFD = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lockFD < 0) return true;  // no reservations here: the check alone decides
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "zev-test-port-%u", port);
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (bind(lockFD, reinterpret_cast<sockaddr*>(&name), size) == 0) return true;  // held for the process's life
  bool taken = errno == EADDRINUSE;
  close(lockFD);
  return !taken;
}

}  // namespace

unsigned short FreeLoopbackPort() { return FreeLoopbackPorts(1); }

unsigned short FreeLoopbackPorts(int count) {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> ports(kFreeLoopbackPortsFirst, kFreeLoopbackPortsEnd - count);
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto first = static_cast<unsigned short>(ports(pick));
    int free = 0;
    while (free < count && reserve(static_cast<unsigned short>(first + free)) &&
           LoopbackPortIsFree(static_cast<unsigned short>(first + free)))
      ++free;
    if (free == count) return first;
  }
  return 0;
}

unsigned short FreeConsoleBase() { return FreeLoopbackPorts(kConsolePorts); }

bool LoopbackPortIsFree(unsigned short port) { return bindable(SOCK_DGRAM, port) && bindable(SOCK_STREAM, port); }
