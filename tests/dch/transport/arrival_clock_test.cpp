// The arrival stamps of the DCH's datagrams on the steady clock: the system's real-time stamp
// taken over as the datagram is read, whatever the real-time clock was set to meanwhile.
#include "arrival_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

#include "steady_nanoseconds.h"

namespace {

constexpr int64_t kSecond = 1000000000;

int64_t RealTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

TEST(ArrivalClock, TheClocksAreReadTogether) {
  int64_t steadyBefore = SteadyNanoseconds();
  int64_t realTimeBefore = RealTimeNow();
  ClockReading read = ReadClocks();
  int64_t realTimeAfter = RealTimeNow();
  int64_t steadyAfter = SteadyNanoseconds();
  EXPECT_GE(read.steady, steadyBefore);
  EXPECT_LE(read.steady, steadyAfter);
  // Unless the real-time clock was set meanwhile, its distance lies within the readings.
  EXPECT_GE(read.realTimeAhead, realTimeBefore - steadyAfter);
  EXPECT_LE(read.realTimeAhead, realTimeAfter - steadyBefore);
}

// A datagram read a millisecond after it arrived, with the real-time clock a given way
// ahead of the steady one then.
struct Datagram {
  int64_t steadyArrival;
  int64_t realTimeAhead;
  int64_t realTimeStamp() const { return steadyArrival + realTimeAhead; }
  ClockReading read() const { return ClockReading{steadyArrival + kSecond / 1000, realTimeAhead}; }
};

TEST(ArrivalClock, AStampIsTakenToTheSteadyClockAsItWasWhenItsDatagramWasRead) {
  const int64_t ahead = 1700000000 * kSecond;
  const struct {
    const char* name;
    int64_t step;
  } steps[] = {{"set back an hour", -3600 * kSecond},
               {"set back a second", -kSecond},
               {"set back a millisecond", -kSecond / 1000},
               {"not set", 0},
               {"set forward an hour", 3600 * kSecond}};
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    // A datagram, the real-time clock set two milliseconds later, another datagram.
    Datagram first{5000 * kSecond, ahead};
    Datagram second{first.steadyArrival + 3 * kSecond / 1000, ahead + step};
    EXPECT_EQ(SteadyArrival(first.realTimeStamp(), first.read()), first.steadyArrival);
    EXPECT_EQ(SteadyArrival(second.realTimeStamp(), second.read()), second.steadyArrival);
  }
}

// The real-time clock set back while the datagram waited in its socket: its stamp lies
// after its read, the latest time it can have arrived.
TEST(ArrivalClock, AStampLaterThanItsReadCountsAsTheRead) {
  const int64_t ahead = 1700000000 * kSecond;
  Datagram waited{5000 * kSecond, ahead};
  ClockReading afterTheStep{waited.steadyArrival + kSecond, ahead - 3600 * kSecond};
  EXPECT_EQ(SteadyArrival(waited.realTimeStamp(), afterTheStep), afterTheStep.steady);
}

}  // namespace
