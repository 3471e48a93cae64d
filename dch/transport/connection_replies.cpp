// The reply transport's sender of what a TCP connection did not take at once.
#include "connection_replies.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "queued_cost.h"
#include "server_endpoints.h"
#include "serving_passes.h"
#include "trc1.h"

// Sends what a connection takes at once from the caller's thread and leaves the rest to a sender
// thread, started when something must first be held. send tries the socket outside the lock, and
// hold queues the remainder or ends the connection when a limit would be passed. run then calls
// serve, which makes one send outside the lock and settles the counts under it. Both threads share
// held_, heldCost_ and sending_ under lock_; sending_ keeps end from erasing an entry the sender
// is still using.
TRC_UNIT();

namespace {

// How often a connection that took nothing is tried again.
constexpr std::chrono::milliseconds kLookInterval{10};

// A send that may go later: the connection's buffers are full for the moment.
bool passing(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A connection by its descriptor and generation: a descriptor that a new connection took
// over is another's.
uint64_t keyOf(unsigned int sockFD, unsigned int generation) {
  // Descriptor 5 with generation 3 gives 0x0000000500000003; the cast comes first because shifting
  // a 32-bit value by 32 is undefined.
  return (static_cast<uint64_t>(sockFD) << 32) | generation;
}
unsigned int descriptorOf(uint64_t key) { return static_cast<unsigned int>(key >> 32); }
unsigned int generationOf(uint64_t key) { return static_cast<unsigned int>(key); }

}  // namespace

ConnectionReplies::ConnectionReplies(const void* owner, int waitSeconds) : owner_(owner), wait_(waitSeconds) {}

ConnectionReplies::~ConnectionReplies() {
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> locked(lock_);
    stopping_ = true;
    for (const auto& each : held_) dropped += each.second.bytes;
  }
  work_.notify_all();
  // Joined with the lock released, since the sender must take it again before it can finish.
  if (sender_.joinable()) sender_.join();
  if (dropped > 0) TRC(TRC_DETAIL, "%zu bytes of replies on connections not sent: the transport ends", dropped);
}

int ConnectionReplies::send(const char* message, int length, unsigned int sockFD, unsigned int generation) {
  if (length <= 0) return length;
  const uint64_t key = keyOf(sockFD, generation);
  std::unique_lock<std::mutex> lock(lock_);
  auto found = held_.find(key);
  // Sending directly here would put this message ahead of the replies already waiting.
  if (found != held_.end())
    return !found->second.ending && hold(message, static_cast<size_t>(length), key) ? length : -1;
  // Only this caller makes a connection hold anything: none can begin while it sends.
  lock.unlock();
  size_t sent = 0;
  if (!sendNow(message, static_cast<size_t>(length), sockFD, generation, &sent)) return -1;
  lock.lock();
  if (sent == static_cast<size_t>(length)) return length;
  // Of 1000 bytes with 400 taken, the last 600 are held and the caller still gets 1000: held
  // counts as sent.
  return hold(message + sent, static_cast<size_t>(length) - sent, key) ? length : -1;
}

bool ConnectionReplies::sendNow(const char* bytes, size_t length, unsigned int sockFD, unsigned int generation,
                                size_t* sent) const {
  *sent = 0;
  while (*sent < length) {
    ssize_t result = 0;
    if (!ServerEndpoints::send(sockFD, generation, bytes + *sent, length - *sent, &result)) {
      TRC(TRC_ERROR, "Error: [@%p] connection %u (generation %u) is no longer open: %zu bytes not sent", owner_,
          sockFD, generation, length - *sent);
      return false;
    }
    if (result > 0) {
      *sent += static_cast<size_t>(result);
      continue;
    }
    // True with *sent short of the length tells the caller to hold the rest. errno is looked at
    // only for a negative result, as a result of 0 does not set it.
    if (result < 0 && passing(errno)) return true;
    TRC(TRC_ERROR, "Error: [@%p] SEND - Sent %d bytes out of %d: errno=%d", owner_, static_cast<int>(*sent),
        static_cast<int>(length), errno);
    return false;
  }
  return true;
}

size_t ConnectionReplies::replyCost(size_t length) { return queued_cost::TextInQueue<std::string>(length); }

