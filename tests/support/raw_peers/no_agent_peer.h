// A loopback TCP port held by a program that is no agent: it takes every connection and
// answers it at once with the length word of a message no agent sends (3 bytes, under the
// smallest), then holds the connection, unread, until it goes. It counts the connections
// it took, so that a test sees how often a data provider tries it.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "silent_listener.h"

namespace rawdch {

class NoAgentPeer : public SilentListener {
 public:
  explicit NoAgentPeer(unsigned short port);
  ~NoAgentPeer();
  NoAgentPeer(const NoAgentPeer&) = delete;
  NoAgentPeer& operator=(const NoAgentPeer&) = delete;

  // The connections taken so far.
  long connections() const { return taken_; }

 private:
  void serve();

  std::atomic<bool> stopping_{false};
  std::atomic<long> taken_{0};
  std::vector<int> held_;  // the serving thread's own
  std::thread thread_;
};

}  // namespace rawdch
