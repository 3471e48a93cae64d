// Waiting for one socket until a deadline.
#include "socket_wait.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include "dch/ipc_sock.h"

SocketDeadline::SocketDeadline(int seconds)
    : limited_(seconds > 0), at_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0)) {}

int SocketDeadline::remainingMs() const {
  if (!limited_) return -1;
  // The cast cuts fractions of a millisecond, so 0.4 ms left already counts as passed.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left < INT_MAX ? static_cast<int>(left) : INT_MAX;
}

int SocketWait(int sockFD, bool forWriting, const SocketDeadline& deadline) {
  pollfd watched{sockFD, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    // The time left is worked out anew each turn, so a signal's EINTR does not restart the full
    // wait.
    int rc = poll(&watched, 1, deadline.remainingMs());
    // Also reached on POLLERR or POLLHUP alone; the caller's next read or write then reports it.
    if (rc > 0) return 1;
    if (rc == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool SetReceiveTimeout(int sockFD, int ms, int* current) {
  if (ms == *current) return true;
  int nonBlocking = 0;
  // SO_RCVTIMEO has no effect on a non-blocking socket.
  if (*current == IPCSOCK_RECEIVE_TIMEOUT_NOT_SET && ioctl(sockFD, FIONBIO, &nonBlocking) != 0) return false;
  timeval limit{};
  // An all-zero timeval means no limit, so -1 leaves it as it is.
  if (ms > 0) {
    limit.tv_sec = ms / 1000;
    // 2500 ms becomes 2 s and 500000 us.
    limit.tv_usec = (ms % 1000) * 1000;
  }
  if (setsockopt(sockFD, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
  *current = ms;
  return true;
}
