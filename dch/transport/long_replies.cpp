// The reply transport's senders of long messages: bursts to the process's own
// pooled sockets, paced datagrams to every other reader.
#include "long_replies.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

#include "bsv1.h"
#include "dch/dch_protocol.h"
#include "queued_cost.h"
#include "serving_passes.h"
#include "trc1.h"
#include "udp_socket_pool.h"

TRC_UNIT();

namespace {

constexpr int kDatagramSize = static_cast<int>(DCH_DATAGRAM_SIZE);
constexpr unsigned kPauseBetweenDatagramsSeconds = 1;
// A receive buffer takes a datagram when it has room for a few datagrams' worth
// of its bookkeeping: the system counts more than the bytes.
constexpr int kRoomForADatagram = 3 * kDatagramSize;
// As long as a reader waits for each datagram after the first: a reader that
// takes nothing for that long has given up. The same in pacing rounds.
constexpr std::chrono::seconds kMostWaitForRoom{10};
constexpr int kMostStalledRounds = 10;
constexpr std::chrono::milliseconds kRoomLookInterval{1};

uint64_t keyOf(const sockaddr_in& address) {
  return (static_cast<uint64_t>(address.sin_addr.s_addr) << 16) | address.sin_port;
}

struct ShownAddress {
  char text[INET_ADDRSTRLEN + 8];
};

ShownAddress shown(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  ShownAddress shown{};
  std::snprintf(shown.text, sizeof shown.text, "%s:%u", host, static_cast<unsigned>(ntohs(address.sin_port)));
  return shown;
}

// A failed send that may pass: the socket's own buffer is full for the moment.
bool passing(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR; }

}  // namespace

LongReplies::LongReplies(DatagramSender send) : send_(std::move(send)) {}

LongReplies::~LongReplies() {
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> locked(lock_);
    stopping_ = true;
    for (const Readers* readers : {&own_, &others_})
      for (const auto& each : *readers) dropped += each.second.replies.size();
  }
  ownWork_.notify_all();
  othersWork_.notify_all();
  if (ownSender_.joinable()) ownSender_.join();
  if (pacer_.joinable()) pacer_.join();
  if (dropped > 0) TRC(TRC_DETAIL, "%zu replies not sent: the transport ends", dropped);
}

size_t LongReplies::replyCost(int length) {
  return queued_cost::TextInQueue<Reply>(static_cast<size_t>(length));
}

size_t LongReplies::readerCost() { return queued_cost::QueueInTable<Readers::value_type>(); }

LongReplies::Handover LongReplies::offer(const char* message, int length, const sockaddr_in& to) {
  bool own = false;
  const bool pooled = pooledReader(length, to);
  std::unique_lock<std::mutex> lock(lock_);
  if (!mustTake(length, to, pooled, &own)) return Handover::kNotTaken;
  return add(lock, message, length, to, own);
}

bool LongReplies::refuses(int length, const sockaddr_in& to) {
  bool own = false;
  const bool pooled = pooledReader(length, to);
  std::lock_guard<std::mutex> locked(lock_);
  return mustTake(length, to, pooled, &own) && refusedByBounds(own, length, to);
}

// Only a long message makes a reader; the pool is asked before the lock, as it has its own.
bool LongReplies::pooledReader(int length, const sockaddr_in& to) {
  int room = 0;
  return length > kDatagramSize && UDPSockPool::receiveRoom(to, &room);
}

// Under the lock: false for a message that the caller sends itself; else *own tells its
// reader's kind.
bool LongReplies::mustTake(int length, const sockaddr_in& to, bool pooled, bool* own) const {
  if (length <= 0) return false;
  const uint64_t key = keyOf(to);
  *own = own_.count(key) != 0 || (others_.count(key) == 0 && pooled);
  return length > kDatagramSize || own_.count(key) != 0 || others_.count(key) != 0;
}

