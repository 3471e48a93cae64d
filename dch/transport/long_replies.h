// The reply transport's own senders of messages longer than one datagram, so
// that the DCH server's request thread never waits while a long reply goes out.
//
// A reply to one of this process's pooled sockets (the agent's own consumers)
// goes out as a burst: each datagram as soon as the socket's receive buffer has
// room for it, so that none is dropped and none waits for the clock. A reply to
// any other peer keeps the one-second pause before each datagram after the
// first, which a reader of unknown buffer needs, on a sender thread of its own
// (at most kMostPacedSenders at once; more wait their turn).
//
// Messages to one address leave in the order they were handed over: a short
// message to an address that a long one is still going to waits behind it.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LongReplies {
 public:
  // Sends one datagram to the address: the bytes sent, or -1 (errno tells).
  using DatagramSender = std::function<ssize_t(const char* datagram, int length, const sockaddr_in& to)>;

  static constexpr int kMostPacedSenders = 4;
  // What may wait to be sent in all; beyond it a message is refused.
  static constexpr size_t kMostQueuedBytes = 64u << 20;

  explicit LongReplies(DatagramSender send);
  // Stops the senders; what has not gone out is dropped (and traced).
  ~LongReplies();
  LongReplies(const LongReplies&) = delete;
  LongReplies& operator=(const LongReplies&) = delete;

  // Whether a message must go through here: it is longer than one datagram, or
  // one to the address is still on its way.
  bool mustTake(int length, const sockaddr_in& to);
  // Takes a copy of the message to send it to the address. False (traced) when
  // it cannot be kept or no sender thread can be had.
  bool take(const char* message, int length, const sockaddr_in& to);

 private:
  struct Reply {
    std::string bytes;
    sockaddr_in to;
    size_t sent = 0;
  };
  using Queue = std::deque<Reply>;

  void runBursts();
  void runPaced();
  // Under the lock: a paced reply that no other paced sender is sending to the
  // same address.
  bool takePaced(Reply* reply);
  void sendBurst(Reply& reply);
  void sendPaced(Reply& reply);
  bool sendNext(Reply& reply);
  void finished(const Reply& reply, std::vector<sockaddr_in>* busy);
  bool startPacedSender();

  DatagramSender send_;
  std::mutex lock_;
  std::condition_variable woken_;
  Queue bursts_;
  Queue paced_;
  // The addresses a message is being sent to right now.
  std::vector<sockaddr_in> inBurst_;
  std::vector<sockaddr_in> inPaced_;
  size_t queuedBytes_ = 0;
  int idlePacedSenders_ = 0;
  bool stopping_ = false;
  std::thread burstSender_;
  std::vector<std::thread> pacedSenders_;
};
