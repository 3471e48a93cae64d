// Now on the steady clock, in the nanoseconds of the DCH's arrival stamps (dc_lastArrival).
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
