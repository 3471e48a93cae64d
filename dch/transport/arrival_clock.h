// Arrival stamps of the DCH's datagrams on a clock that is never set. The system stamps
// each datagram of a stamping socket with the real-time clock as it arrives
// (SO_TIMESTAMPNS); NTP or an operator may set that clock back or forth at any time, and
// stamps on either side of such a step would no longer compare in the order their
// datagrams arrived. So a stamp is taken to the steady clock (CLOCK_MONOTONIC, which
// std::chrono::steady_clock reads too) as its datagram is read: by how far the real-time
// clock is ahead of the steady clock at that moment. That distance changes only when the
// real-time clock is set (both clocks follow the system's rate adjustments), so one
// distance serves every reader until then, and stamps taken over with it keep their
// order exactly. Only a step between a datagram's arrival and its read, while it waits in
// its socket, moves that one stamp.
#pragma once

#include <time.h>

#include <cstdint>

// A time of the system's clocks, and one of them now: nanoseconds.
int64_t NanosecondsOf(const timespec& time);
int64_t NanosecondsNow(clockid_t clock);

// Both clocks, read together: nanoseconds.
struct ClockReading {
  int64_t steady;         // the steady clock
  int64_t realTimeAhead;  // the real-time clock minus the steady clock
};

// The clocks now. The distance is the one in use while a reading agrees with it within
// 0.1 ms; otherwise it is read again with care (the real-time clock between two readings of
// the steady clock, the tightest of a few tries, so that a thread put aside between the
// readings does not skew it) and, when that disagrees too, the clock was set: the new
// distance is in use from then on.
ClockReading ReadClocks();

// A datagram's real-time arrival stamp (nanoseconds since the epoch) on the steady clock,
// the clocks read as it is read. A stamp later than the read itself can only come from a
// real-time clock set back while the datagram waited: it counts as arriving at the read.
int64_t SteadyArrival(int64_t realTimeStamp, const ClockReading& read);
