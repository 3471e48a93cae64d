// How a program of the system refuses a start that its limit of open files leaves too
// little room for. It counts before it opens anything (not even its trace's file): its
// refusal is then its one line, and what runs on the way out still finds a descriptor,
// where a start that ran out half-way would end in whatever its last open failed for,
// with its threads at work and not one descriptor left. Header only, like
// start_refusal.h: the daemons that link nothing but the system's libraries share it.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zev {

// The descriptors that are free below the limit, counted up to `wanted` and no further,
// so that a large limit is not walked.
inline long FreeDescriptorsBelow(rlim_t limit, long wanted) {
  long free = 0;
  for (rlim_t descriptor = 0; descriptor < limit && free < wanted; ++descriptor)
    if (fcntl(static_cast<int>(descriptor), F_GETFD) < 0 && errno == EBADF) ++free;
  return free;
}

// The limit of open files that the process runs with: its soft limit, or its hard limit
// for a program that raises the one to the other. 0 when the system does not say.
inline rlim_t OpenFileLimit(bool raisedToHard) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return raisedToHard ? limit.rlim_max : limit.rlim_cur;
}

// Empty when `needed` descriptors are free below the limit; else why the start cannot be:
// the limit, how many it leaves free, the need, the error that an open would meet, and
// `change` (how to raise the limit, and what else lowers the need). A limit the system
// does not say is no reason.
inline std::string DescriptorShortage(long needed, bool raisedToHard, const std::string& change) {
  const rlim_t limit = OpenFileLimit(raisedToHard);
  if (limit == 0) return std::string();
  const long free = FreeDescriptorsBelow(limit, needed);
  if (free >= needed) return std::string();
  return "its limit of open files, " + std::to_string(limit) + ", leaves " + std::to_string(free) +
         (free == 1 ? " descriptor" : " descriptors") + " free where it needs " + std::to_string(needed) + " (" +
         std::strerror(EMFILE) + "): " + change;
}

// The same for a program that runs with the limit it was given, its soft limit.
inline std::string DescriptorShortage(long needed) { return DescriptorShortage(needed, false, "ulimit -n raises it"); }

}  // namespace zev
