/*
 * Accepts connections for a listening socket and, when descriptors or memory run out, sets a rest
 * period whose remainder restLeftMs reports to the caller. Outcomes that merely mean no connection
 * was taken are returned without a trace line.
 */
#include "zev0/listener_rest.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "trc1.h"

TRC_UNIT();

namespace zev0 {

namespace {

// Nothing waits after all, a signal came, or the peer went before it was taken.
bool nothingTaken(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED;
}

}  // namespace

bool NoDescriptorLeft(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int ListenerRest::accept(int listenSocket, sockaddr_in* peer) {
  sockaddr_in ignored{};
  sockaddr_in* into = peer != nullptr ? peer : &ignored;
  socklen_t length = sizeof *into;
  int socket = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(into), &length, SOCK_CLOEXEC);
  if (socket >= 0) {
    if (outOfDescriptors_.ends()) TRC(TRC_ERROR, "%s takes connections again", acceptName_);
    return socket;
  }
  int error = errno;
  if (NoDescriptorLeft(error)) {
    if (outOfDescriptors_.begins())
      TRC(TRC_ERROR, "%s failed errno %d: new connections wait until a descriptor is free", acceptName_, error);
    restsUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenerRestMs);
  } else if (!nothingTaken(error)) {
    TRC(TRC_ERROR, "%s failed errno %d", acceptName_, error);
  }
  // The trace and clock calls above may change errno, and the caller is to see the error of the
  // accept.
  errno = error;
  return -1;
}

int ListenerRest::restLeftMs() const {
  // Rounded up, so 0.3 ms left counts as 1 and a wait does not end early; a rest already over
  // gives 0.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(restsUntil_ - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kListenerRestMs));
}

}  // namespace zev0
