// The reply transport's senders of long messages: bursts to the process's own
// pooled sockets, paced datagrams to every other peer.
#include "long_replies.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "bsv1.h"
#include "dch/dch_protocol.h"
#include "trc1.h"
#include "udp_socket_pool.h"

TRC_UNIT();

namespace {

constexpr unsigned kPauseBetweenDatagramsSeconds = 1;
// A receive buffer takes a datagram when it has room for a few datagrams' worth
// of its bookkeeping: the system counts more than the bytes.
constexpr int kRoomForADatagram = 3 * static_cast<int>(DCH_DATAGRAM_SIZE);
// As long as a reader waits for each datagram after the first: a reader that
// takes nothing for that long has given up.
constexpr std::chrono::seconds kMostWaitForRoom{10};
constexpr std::chrono::milliseconds kRoomLookInterval{1};

bool sameAddress(const sockaddr_in& one, const sockaddr_in& other) {
  return one.sin_addr.s_addr == other.sin_addr.s_addr && one.sin_port == other.sin_port;
}

bool listed(const std::vector<sockaddr_in>& addresses, const sockaddr_in& address) {
  return std::any_of(addresses.begin(), addresses.end(),
                     [&address](const sockaddr_in& each) { return sameAddress(each, address); });
}

template <typename Queue>
bool queuedFor(const Queue& queue, const sockaddr_in& address) {
  return std::any_of(queue.begin(), queue.end(),
                     [&address](const auto& each) { return sameAddress(each.to, address); });
}

}  // namespace

LongReplies::LongReplies(DatagramSender send) : send_(std::move(send)) {}

LongReplies::~LongReplies() {
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> locked(lock_);
    stopping_ = true;
    dropped = bursts_.size() + paced_.size();
  }
  woken_.notify_all();
  if (burstSender_.joinable()) burstSender_.join();
  for (std::thread& sender : pacedSenders_) sender.join();
  if (dropped > 0) TRC(TRC_DETAIL, "%zu long replies not sent: the transport ends", dropped);
}

bool LongReplies::mustTake(int length, const sockaddr_in& to) {
  if (length > static_cast<int>(DCH_DATAGRAM_SIZE)) return true;
  std::lock_guard<std::mutex> locked(lock_);
  return listed(inBurst_, to) || listed(inPaced_, to) || queuedFor(bursts_, to) || queuedFor(paced_, to);
}

bool LongReplies::take(const char* message, int length, const sockaddr_in& to) {
  if (length <= 0) return true;
  int room = 0;
  bool burst = UDPSockPool::receiveRoom(to, &room);
  std::lock_guard<std::mutex> locked(lock_);
  if (queuedBytes_ + static_cast<size_t>(length) > kMostQueuedBytes) {
    TRC(TRC_ERROR,
        "Error: a reply of %d bytes not sent: %zu bytes wait to be sent "
        "already",
        length, queuedBytes_);
    return false;
  }
  // A message follows one to the same address that is still on its way,
  // whatever its kind.
  if (listed(inBurst_, to) || queuedFor(bursts_, to)) burst = true;
  if (listed(inPaced_, to) || queuedFor(paced_, to)) burst = false;
  try {
    if (burst && !burstSender_.joinable()) burstSender_ = std::thread(&LongReplies::runBursts, this);
    if (!burst && !startPacedSender()) return false;
    Reply reply;
    reply.bytes.assign(message, static_cast<size_t>(length));
    reply.to = to;
    (burst ? bursts_ : paced_).push_back(std::move(reply));
  } catch (const std::system_error& error) {
    TRC(TRC_ERROR, "Error: no thread to send a reply of %d bytes: %s", length, error.what());
    return false;
  } catch (const std::bad_alloc&) {
    TRC(TRC_ERROR, "Error: allocating %d bytes for a reply", length);
    return false;
  }
  queuedBytes_ += static_cast<size_t>(length);
  woken_.notify_all();
  return true;
}

// Under the lock. An idle paced sender takes the reply; else a new one, up to
// the most.
bool LongReplies::startPacedSender() {
  if (idlePacedSenders_ > 0 || static_cast<int>(pacedSenders_.size()) >= kMostPacedSenders) return true;
  pacedSenders_.emplace_back(&LongReplies::runPaced, this);
  ++idlePacedSenders_;
  return true;
}

