#include "arrival_stamps.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "arrival_clock.h"

namespace {

// Switching stamping on is a moment's work for the system; a host that takes longer is so
// busy that no stamp could be trusted much anyway.
constexpr auto kLongestWait = std::chrono::seconds(2);
constexpr auto kPause = std::chrono::milliseconds(1);
constexpr int kProbeReceiveMs = 100;

// Room for a datagram's stamp among the control data of its receive (msg_control).
constexpr size_t kArrivalStampRoom = CMSG_SPACE(sizeof(timespec));

std::optional<int64_t> arrivalStampOf(msghdr& message) {
  for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr; item = CMSG_NXTHDR(&message, item)) {
    if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_TIMESTAMPNS ||
        item->cmsg_len < CMSG_LEN(sizeof(timespec)))
      continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(item), sizeof stamp);
    return NanosecondsOf(stamp);
  }
  return std::nullopt;
}

// A stamping socket on loopback that sends itself datagrams. A datagram stamped as it
// arrives carries a stamp no later than its send's return (the system delivers on loopback
// within the send); one stamped as it is read carries a later one.
class StampProbe {
 public:
  StampProbe() : sockFD_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (sockFD_ < 0) return;
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    int on = 1;
    timeval receiveWait{0, kProbeReceiveMs * 1000};
    usable_ = bind(sockFD_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0 &&
              getsockname(sockFD_, reinterpret_cast<sockaddr*>(&address_), &length) == 0 &&
              setsockopt(sockFD_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
              setsockopt(sockFD_, SOL_SOCKET, SO_RCVTIMEO, &receiveWait, sizeof receiveWait) == 0;
  }
  ~StampProbe() {
    if (sockFD_ >= 0) close(sockFD_);
  }
  StampProbe(const StampProbe&) = delete;
  StampProbe& operator=(const StampProbe&) = delete;

  bool usable() const { return usable_; }

  // Whether a datagram sent now was stamped as it arrived; false too when it was lost or
  // another sender's came first.
  bool stampedOnArrival() {
    const char probe = 'p';
    if (sendto(sockFD_, &probe, sizeof probe, 0, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) < 0)
      return false;
    int64_t sentBy = NanosecondsNow(CLOCK_REALTIME);
    char data = 0;
    sockaddr_in sender{};
    std::optional<int64_t> stamp;
    if (ReceiveStamped(sockFD_, &data, sizeof data, 0, &sender, &stamp) < 0) return false;
    if (sender.sin_addr.s_addr != address_.sin_addr.s_addr || sender.sin_port != address_.sin_port) return false;
    return stamp && *stamp <= sentBy;
  }

 private:
  int sockFD_;
  sockaddr_in address_{};
  bool usable_ = false;
};

}  // namespace

ssize_t ReceiveStamped(int sockFD, void* data, size_t size, int flags, sockaddr_in* sender,
                       std::optional<int64_t>* realTimeStamp) {
  iovec piece{data, size};
  alignas(cmsghdr) char control[kArrivalStampRoom];
  msghdr message{};
  message.msg_name = sender;
  message.msg_namelen = sizeof *sender;
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t bytes = recvmsg(sockFD, &message, flags);
  *realTimeStamp = bytes < 0 ? std::nullopt : arrivalStampOf(message);
  return bytes;
}

ArrivalStamps StampArrivals(int sockFD) {
  int on = 1;
  if (setsockopt(sockFD, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) return ArrivalStamps::kNotAskedFor;
  StampProbe probe;
  if (!probe.usable()) return ArrivalStamps::kNotYet;
  const auto giveUpAt = std::chrono::steady_clock::now() + kLongestWait;
  while (!probe.stampedOnArrival()) {
    if (std::chrono::steady_clock::now() >= giveUpAt) return ArrivalStamps::kNotYet;
    // The system's task that switches stamping on may wait for this very processor.
    timespec pause{0, std::chrono::nanoseconds(kPause).count()};
    nanosleep(&pause, nullptr);
  }
  return ArrivalStamps::kOnArrival;
}
