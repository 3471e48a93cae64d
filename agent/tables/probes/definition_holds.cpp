/*
 * Counts the readers of a definition under a mutex so that its probe can block until the count is
 * back at zero, and ties each count to a movable object that returns it on destruction.
 */
#include "definition_holds.h"

#include <utility>

#include "probe_signals.h"

void definitionHolds::take() {
  std::lock_guard<std::mutex> guard(lock_);
  ++holds_;
}

void definitionHolds::release() {
  std::lock_guard<std::mutex> guard(lock_);
  if (--holds_ == 0) released_.notify_all();
}

void definitionHolds::waitUntilReleased() {
  std::unique_lock<std::mutex> guard(lock_);
  released_.wait(guard, [this] { return holds_ == 0; });
}

userDataListHold::userDataListHold(userDataList* list, std::shared_ptr<probeSignals> signals)
    : list_(list), signals_(std::move(signals)) {
  signals_->holds().take();
}

userDataListHold::~userDataListHold() {
  if (signals_ != nullptr) signals_->holds().release();
}

userDataListHold::userDataListHold(userDataListHold&& other) noexcept
    : list_(other.list_), signals_(std::move(other.signals_)) {
  other.list_ = nullptr;
}

// Returns the hold this object had, then takes over the other's without touching its count. The
// emptied source has no signals left, so its destructor releases nothing.
userDataListHold& userDataListHold::operator=(userDataListHold&& other) noexcept {
  if (this != &other) {
    if (signals_ != nullptr) signals_->holds().release();
    list_ = other.list_;
    signals_ = std::move(other.signals_);
    other.list_ = nullptr;
  }
  return *this;
}
