/*
 * Keeps, per kind of call, how many injected failures are still to come: injecting adds to the
 * count, each FailureDue that answers true uses one up, and one mutex guards it all.
 */
#include "internal/failures.h"

#include <map>
#include <mutex>

namespace {

std::mutex failuresLock;
std::map<raf::Failure, int> pending;

}  // namespace

namespace raf {

void InjectFailure(Failure call, int times) {
  std::lock_guard<std::mutex> guard(failuresLock);
  pending[call] += times > 0 ? times : 0;
}

bool FailureDue(Failure call) {
  std::lock_guard<std::mutex> guard(failuresLock);
  auto due = pending.find(call);
  if (due == pending.end() || due->second == 0) return false;
  --due->second;
  return true;
}

void ForgetFailures() {
  std::lock_guard<std::mutex> guard(failuresLock);
  pending.clear();
}

}  // namespace raf
