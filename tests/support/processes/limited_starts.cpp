/*
 * Words the line of a start refused for want of descriptors and reads the needed number back out
 * of such a line.
 */
#include "limited_starts.h"

#include <cstdlib>

std::string DescriptorRefusal(const std::string& program, rlim_t limit, long free, long needed,
                              const std::string& change) {
  return program + ": its limit of open files, " + std::to_string(limit) + ", leaves " + std::to_string(free) +
         (free == 1 ? " descriptor" : " descriptors") + " free where it needs " + std::to_string(needed) +
         " (Too many open files): " + change + "\n";
}

long DescriptorNeedNamed(const std::string& refusal) {
  // Must stay the same as the wording in DescriptorRefusal, or each need reads as 0.
  const std::string before = " free where it needs ";
  const size_t at = refusal.find(before);
  // The number ends at the blank before the bracket: "needs 12 (Too" gives 12.
  return at == std::string::npos ? 0 : std::atol(refusal.c_str() + at + before.size());
}
