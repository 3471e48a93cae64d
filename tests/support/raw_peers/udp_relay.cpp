/*
 * Relays datagrams both ways on one thread, which polls the front socket and an upstream socket
 * for each sender address seen. A datagram at the front finds or creates its sender's path and
 * leaves from that path's socket; what comes back on that socket goes to the path's sender. The
 * mutex covers the paths, the counts and the armed code, which tests read or set from other
 * threads. Only the serving thread changes the paths while it runs.
 */
#include "udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "raw_dch_peer.h"

namespace rawdch {

namespace {

// How often the serving thread looks whether it is to end.
constexpr int kStopLookMs = 100;

// The type of the message's first field, 0 when it has none.
uint16_t FirstFieldType(const std::string& message) { return message.size() >= 10 ? Big16(message, 8) : 0; }

bool SameAddress(const sockaddr_in& one, const sockaddr_in& other) {
  return one.sin_addr.s_addr == other.sin_addr.s_addr && one.sin_port == other.sin_port;
}

void SendTo(int sockFD, const std::string& bytes, const sockaddr_in& to) {
  sendto(sockFD, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// An error and a datagram without content both give an empty string, which serve() passes over.
std::string Receive(int sockFD, sockaddr_in* sender) {
  std::string buffer(65536, '\0');
  socklen_t length = sizeof *sender;
  ssize_t bytes = recvfrom(sockFD, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(sender), &length);
  return bytes > 0 ? buffer.substr(0, static_cast<size_t>(bytes)) : "";
}

}  // namespace

UdpRelay::UdpRelay(const std::string& address, unsigned short port, unsigned short agentPort)
    : agent_(LoopbackAddress(agentPort)), frontFD_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in front = LoopbackAddress(port);
  // The parsed address replaces the loopback one set above. A bad address and a failed bind both
  // end with frontFD_ at -1, so bound() is false and no thread starts.
  if (inet_pton(AF_INET, address.c_str(), &front.sin_addr) != 1 ||
      (frontFD_ >= 0 && bind(frontFD_, reinterpret_cast<sockaddr*>(&front), sizeof front) != 0)) {
    if (frontFD_ >= 0) close(frontFD_);
    frontFD_ = -1;
  }
  if (frontFD_ >= 0) thread_ = std::thread([this] { serve(); });
}

UdpRelay::~UdpRelay() {
  // The thread must have ended before the sockets are closed, as it polls and sends on them; after
  // the join paths_ needs no lock.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  for (const Path& path : paths_) close(path.upstreamFD);
  if (frontFD_ >= 0) close(frontFD_);
}

void UdpRelay::loseAnswerTo(uint16_t requestCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  losingCode_ = requestCode;
}

int UdpRelay::answersLost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

long UdpRelay::relayed(uint16_t requestCode) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = relayed_.find(requestCode);
  return found != relayed_.end() ? found->second : 0;
}

size_t UdpRelay::senders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_.size();
}

void UdpRelay::serve() {
  while (!stopping_) {
    // The list is built anew each round to take in new paths: entry 0 is the front socket and
    // entry n belongs to paths_[n - 1].
    std::vector<pollfd> readable{{frontFD_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Path& path : paths_) readable.push_back({path.upstreamFD, POLLIN, 0});
    }
    if (poll(readable.data(), readable.size(), kStopLookMs) <= 0) continue;
    sockaddr_in sender{};
    if ((readable[0].revents & POLLIN) != 0) {
      std::string bytes = Receive(frontFD_, &sender);
      if (!bytes.empty()) fromDataProvider(bytes, sender);
    }
    for (size_t n = 1; n < readable.size(); ++n) {
      if ((readable[n].revents & POLLIN) == 0) continue;
      std::string bytes = Receive(readable[n].fd, &sender);
      // Paths are only added, by this thread: the one polled is still at its place.
      if (!bytes.empty()) fromAgent(paths_[n - 1], bytes);
    }
  }
}

UdpRelay::Path* UdpRelay::pathOf(const sockaddr_in& sender) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Path& path : paths_)
    if (SameAddress(path.sender, sender)) return &path;
  int upstream = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (upstream < 0) return nullptr;
  paths_.push_back({sender, upstream, false});
  return &paths_.back();
}

void UdpRelay::fromDataProvider(const std::string& bytes, const sockaddr_in& sender) {
  // The pointer is good for this datagram only, since a later new sender can make the vector move
  // its paths.
  Path* path = pathOf(sender);
  if (path == nullptr) return;
  if (FirstFieldType(bytes) == kRequestType) {
    const uint16_t code = Big16(bytes, 10);
    std::lock_guard<std::mutex> lock(mutex_);
    ++relayed_[code];
    // Arming is used up by one request. After loseAnswerTo(5), a 5 from socket A marks A's path
    // and disarms; a 5 from B after it is answered as usual. The marked request still reaches the
    // agent.
    if (losingCode_ != 0 && code == losingCode_) {
      path->losing = true;
      losingCode_ = 0;
    }
  }
  SendTo(path->upstreamFD, bytes, agent_);
}

void UdpRelay::fromAgent(Path& path, const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Other datagrams from the agent pass and leave the mark in place until a status reply comes.
    if (path.losing && FirstFieldType(bytes) == kStatus) {
      path.losing = false;
      ++lost_;
      return;
    }
  }
  SendTo(frontFD_, bytes, path.sender);
}

}  // namespace rawdch
