#include "arrival_clock.h"

#include <atomic>

namespace {

constexpr int64_t kUnknown = INT64_MIN;
// Readings whose distance differs from the one in use by no more than this agree with it:
// the clocks run at one rate (both follow the system's adjustments), so the distance
// changes only when the real-time clock is set.
constexpr int64_t kSameDistanceNs = 100000;
// A pair of steady readings this close around the real-time one needs no further try.
constexpr int64_t kTightEnoughNs = 200;
constexpr int kMostTries = 8;

// The distance in use, taken with care once and again after each setting of the clock, so
// that every reader converts with the same one and stamps keep the order they arrived in.
std::atomic<int64_t> distanceInUse{kUnknown};

// One try: the real-time clock between two readings of the steady clock. The width of the
// pair bounds its error.
ClockReading readOnce(int64_t* width) {
  int64_t before = NanosecondsNow(CLOCK_MONOTONIC);
  int64_t realTime = NanosecondsNow(CLOCK_REALTIME);
  int64_t after = NanosecondsNow(CLOCK_MONOTONIC);
  *width = after - before;
  return ClockReading{after, realTime - (before + *width / 2)};
}

// The tightest of a few tries: a thread put aside between the readings skews only its own.
ClockReading readCarefully() {
  int64_t bestWidth = 0;
  ClockReading best = readOnce(&bestWidth);
  for (int tries = 1; tries < kMostTries && bestWidth > kTightEnoughNs; ++tries) {
    int64_t width = 0;
    ClockReading reading = readOnce(&width);
    if (width < bestWidth) {
      bestWidth = width;
      best = reading;
    }
  }
  return best;
}

bool agrees(const ClockReading& reading, int64_t inUse) {
  return inUse != kUnknown && reading.realTimeAhead - inUse <= kSameDistanceNs &&
         inUse - reading.realTimeAhead <= kSameDistanceNs;
}

}  // namespace

int64_t NanosecondsOf(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

int64_t NanosecondsNow(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return NanosecondsOf(now);
}

ClockReading ReadClocks() {
  int64_t width = 0;
  ClockReading reading = readOnce(&width);
  int64_t inUse = distanceInUse.load();
  if (agrees(reading, inUse)) return ClockReading{reading.steady, inUse};
  // The clock was set, or this thread was put aside within the reading.
  ClockReading careful = readCarefully();
  if (agrees(careful, inUse)) return ClockReading{careful.steady, inUse};
  distanceInUse.store(careful.realTimeAhead);
  return careful;
}

int64_t SteadyArrival(int64_t realTimeStamp, const ClockReading& read) {
  int64_t arrival = realTimeStamp - read.realTimeAhead;
  return arrival < read.steady ? arrival : read.steady;
}
