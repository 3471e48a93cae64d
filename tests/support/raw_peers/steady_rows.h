// A data provider that sends its source's rows, one after the other's reply,
// until it is stopped, and keeps the longest wait for a reply: the measure of
// whether anything else the DCH server does holds its requests up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "raw_dch_peer.h"

namespace rawdch {

class SteadyRows {
 public:
  // The rows ("Name" and "Count") go every `every` on the provider's
  // connection, each reply waited for at most replyWaitMs.
  SteadyRows(TcpPeer& provider, uint32_t handle, std::chrono::milliseconds every, int replyWaitMs);
  ~SteadyRows() { stop(); }
  SteadyRows(const SteadyRows&) = delete;
  SteadyRows& operator=(const SteadyRows&) = delete;

  void stop();
  int answered() const { return answered_; }
  int failed() const { return failed_; }
  std::chrono::milliseconds longestWait() const { return std::chrono::milliseconds(longestWaitMs_.load()); }

 private:
  void send();

  TcpPeer& provider_;
  uint32_t handle_;
  std::chrono::milliseconds every_;
  int replyWaitMs_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> failed_{0};
  std::atomic<long long> longestWaitMs_{0};
  std::thread sender_;
};

}  // namespace rawdch