LongReplies::Handover LongReplies::add(std::unique_lock<std::mutex>& lock, const char* message, int length,
                                       const sockaddr_in& to, bool own) {
  if (refusedByBounds(own, length, to) || !startSender(own)) return Handover::kRefused;
  Readers& readers = own ? own_ : others_;
  const uint64_t key = keyOf(to);
  auto found = readers.find(key);
  Reader* existing = found == readers.end() ? nullptr : &found->second;
  const bool isLong = length > kDatagramSize;
  const size_t cost = replyCost(length);
  const size_t added = cost + (existing == nullptr ? readerCost() : 0);
  Reader* reader = existing;
  try {
    Reply reply;
    reply.bytes.assign(message, static_cast<size_t>(length));
    reply.cost = cost;
    if (reader == nullptr) {
      reader = &readers.try_emplace(key).first->second;
      reader->to = to;
      reader->own = own;
      reader->lastRound = round_;
      reader->lastProgress = std::chrono::steady_clock::now();
    }
    reader->replies.push_back(std::move(reply));
  } catch (const std::bad_alloc&) {
    TRC(TRC_ERROR, "Error: allocating %d bytes for a reply", length);
    // A reader is never kept without a reply.
    if (reader != nullptr && reader->replies.empty()) readers.erase(key);
    return Handover::kRefused;
  }
  reader->cost += added;
  if (isLong)
    ++reader->longReplies;
  else
    reader->shortCost += cost;
  costOf(own) += added;
  (own ? ownFullSaid_ : othersFullSaid_) = false;
  if (own) {
    ownWork_.notify_one();
    return Handover::kTaken;
  }
  // Behind what is on its way already.
  if (existing != nullptr) return Handover::kTaken;
  // A new reader's first datagram leaves now; the pacing sends the rest.
  const Outcome outcome = sendNext(lock, *reader);
  forgetIfDone(key, *reader);
  othersWork_.notify_one();
  return outcome == Outcome::kFailed ? Handover::kRefused : Handover::kTaken;
}

// Under the lock.
bool LongReplies::refusedByBounds(bool own, int length, const sockaddr_in& to) {
  Readers& readers = own ? own_ : others_;
  auto found = readers.find(keyOf(to));
  Reader* reader = found == readers.end() ? nullptr : &found->second;
  const bool isLong = length > kDatagramSize;
  const size_t cost = replyCost(length) + (reader == nullptr ? readerCost() : 0);
  if (!own && reader != nullptr &&
      (isLong ? reader->longReplies > (reader->endingALongReply ? 1 : 0)
              : reader->shortCost + cost > kMostBehindALongReply)) {
    if (reader->refused++ == 0)
      TRC(TRC_ERROR,
          "Error: a reply of %d bytes to %s not sent: a long reply, or all that may wait behind one, is on its way "
          "there already",
          length, shown(to).text);
    return true;
  }
  size_t waiting = costOf(own);
  if (waiting + cost <= (own ? kMostOwnCost : kMostOthersCost)) return false;
  bool& said = own ? ownFullSaid_ : othersFullSaid_;
  if (!said)
    TRC(TRC_ERROR, "Error: a reply of %d bytes to %s not sent: replies that cost %zu bytes wait for %s already", length,
        shown(to).text, waiting, own ? "this process's own readers" : "other readers");
  said = true;
  return true;
}

// Under the lock.
bool LongReplies::startSender(bool own) {
  std::thread& sender = own ? ownSender_ : pacer_;
  if (sender.joinable()) return true;
  try {
    sender = std::thread(own ? &LongReplies::runOwn : &LongReplies::runPaced, this);
  } catch (const std::system_error& error) {
    TRC(TRC_ERROR, "Error: no thread to send long replies: %s", error.what());
    return false;
  }
  return true;
}

void LongReplies::runOwn() {
  std::unique_lock<std::mutex> lock(lock_);
  ServeInPasses(lock, ownWork_, stopping_, own_, kRoomLookInterval, [&](uint64_t key) { return serveOwn(lock, key); });
}

// Under the lock: the reader's next datagram when its receive buffer has room for it.
// Whether anything changed.
bool LongReplies::serveOwn(std::unique_lock<std::mutex>& lock, uint64_t key) {
  auto found = own_.find(key);
  if (found == own_.end() || found->second.sending) return false;
  Reader& reader = found->second;
  const sockaddr_in to = reader.to;
  int room = 0;
  reader.sending = true;
  lock.unlock();
  bool known = UDPSockPool::receiveRoom(to, &room);
  lock.lock();
  reader.sending = false;
  if (!known) {
    TRC(TRC_DETAIL, "The receiver of %zu replies has gone: %s", reader.replies.size(), shown(to).text);
    while (!reader.replies.empty()) dropFirst(reader);
  } else if (room < kRoomForADatagram) {
    if (std::chrono::steady_clock::now() - reader.lastProgress <= kMostWaitForRoom) return false;
    const Reply& first = reader.replies.front();
    TRC(TRC_ERROR, "Error: the receiver of a reply took nothing for %lld s: %zu of %zu bytes not sent",
        static_cast<long long>(kMostWaitForRoom.count()), first.bytes.size() - first.sent, first.bytes.size());
    dropFirst(reader);
    reader.lastProgress = std::chrono::steady_clock::now();
  } else if (sendNext(lock, reader) == Outcome::kLater) {
    return false;
  }
  forgetIfDone(key, reader);
  return true;
}