void LongReplies::runBursts() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    woken_.wait(lock, [this] { return stopping_ || !bursts_.empty(); });
    if (stopping_) return;
    Reply reply = std::move(bursts_.front());
    bursts_.pop_front();
    inBurst_.push_back(reply.to);
    lock.unlock();
    sendBurst(reply);
    lock.lock();
    finished(reply, &inBurst_);
  }
}

void LongReplies::runPaced() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    Reply reply;
    woken_.wait(lock, [this, &reply] { return stopping_ || takePaced(&reply); });
    if (stopping_) return;
    --idlePacedSenders_;
    lock.unlock();
    sendPaced(reply);
    lock.lock();
    finished(reply, &inPaced_);
    ++idlePacedSenders_;
  }
}

// Under the lock.
bool LongReplies::takePaced(Reply* reply) {
  for (auto waiting = paced_.begin(); waiting != paced_.end(); ++waiting) {
    if (listed(inPaced_, waiting->to)) continue;
    *reply = std::move(*waiting);
    paced_.erase(waiting);
    inPaced_.push_back(reply->to);
    return true;
  }
  return false;
}

// Under the lock.
void LongReplies::finished(const Reply& reply, std::vector<sockaddr_in>* busy) {
  queuedBytes_ -= reply.bytes.size();
  auto at = std::find_if(busy->begin(), busy->end(),
                         [&reply](const sockaddr_in& each) { return sameAddress(each, reply.to); });
  if (at != busy->end()) busy->erase(at);
  // A message to the same address may wait for this one.
  woken_.notify_all();
}

// Each datagram as soon as the receiver's buffer has room for it.
void LongReplies::sendBurst(Reply& reply) {
  auto lastProgress = std::chrono::steady_clock::now();
  while (reply.sent < reply.bytes.size()) {
    int room = 0;
    if (!UDPSockPool::receiveRoom(reply.to, &room)) {
      TRC(TRC_DETAIL, "The receiver of a reply has gone: %zu of %zu bytes not sent", reply.bytes.size() - reply.sent,
          reply.bytes.size());
      return;
    }
    if (room >= kRoomForADatagram) {
      if (!sendNext(reply)) return;
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - lastProgress > kMostWaitForRoom) {
      TRC(TRC_ERROR,
          "Error: the receiver of a reply took nothing for %lld s: %zu of %zu "
          "bytes not sent",
          static_cast<long long>(kMostWaitForRoom.count()), reply.bytes.size() - reply.sent, reply.bytes.size());
      return;
    }
    std::unique_lock<std::mutex> lock(lock_);
    if (woken_.wait_for(lock, kRoomLookInterval, [this] { return stopping_; })) return;
  }
}

// A pause before each datagram after the first, on the basic services' clock.
void LongReplies::sendPaced(Reply& reply) {
  while (reply.sent < reply.bytes.size()) {
    if (reply.sent > 0) {
      std::unique_lock<std::mutex> lock(lock_);
      if (BSV1_SleepUntil(lock, woken_, kPauseBetweenDatagramsSeconds, [this] { return stopping_; })) return;
    }
    if (!sendNext(reply)) return;
  }
}

// The next datagram of the reply; false (traced) when it could not be sent. A
// socket whose send buffer is full for the moment is waited for, as a receiver
// without room is.
bool LongReplies::sendNext(Reply& reply) {
  int length = static_cast<int>(std::min<size_t>(reply.bytes.size() - reply.sent, DCH_DATAGRAM_SIZE));
  auto deadline = std::chrono::steady_clock::now() + kMostWaitForRoom;
  ssize_t bytes;
  while ((bytes = send_(reply.bytes.data() + reply.sent, length, reply.to)) < 0 &&
         (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR) &&
         std::chrono::steady_clock::now() < deadline) {
    std::unique_lock<std::mutex> lock(lock_);
    if (woken_.wait_for(lock, kRoomLookInterval, [this] { return stopping_; })) return false;
  }
  if (bytes <= 0) {
    TRC(TRC_ERROR, "Error: SENDTO of a long reply - Sent %zu bytes out of %zu: errno=%d", reply.sent,
        reply.bytes.size(), errno);
    return false;
  }
  reply.sent += static_cast<size_t>(bytes);
  return true;
}
