/*
 * Lowers another process's soft RLIMIT_NOFILE with prlimit, keeping the original limits for
 * release(), and finds the descriptor of a server's end of a connection by going from the port
 * pair to the socket's inode.
 */
#include "descriptor_limit.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "proc_text.h"
#include "socket_tables.h"

DescriptorLimitHold::DescriptorLimitHold(pid_t pid) : pid_(pid) {
  if (prlimit(pid_, RLIMIT_NOFILE, nullptr, &original_) != 0) return;
  rlimit atLimit = original_;
  limit_ = LowestFreeDescriptor(pid_);
  // New descriptors must be numbered below the soft limit: with 0 to 6 open the lowest free is 7,
  // and a limit of 7 rules it out.
  atLimit.rlim_cur = static_cast<rlim_t>(limit_);
  held_ = prlimit(pid_, RLIMIT_NOFILE, &atLimit, nullptr) == 0;
}

DescriptorLimitHold::~DescriptorLimitHold() {
  if (held_) release();
}

bool DescriptorLimitHold::release() {
  held_ = false;
  return prlimit(pid_, RLIMIT_NOFILE, &original_, nullptr) == 0;
}

int ServerEndDescriptor(pid_t pid, int clientSocket) {
  sockaddr_in own{}, server{};
  socklen_t ownLength = sizeof own, serverLength = sizeof server;
  if (getsockname(clientSocket, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
      getpeername(clientSocket, reinterpret_cast<sockaddr*>(&server), &serverLength) != 0)
    return -1;
  const unsigned long inode = TcpConnectionInode(ntohs(server.sin_port), ntohs(own.sin_port));
  return inode == 0 ? -1 : SocketDescriptor(pid, inode);
}
