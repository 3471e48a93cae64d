// A relay on a loopback UDP port in front of an agent's DCH, with nothing on TCP there: a
// data provider sent to it finds no TCP and goes over datagrams. Each socket of the data
// provider reaches the agent from a socket of the relay's own, so that the agent tells
// them apart as it would the data provider's; the agent's datagrams go back to the
// socket they answer, from the relay's port. On request the relay loses one answer: the
// agent's next status reply after the next request of a code.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rawdch {

class UdpRelay {
 public:
  // Listens on the address (of 127.0.0.0/8) and port; the agent is at 127.0.0.1.
  UdpRelay(const std::string& address, unsigned short port, unsigned short agentPort);
  ~UdpRelay();
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  // False when the port could not be bound.
  bool bound() const { return frontFD_ >= 0; }
  // The agent's status reply to the next request of the code is lost.
  void loseAnswerTo(uint16_t requestCode);
  int answersLost() const;
  // How many requests of the code the data provider sent through the relay so far.
  long relayed(uint16_t requestCode) const;
  // The data provider's sockets (addresses) that sent through the relay so far.
  size_t senders() const;

 private:
  struct Path {
    sockaddr_in sender{};  // the data provider's socket
    int upstreamFD = -1;   // the relay's socket towards the agent
    bool losing = false;   // the next status reply on the path is lost
  };

  void serve();
  Path* pathOf(const sockaddr_in& sender);
  void fromDataProvider(const std::string& bytes, const sockaddr_in& sender);
  void fromAgent(Path& path, const std::string& bytes);

  sockaddr_in agent_{};
  int frontFD_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  uint16_t losingCode_ = 0;  // armed: the answer to the next request of it is lost
  int lost_ = 0;
  std::map<uint16_t, long> relayed_;
  std::vector<Path> paths_;
  std::thread thread_;
};

}  // namespace rawdch
