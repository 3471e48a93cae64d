// A stand-in for an agent's DCH on a loopback UDP port, with nothing on TCP there: it
// answers a data provider's requests in the order they come, each by a datagram from
// its port, as a slow agent would. A registration is answered 0, or 1 (already
// registered) for an application it was sent before; an online 0 with a handle; any
// other request 0. But the first registration of one application is answered late:
// with the status given, once the next request has come and half a second before that
// one's answer; without one, never.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rawdch {

class UdpStandInAgent {
 public:
  struct Request {
    uint16_t code = 0;
    std::string applName;  // of a registration or an online, in ASCII
  };

  UdpStandInAgent(unsigned short port, const std::string& lateApplication, std::optional<int32_t> lateStatus);
  ~UdpStandInAgent();
  UdpStandInAgent(const UdpStandInAgent&) = delete;
  UdpStandInAgent& operator=(const UdpStandInAgent&) = delete;

  // False when the port could not be bound.
  bool bound() const { return sockFD_ >= 0; }
  // What came so far, in order.
  std::vector<Request> requests() const;
  // How many requests of the code for the application came.
  long count(uint16_t code, const std::string& applName) const;

 private:
  void serve();

  const std::string lateApplication_;
  const std::optional<int32_t> lateStatus_;
  int sockFD_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace rawdch
