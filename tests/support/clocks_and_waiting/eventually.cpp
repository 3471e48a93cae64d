/*
 * Polls on the calling thread, timed by the steady clock.
 */
#include "eventually.h"

#include <chrono>
#include <thread>

bool Eventually(const std::function<bool()>& condition, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!condition()) {
    // Checks once more, for a condition met during the last sleep.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
