/*
 * Builds a lasting flag from a mutex and a condition variable, and from two such flags the
 * handshakes of a probe. Every flag is entered in a process-wide set while it lives, which is how
 * endEveryWait reaches the waiters. The lock of that set is taken before a flag's own lock, an
 * order any new code here has to keep.
 */
#include "probe_signals.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "agent_limits.h"
#include "bsv1.h"
#include "dch/channel_functions.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

constexpr int kBuiltWaitSeconds = 10;
constexpr unsigned kBetweenBuiltWaitsSeconds = 3;

// A deadline the condition measures against, taken from the basic services' clock: a
// test's clock puts it in the past, so no test waits it out.
timespec deadlineIn(int seconds) {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return timespec{static_cast<time_t>(now.seconds + seconds), static_cast<long>(now.nanoseconds)};
}

// Once the agent ends no wait for a definition goes on: every flag that lives is woken,
// and later waits end at once.
std::atomic<bool> waitsEnded{false};
// Never destroyed: a probe thread may let go of its flags while the process exits.
std::mutex livingLock;
std::set<signalledFlag*>& livingFlags() {
  static auto* flags = new std::set<signalledFlag*>;
  return *flags;
}

}  // namespace

signalledFlag::signalledFlag() {
  ZEV0_InitializeMutex(&lock_);
  ZEV0_InitializeCondVar(&cond_);
  // Entered last: endEveryWait may lock the flag and broadcast on it as soon as it is in the set.
  std::lock_guard<std::mutex> living(livingLock);
  livingFlags().insert(this);
}

signalledFlag::~signalledFlag() {
  {
    // endEveryWait holds this lock for its whole pass, so the flag cannot be destroyed while the
    // pass is using it.
    std::lock_guard<std::mutex> living(livingLock);
    livingFlags().erase(this);
  }
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&lock_);
}

void endProbeWaits() { signalledFlag::endEveryWait(); }

void signalledFlag::endEveryWait() {
  // Set before the wake-ups, so a woken waiter sees it. Each broadcast is made under the flag's
  // lock and so cannot fall between a waiter's test of waitsEnded and its going to sleep, where it
  // would be lost.
  waitsEnded = true;
  std::lock_guard<std::mutex> living(livingLock);
  for (signalledFlag* flag : livingFlags()) {
    if (flag->lock() != 0) continue;
    pthread_cond_broadcast(&flag->cond_);
    flag->unlock();
  }
}

int signalledFlag::lock() { return ZEVA_GetLock(&lock_, this); }

int signalledFlag::unlock() { return ZEVA_ReleaseLock(&lock_, this); }

int signalledFlag::set() {
  if (lock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    return 1;
  }
  set_ = true;
  int rc = pthread_cond_broadcast(&cond_);
  if (rc != 0) TRC(TRC_ERROR, "Error: pthread_cond_signal failed:errno=%d", rc);
  return unlock() == 0 ? 0 : 1;
}

// A wake-up decides nothing: the flag does.
int signalledFlag::waitLocked(const timespec* deadline, bool endsWithAgent) {
  while (!set_) {
    // Tested after set_, so a definition that is already built still counts as built while the
    // agent ends.
    if (endsWithAgent && waitsEnded) return ECANCELED;
    int rc = deadline != nullptr ? pthread_cond_timedwait(&cond_, &lock_, deadline) : pthread_cond_wait(&cond_, &lock_);
    // A deadline that passes just as the flag is set counts as success: the loop test then ends
    // the wait with 0.
    if (rc != 0 && !set_) return rc;
  }
  return 0;
}

int probeSignals::signalBuilt(const char* applName) {
  TRC(TRC_DETAIL, "Signaling for userDataList[%s] constructor initialization.", applName);
  return built_.set();
}

int probeSignals::signalFailed(const char* applName) {
  TRC(TRC_DETAIL, "Signaling the failed build of userDataList<%s>.", applName);
  // The waiter reads failed_ once it sees built_ set; in the other order it could take a failed
  // build for a finished one.
  failed_ = true;
  return built_.set();
}

int probeSignals::waitForBuilt(const char* applName) {
  if (built_.lock() != 0) return 1;
  int result = 0;
  if (!built_.isSetLocked()) TRC(TRC_DETAIL, "Waiting for userDataInfo constructor<%s>", applName);
  // With Max_Wait_UDL() at 2, attempts 0 and 1 time out and pause, and attempt 2 gives up: three
  // waits of 10 seconds and two pauses of 3, 36 seconds in all. Each round needs a new deadline
  // because the last one has passed.
  for (int waitAttempts = 0;; ++waitAttempts) {
    timespec deadline = deadlineIn(kBuiltWaitSeconds);
    int rc = built_.waitLocked(&deadline, true);
    if (rc == 0 && failed_) {
      TRC(TRC_DETAIL, "UDL<%s> build failed: no more waiting.", applName);
      result = 1;
      break;
    }
    if (rc == 0) {
      TRC(TRC_DETAIL, "UDL<%s> completion signal received.", applName);
      break;
    }
    if (rc == ECANCELED) {
      TRC(TRC_DETAIL, "The agent ends: no more waiting for UDL<%s>", applName);
      result = 1;
      break;
    }
    if (rc != ETIMEDOUT || waitAttempts >= Max_Wait_UDL()) {
      TRC(TRC_ERROR, "Error: pthread_cond_wait failed. rc=%d errno=%d waitAttempts=%d", rc, errno, waitAttempts);
      result = 1;
      break;
    }
    TRC(TRC_ERROR, "Warning: pthread_cond_wait timeout - errno=%d waitAttempts=%d", rc, waitAttempts);
    // Let go for the pause so that the probe can set the flag meanwhile; the next round then
    // returns without waiting.
    built_.unlock();
    BSV1_Sleep(kBetweenBuiltWaitsSeconds);
    if (built_.lock() != 0) {
      TRC(TRC_ERROR, "Error: unable to re-acquire lock");
      return 1;
    }
  }
  if (built_.unlock() != 0) result = 1;
  return result;
}

int probeSignals::signalExit(const char* applName) {
  TRC(TRC_DETAIL, "Signaling to exit startNewProbe for applName <%s>", applName);
  return exit_.set();
}

int probeSignals::WaitForExit(const char* applName) {
  if (exit_.lock() != 0) return 1;
  TRC(TRC_DETAIL, "<@%p> Waiting for exit signal applName<%s>", static_cast<void*>(this), applName);
  int rc = exit_.waitLocked(nullptr, false);
  if (rc == 0)
    TRC(TRC_DETAIL, "Exit signal received for applName <%s>", applName);
  else
    TRC(TRC_ERROR, "Error: <@%p> pthread_cond_wait failed. applName<%s> rc=%d errno=%d", static_cast<void*>(this),
        applName, rc, errno);
  exit_.unlock();
  return rc == 0 ? 0 : 1;
}
