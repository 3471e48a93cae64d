// What the reply transport could not write at once on one of the DCH server's TCP
// connections: held, and sent by a thread of its own as the connection takes it, so that
// the server's request thread never waits for a peer that reads slowly or not at all.
//
// A connection keeps its replies in order: once some are held, every later one waits
// behind them. What one connection may hold is bounded, and so is what all hold, each
// reply counted at what it costs (its bytes and its bookkeeping). A
// connection that would hold more, or that takes nothing for the wait given (the DCH
// time-out), is ended: the server's receive loop then finds it closed and ends its data
// provider's sources as for any connection lost. The request thread finds a connection's
// replies by its descriptor and generation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "dch/dch_protocol.h"

class ConnectionReplies {
 public:
  // One reply of the longest, and some behind it; counted at cost.
  static constexpr size_t kMostHeldByOne = DCH_MAX_REPLY_SIZE + (64u << 10);
  static constexpr size_t kMostHeldInAll = 32u << 20;

  // owner: the transport, as its traces name it.
  ConnectionReplies(const void* owner, int waitSeconds);
  // Stops the sender; what is held is dropped (and traced).
  ~ConnectionReplies();
  ConnectionReplies(const ConnectionReplies&) = delete;
  ConnectionReplies& operator=(const ConnectionReplies&) = delete;

  // Sends the message on the connection while it is open with that generation (0: any),
  // what it does not take at once later. The length, or -1 (traced) when the connection is
  // not open, failed, or was ended for what it would hold.
  int send(const char* message, int length, unsigned int sockFD, unsigned int generation);

 private:
  struct Held {
    // The first may have been sent in part.
    std::deque<std::string> replies;
    size_t sentOfFirst = 0;
    // Not sent yet.
    size_t bytes = 0;
    // Of its replies and its own entry.
    size_t cost = 0;
    std::chrono::steady_clock::time_point lastProgress;
    // Ended while the sender had it: it takes nothing more and goes once the sender is back.
    bool ending = false;
  };

  using Connections = std::unordered_map<uint64_t, Held>;

  // What a reply of the length costs while it is held.
  static size_t replyCost(size_t length);
  // What the connection takes now of the bytes, with nothing held for it: false (traced)
  // when it is not open or failed; *sent what it took.
  bool sendNow(const char* bytes, size_t length, unsigned int sockFD, unsigned int generation, size_t* sent) const;
  // Under the lock: false when the connection was ended instead.
  bool hold(const char* bytes, size_t length, uint64_t key);
  void run();
  // Under the lock: sends what the connection takes of what it holds, and forgets it once
  // it holds nothing. Whether anything changed.
  bool serve(std::unique_lock<std::mutex>& lock, uint64_t key);
  // Under the lock: ends the connection (traced with the bytes it did not take) and
  // forgets what it holds.
  void end(uint64_t key, size_t bytes, const char* why);
  void forget(uint64_t key);

  const void* const owner_;
  const std::chrono::seconds wait_;
  std::mutex lock_;
  std::condition_variable work_;
  // By descriptor and generation.
  Connections held_;
  size_t heldCost_ = 0;
  // The connection the sender works on outside the lock (0: none); no one else forgets it.
  uint64_t sending_ = 0;
  bool stopping_ = false;
  std::thread sender_;
};