void LongReplies::runPaced() {
  std::unique_lock<std::mutex> lock(lock_);
  std::vector<uint64_t> due;
  for (;;) {
    othersWork_.wait(lock, [this] { return stopping_ || !others_.empty(); });
    if (stopping_) return;
    // A datagram that leaves from now on is in this round, and its reader waits for the next.
    ++round_;
    if (BSV1_SleepUntil(lock, othersWork_, kPauseBetweenDatagramsSeconds, [this] { return stopping_; })) return;
    due.clear();
    for (const auto& each : others_)
      if (each.second.lastRound < round_) due.push_back(each.first);
    for (uint64_t key : due) {
      if (stopping_) return;
      serveOther(lock, key);
    }
  }
}

// Under the lock: the next datagram of the message on its way, and then every following
// message up to the first datagram of the next long one, which pauses again.
void LongReplies::serveOther(std::unique_lock<std::mutex>& lock, uint64_t key) {
  auto found = others_.find(key);
  if (found == others_.end() || found->second.sending) return;
  Reader& reader = found->second;
  bool paused = true;
  while (!stopping_ && !reader.replies.empty() && (paused || reader.replies.front().sent == 0)) {
    paused = false;
    if (sendNext(lock, reader) == Outcome::kLater) break;
  }
  forgetIfDone(key, reader);
}

// Under the lock, which is given up while the datagram goes.
LongReplies::Outcome LongReplies::sendNext(std::unique_lock<std::mutex>& lock, Reader& reader) {
  const Reply& next = reader.replies.front();
  const char* bytes = next.bytes.data() + next.sent;
  const int length = static_cast<int>(std::min<size_t>(next.bytes.size() - next.sent, DCH_DATAGRAM_SIZE));
  const sockaddr_in to = reader.to;
  // The pause after this datagram lasts to the end of the next round that begins after it.
  const uint64_t round = round_;
  reader.sending = true;
  // Decided before the lock is given up: once sent, the reply is done for its reader.
  // Should the send fail or have to wait, a long reply taken meanwhile waits behind it.
  reader.endingALongReply =
      next.bytes.size() > DCH_DATAGRAM_SIZE && next.sent + static_cast<size_t>(length) >= next.bytes.size();
  lock.unlock();
  errno = 0;
  const ssize_t sent = send_(bytes, length, to);
  const int error = errno;
  lock.lock();
  reader.sending = false;
  reader.endingALongReply = false;
  Reply& first = reader.replies.front();
  if (sent > 0) {
    first.sent += static_cast<size_t>(sent);
    reader.lastRound = round;
    reader.stalledRounds = 0;
    reader.lastProgress = std::chrono::steady_clock::now();
    if (first.sent >= first.bytes.size()) dropFirst(reader);
    return Outcome::kSent;
  }
  const bool mayPass = reader.own ? std::chrono::steady_clock::now() - reader.lastProgress <= kMostWaitForRoom
                                  : ++reader.stalledRounds < kMostStalledRounds;
  if (passing(error) && mayPass) return Outcome::kLater;
  TRC(TRC_ERROR, "Error: SENDTO of a long reply to %s - Sent %zu bytes out of %zu: errno=%d", shown(to).text,
      first.sent, first.bytes.size(), error);
  dropFirst(reader);
  reader.stalledRounds = 0;
  return Outcome::kFailed;
}

// Under the lock.
void LongReplies::dropFirst(Reader& reader) {
  const Reply& first = reader.replies.front();
  reader.cost -= first.cost;
  costOf(reader.own) -= first.cost;
  const bool wasLong = first.bytes.size() > DCH_DATAGRAM_SIZE;
  if (wasLong)
    --reader.longReplies;
  else
    reader.shortCost -= first.cost;
  reader.replies.pop_front();
  if (wasLong) endRefusals(reader);
}

// Under the lock: the refusals of a long reply's time are over.
void LongReplies::endRefusals(Reader& reader) {
  if (reader.refused > 1)
    TRC(TRC_ERROR, "Error: %u replies to %s were not sent while a long reply went there", reader.refused,
        shown(reader.to).text);
  reader.refused = 0;
}

// Under the lock.
void LongReplies::forgetIfDone(uint64_t key, Reader& reader) {
  if (!reader.replies.empty() || reader.sending) return;
  endRefusals(reader);
  costOf(reader.own) -= reader.cost;
  (reader.own ? own_ : others_).erase(key);
}
