// A clock whose sleeps wait for the test: each sleep blocks until the test releases
// it, then moves the time on by the seconds slept. For code that retries on a timer,
// so that a test can act between two attempts. Sleepers go in the order they began, so
// that a test that holds two threads knows which one it lets go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "bsv1.h"

class GatedClock : public bsv1::Clock {
 public:
  explicit GatedClock(int64_t startSeconds = 1000000);
  // Releases every sleeper for good and restores the clock that was in effect.
  ~GatedClock() override;

  BSV1_Time now() override;
  void sleep(unsigned seconds) override;

  // Waits until a thread sleeps (and has not been released); false when none did
  // within the time.
  bool waitForSleeper(int waitMs);
  // Lets the sleeper that began first go on (or, when none sleeps, the next sleep pass).
  void release();
  // Lets every sleep from now on pass at once.
  void open();
  // Sleeps begun so far.
  int sleeps();
  // Moves the time by the seconds (back when negative), as a step of the system's clock does.
  void step(int64_t seconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t seconds_;
  int sleeps_ = 0;     // begun so far: the next sleeper's place in the order
  int released_ = 0;   // the sleeps before this place may pass
  bool open_ = false;
  bsv1::Clock* previous_;
};
