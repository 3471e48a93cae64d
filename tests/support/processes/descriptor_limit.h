// A process that a test holds at its descriptor limit: its RLIMIT_NOFILE lowered to its
// lowest free descriptor, so that it can open nothing more (an accept fails with EMFILE
// and the connection waits in the backlog), and raised again to what it was.
//
// The limit holds only while the process closes nothing below it: a test takes the hold
// once the process has let go of what it was about to close (a connection whose peer
// closed it, say), and a test that frees a descriptor to let the process go on checks
// that it lies below the limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

class DescriptorLimitHold {
 public:
  // Lowers the limit; held() tells whether it could.
  explicit DescriptorLimitHold(pid_t pid);
  // Raises it again when the test did not.
  ~DescriptorLimitHold();
  DescriptorLimitHold(const DescriptorLimitHold&) = delete;
  DescriptorLimitHold& operator=(const DescriptorLimitHold&) = delete;

  bool held() const { return held_; }
  // The descriptors the process may have: those below this number.
  int limit() const { return limit_; }
  // Gives the process its limit back; true when it could.
  bool release();

 private:
  pid_t pid_;
  rlimit original_{};
  bool held_ = false;
  int limit_ = -1;
};

// The descriptor of the process's end of the loopback TCP connection whose other end is
// the socket; -1 when the process holds none.
int ServerEndDescriptor(pid_t pid, int clientSocket);
