// A process that a test holds at its descriptor limit: its RLIMIT_NOFILE lowered to its
// lowest free descriptor, so that it can open nothing more (an accept fails with EMFILE
// and the connection waits in the backlog), and raised again to what it was.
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
  // Gives the process its limit back; true when it could.
  bool release();

 private:
  pid_t pid_;
  rlimit original_{};
  bool held_ = false;
};
