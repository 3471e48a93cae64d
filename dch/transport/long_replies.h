// The reply transport's own senders of messages longer than one datagram, so
// that the DCH server's request thread never waits while a long reply goes out.
//
// A reply to one of this process's pooled sockets (the agent's own consumers)
// goes out as a burst: each datagram as soon as the socket's receive buffer has
// room for it, so that none is dropped and none waits for the clock. A reply to
// any other reader keeps a pause of a second or more before each datagram after
// the first, which a reader of unknown buffer needs: its first datagram leaves at
// once, from the caller's thread, and one pacing thread sends every such reader
// its next datagram at the end of each second that its last one did not start in.
// No reader waits for another's pauses.
//
// Messages to one address leave in the order they were handed over: a short
// message to an address that a long one is still going to waits behind it. What
// waits is bounded, each reply counted at what it costs (its bytes and its
// bookkeeping): for the process's own readers and for all others apart, so that
// no other reader can crowd out the agent's own consumers; and for each other
// reader, which may have one long reply on its way and a little behind it (a long
// reply whose last datagram is being handed over is no longer on its way). A
// message beyond a bound is refused, with a trace line when the refusals begin.
// The caller's cost per message does not depend on what waits: it finds the
// address's queue by its hash.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

class LongReplies {
 public:
  // Sends one datagram to the address: the bytes sent, or -1 (errno tells).
  using DatagramSender = std::function<ssize_t(const char* datagram, int length, const sockaddr_in& to)>;

  // What may wait for the process's own readers, and for all other readers together.
  static constexpr size_t kMostOwnCost = 64u << 20;
  static constexpr size_t kMostOthersCost = 32u << 20;
  // What may wait for one other reader besides a long reply.
  static constexpr size_t kMostBehindALongReply = 64u << 10;

  enum class Handover {
    kNotTaken,  // one datagram to an address with nothing on its way: the caller sends it
    kTaken,     // on its way
    kRefused,   // not sent (traced)
  };

  explicit LongReplies(DatagramSender send);
  // Stops the senders; what has not gone out is dropped (and traced).
  ~LongReplies();
  LongReplies(const LongReplies&) = delete;
  LongReplies& operator=(const LongReplies&) = delete;

  // Takes a copy of the message to send it to the address when it is longer than one
  // datagram or one to the address is still on its way.
  Handover offer(const char* message, int length, const sockaddr_in& to);
  // Whether a message of the length to the address would be refused now: the refusal is
  // counted (and traced) as an offer's would be, so that the caller need not build it.
  bool refuses(int length, const sockaddr_in& to);

 private:
  struct Reply {
    std::string bytes;
    size_t sent = 0;
    size_t cost = 0;
  };
  struct Reader {
    sockaddr_in to{};
    bool own = false;
    // The first is on its way.
    std::deque<Reply> replies;
    // Of its replies and itself.
    size_t cost = 0;
    // Of its replies that are not long.
    size_t shortCost = 0;
    int longReplies = 0;
    // A thread sends one of its datagrams outside the lock: no other may touch it.
    bool sending = false;
    // That datagram is the last of a long reply, which counts as done for what may be
    // offered meanwhile: a reader that has the rest may ask again before the thread
    // has the lock back.
    bool endingALongReply = false;
    // Another reader's: the pacing round in which its last datagram left, and the rounds
    // in a row in which its socket took nothing.
    uint64_t lastRound = 0;
    int stalledRounds = 0;
    // An own reader's: when its receive buffer last took a datagram.
    std::chrono::steady_clock::time_point lastProgress;
    // Replies to it refused while its long reply is on its way; the first is traced.
    unsigned refused = 0;
  };
  using Readers = std::unordered_map<uint64_t, Reader>;

  // What a reply of the length costs in its reader's queue, and what a reader costs
  // before its replies: the bytes and what the library and allocator keep beside them.
  static size_t replyCost(int length);
  static size_t readerCost();

  static bool pooledReader(int length, const sockaddr_in& to);
  bool mustTake(int length, const sockaddr_in& to, bool pooled, bool* own) const;
  Handover add(std::unique_lock<std::mutex>& lock, const char* message, int length, const sockaddr_in& to,
               bool own);
  // A message beyond a bound: its reader's (another reader's) or its kind's.
  bool refusedByBounds(bool own, int length, const sockaddr_in& to);
  bool startSender(bool own);
  void runOwn();
  void runPaced();
  bool serveOwn(std::unique_lock<std::mutex>& lock, uint64_t key);
  void serveOther(std::unique_lock<std::mutex>& lock, uint64_t key);
  enum class Outcome {
    kSent,
    kLater,   // the socket took nothing for the moment: tried again later
    kFailed,  // the reply is given up (traced)
  };
  // Sends the reader's next datagram outside the lock and counts it: a finished or failed
  // reply leaves the queue.
  Outcome sendNext(std::unique_lock<std::mutex>& lock, Reader& reader);
  void dropFirst(Reader& reader);
  void endRefusals(Reader& reader);
  // Forgets the reader once nothing waits for it.
  void forgetIfDone(uint64_t key, Reader& reader);
  size_t& costOf(bool own) { return own ? ownCost_ : othersCost_; }

  DatagramSender send_;
  std::mutex lock_;
  std::condition_variable ownWork_;
  std::condition_variable othersWork_;
  Readers own_;
  Readers others_;
  size_t ownCost_ = 0;
  size_t othersCost_ = 0;
  // A refusal for the bound of all own, or all other, readers was traced and none taken since.
  bool ownFullSaid_ = false;
  bool othersFullSaid_ = false;
  // The pacing round in progress (or the last one).
  uint64_t round_ = 0;
  bool stopping_ = false;
  std::thread ownSender_;
  std::thread pacer_;
};
