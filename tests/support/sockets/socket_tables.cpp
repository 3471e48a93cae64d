#include "socket_tables.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "eventually.h"

namespace {

// The state of a TCP socket that listens (the kernel's TCP_LISTEN).
constexpr char kListening[] = "0A";
// The state of a TCP socket whose peer has closed it and whose own end is still open.
constexpr char kCloseWait[] = "08";
constexpr size_t kRemoteAddressField = 2;
constexpr size_t kInodeField = 9;
constexpr size_t kStateField = 3;
constexpr size_t kQueuesField = 4;
constexpr unsigned kTcpListen = 10;  // the kernel's TCP_LISTEN, as a state bit

// The fields of each line of the table ("tcp" or "udp") whose local port is the port,
// any address ("sl local_address rem_address st tx_queue:rx_queue ..."; addresses,
// states and queues in hexadecimal).
std::vector<std::vector<std::string>> SocketsOnPort(const std::string& table, unsigned short port) {
  std::vector<std::vector<std::string>> sockets;
  std::ifstream lines("/proc/net/" + table);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() <= kQueuesField) continue;
    const size_t colon = fields[1].find(':');
    if (colon != std::string::npos && std::strtoul(fields[1].c_str() + colon + 1, nullptr, 16) == port)
      sockets.push_back(std::move(fields));
  }
  return sockets;
}

// The receive queue of a line of the table; for a socket that listens, the connections
// waiting for their accept.
long ReceiveQueue(const std::vector<std::string>& fields) {
  const std::string& queues = fields[kQueuesField];
  const size_t colon = queues.find(':');
  return colon == std::string::npos ? -1 : static_cast<long>(std::strtoul(queues.c_str() + colon + 1, nullptr, 16));
}

}  // namespace

bool TcpSocketInState(unsigned short port, const std::string& state) {
  for (const std::vector<std::string>& fields : SocketsOnPort("tcp", port))
    if (fields[kStateField] == state) return true;
  return false;
}

AcceptQueue TcpAcceptQueue(unsigned short port) {
  AcceptQueue queue;
  int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diagnostics < 0) return queue;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } dump{};
  dump.header.nlmsg_len = sizeof dump;
  dump.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  dump.request.sdiag_family = AF_INET;
  dump.request.sdiag_protocol = IPPROTO_TCP;
  dump.request.idiag_states = 1u << kTcpListen;
  bool done = send(diagnostics, &dump, sizeof dump, 0) != static_cast<ssize_t>(sizeof dump);
  alignas(nlmsghdr) char buffer[16384];
  while (!done) {
    ssize_t received = recv(diagnostics, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    int left = static_cast<int>(received);
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); !done && NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE || message->nlmsg_type == NLMSG_ERROR) {
        done = true;
      } else if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* listener = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        if (ntohs(listener->id.idiag_sport) == port && !queue.listening) {
          queue = {true, static_cast<long>(listener->idiag_rqueue), static_cast<long>(listener->idiag_wqueue)};
        }
      }
    }
  }
  close(diagnostics);
  return queue;
}

void WaitForAcceptRoom(unsigned short port, int waitMs) {
  Eventually(
      [port] {
        AcceptQueue queue = TcpAcceptQueue(port);
        return !queue.listening || queue.waiting < queue.backlog;
      },
      waitMs);
}

bool TcpAndUdpServed(unsigned short port) { return UdpPortBound(port) && TcpSocketInState(port, kListening); }

bool PeerClosedConnectionsDropped(unsigned short port) { return !TcpSocketInState(port, kCloseWait); }

unsigned long TcpConnectionInode(unsigned short localPort, unsigned short remotePort) {
  for (const std::vector<std::string>& fields : SocketsOnPort("tcp", localPort)) {
    if (fields.size() <= kInodeField) continue;
    const size_t colon = fields[kRemoteAddressField].find(':');
    if (colon != std::string::npos &&
        std::strtoul(fields[kRemoteAddressField].c_str() + colon + 1, nullptr, 16) == remotePort)
      return std::strtoul(fields[kInodeField].c_str(), nullptr, 10);
  }
  return 0;
}

bool UdpPortBound(unsigned short port) { return !SocketsOnPort("udp", port).empty(); }

long UdpReceiveQueue(unsigned short port) {
  const std::vector<std::vector<std::string>> sockets = SocketsOnPort("udp", port);
  return sockets.empty() ? -1 : ReceiveQueue(sockets.front());
}