// Under the lock.
bool ConnectionReplies::hold(const char* bytes, size_t length, uint64_t key) {
  auto found = held_.find(key);
  const bool first = found == held_.end();
  const size_t bytesBefore = first ? 0 : found->second.bytes;
  // The connection's own entry is counted with its first reply.
  const size_t added = replyCost(length) + (first ? queued_cost::QueueInTable<Connections::value_type>() : 0);
  // Checked before anything is stored. A sum exactly at a limit is still held; the limit for all
  // connections is 33554432 bytes of cost.
  if ((first ? 0 : found->second.cost) + added > kMostHeldByOne || heldCost_ + added > kMostHeldInAll) {
    end(key, bytesBefore + length, "it would hold more replies than a connection may");
    return false;
  }
  try {
    if (!sender_.joinable()) sender_ = std::thread(&ConnectionReplies::run, this);
    Held& held = held_[key];
    if (held.replies.empty()) {
      TRC(TRC_DETAIL, "Connection %u (generation %u) did not take %zu bytes of a reply at once: they are held",
          descriptorOf(key), generationOf(key), length);
      // The queue is empty only in a new entry, whose time is still the clock's epoch; without
      // this the first refused try could look like a time-out.
      held.lastProgress = std::chrono::steady_clock::now();
    }
    held.replies.emplace_back(bytes, length);
    // The counts change only after emplace_back has succeeded, so an exception leaves them
    // matching what is queued, and end removes an entry made just before.
    held.bytes += length;
    held.cost += added;
    heldCost_ += added;
  } catch (const std::exception& error) {
    TRC(TRC_ERROR, "Error: no room or thread to hold %zu bytes of a reply: %s", length, error.what());
    // Part of the message may have gone: the connection can carry no other after it.
    end(key, bytesBefore + length, "its reply could not be held");
    return false;
  }
  work_.notify_one();
  return true;
}

void ConnectionReplies::run() {
  std::unique_lock<std::mutex> lock(lock_);
  ServeInPasses(lock, work_, stopping_, held_, kLookInterval, [&](uint64_t key) { return serve(lock, key); });
}

// Under the lock, which is given up while the bytes go.
bool ConnectionReplies::serve(std::unique_lock<std::mutex>& lock, uint64_t key) {
  auto found = held_.find(key);
  if (found == held_.end()) return false;
  Held& held = found->second;
  const std::string& first = held.replies.front();
  const char* bytes = first.data() + held.sentOfFirst;
  const size_t length = first.size() - held.sentOfFirst;
  sending_ = key;
  // The references and the byte pointer stay good while unlocked: appending to the deque or adding
  // map entries does not move existing elements, and end only marks this entry while sending_
  // names it.
  lock.unlock();
  ssize_t sent = 0;
  const bool open = ServerEndpoints::send(descriptorOf(key), generationOf(key), bytes, length, &sent);
  // Saved at once, because taking the lock may overwrite errno.
  const int error = errno;
  lock.lock();
  // Cleared before the outcome is handled, so that a call of end below erases the entry instead of
  // only marking it.
  sending_ = 0;
  if (held.ending || !open) {
    if (!open)
      TRC(TRC_DETAIL, "Connection %u (generation %u) has gone: %zu bytes of replies not sent", descriptorOf(key),
          generationOf(key), held.bytes);
    forget(key);
    return true;
  }
  if (sent > 0) {
    // If 400 bytes of a 1000-byte reply go, the next try starts at byte 400 with 600 left. The
    // cost stays whole until the reply is popped, as its string still takes the room.
    held.sentOfFirst += static_cast<size_t>(sent);
    held.bytes -= static_cast<size_t>(sent);
    held.lastProgress = std::chrono::steady_clock::now();
    if (held.sentOfFirst == first.size()) {
      // Worked out before pop_front, which destroys the string that first refers to.
      const size_t cost = replyCost(first.size());
      held.cost -= cost;
      heldCost_ -= cost;
      held.replies.pop_front();
      held.sentOfFirst = 0;
    }
    if (held.replies.empty()) forget(key);
    return true;
  }
  if (sent < 0 && passing(error)) {
    // The time runs from the last bytes taken, not from when the reply was queued, so a slow peer
    // that keeps taking some is not ended.
    if (std::chrono::steady_clock::now() - held.lastProgress <= wait_) return false;
    end(key, held.bytes, "its peer took nothing for the DCH time-out");
    return true;
  }
  TRC(TRC_ERROR, "Error: [@%p] SEND - Sent %d bytes out of %d: errno=%d", owner_, 0, static_cast<int>(length), error);
  end(key, held.bytes, "the connection failed");
  return true;
}

// Under the lock.
void ConnectionReplies::end(uint64_t key, size_t bytes, const char* why) {
  TRC(TRC_ERROR, "Error: [@%p] connection %u (generation %u) ended, %zu bytes of replies not sent: %s", owner_,
      descriptorOf(key), generationOf(key), bytes, why);
  ServerEndpoints::end(descriptorOf(key), generationOf(key));
  auto found = held_.find(key);
  if (found == held_.end()) return;
  if (sending_ == key)
    found->second.ending = true;
  else
    forget(key);
}

// Under the lock.
void ConnectionReplies::forget(uint64_t key) {
  auto found = held_.find(key);
  if (found == held_.end()) return;
  // Gives back whatever cost is left: the entry's own share after the last reply, or that of the
  // unsent replies too.
  heldCost_ -= found->second.cost;
  held_.erase(found);
}
