// A TCP listener at the process's descriptor limit. A connection that cannot be accepted
// for want of a descriptor stays in the backlog and keeps the listener readable: a loop
// that went on watching it would spin, and would serve none of its connected peers. The
// listener rests instead: the loop leaves it unwatched for a while and serves the others.
// Its trace says so once, and once more when it takes connections again.
#pragma once

#include <netinet/in.h>

#include <chrono>

#include "zev0/said_once.h"

namespace zev0 {

// How long a listener rests after an accept that found no descriptor.
constexpr int kListenerRestMs = 500;

// Whether a call that makes a descriptor (an accept, an open) failed for want of one (or of
// the kernel's memory): it may succeed once one is free. An accept's connection meanwhile
// waits in the backlog.
bool NoDescriptorLeft(int error);

class ListenerRest {
 public:
  // acceptName: the accept as the trace names it, e.g. "***** Accept for TCP socket";
  // kept, not copied.
  explicit ListenerRest(const char* acceptName) : acceptName_(acceptName) {}

  // The next connection of the listener, close-on-exec, its peer into *peer (which may be
  // null); -1 with errno when none was taken. A failure other than "none waits" (or a peer
  // that went) is traced; one for want of a descriptor starts a rest.
  int accept(int listenSocket, sockaddr_in* peer);
  // Whether the loop watches the listener now: not while it rests.
  bool watched() const { return restLeftMs() == 0; }
  // Milliseconds the rest still lasts (for the loop's wait); 0 when the listener is watched.
  int restLeftMs() const;

 private:
  const char* acceptName_;
  SaidOnce outOfDescriptors_;
  // A steady clock: a step of the real-time clock neither lengthens nor ends a rest.
  std::chrono::steady_clock::time_point restsUntil_{};
};

}  // namespace zev0
