/*
 * Queues sleepers by ticket on one condition variable: sleep takes the next number, release raises
 * the limit by one, and open lifts it for good. One mutex guards the time, both counters and the
 * flag.
 */
#include "gated_clock.h"

#include <chrono>

GatedClock::GatedClock(int64_t startSeconds) : seconds_(startSeconds), previous_(bsv1::SetClock(this)) {}

GatedClock::~GatedClock() {
  open();
  // Returns once the sleepers just let go have left.
  bsv1::SetClock(previous_);
}

BSV1_Time GatedClock::now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return BSV1_Time{seconds_, 0};
}

void GatedClock::sleep(unsigned seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  int place = sleeps_++;
  changed_.notify_all();
  // With released_ at 1, place 0 passes and place 1 waits. All sleepers are woken each time, since
  // only the predicate tells whose turn it is.
  changed_.wait(lock, [this, place] { return open_ || place < released_; });
  seconds_ += seconds;
}

bool GatedClock::waitForSleeper(int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !open_ && sleeps_ > released_; });
}

void GatedClock::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++released_;
  changed_.notify_all();
}

void GatedClock::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

int GatedClock::sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

void GatedClock::step(int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  seconds_ += seconds;
}
