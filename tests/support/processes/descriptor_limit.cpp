#include "descriptor_limit.h"

#include "proc_text.h"

DescriptorLimitHold::DescriptorLimitHold(pid_t pid) : pid_(pid) {
  if (prlimit(pid_, RLIMIT_NOFILE, nullptr, &original_) != 0) return;
  rlimit atLimit = original_;
  atLimit.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor(pid_));
  held_ = prlimit(pid_, RLIMIT_NOFILE, &atLimit, nullptr) == 0;
}

DescriptorLimitHold::~DescriptorLimitHold() {
  if (held_) release();
}

bool DescriptorLimitHold::release() {
  held_ = false;
  return prlimit(pid_, RLIMIT_NOFILE, &original_, nullptr) == 0;
}
