#include "bsv1.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "zev/setting_text.h"

const char* BSV1_GetEnv(const char* name, int flags) {
  return (flags & BSV1_ENV_KEEP_EMPTY) != 0 ? zev::SettingTextKeepingEmpty(name) : zev::SettingText(name);
}

int BSV1_InitializeLock(BSV1_Lock* lock) {
  pthread_mutexattr_t attributes;
  int rc = pthread_mutexattr_init(&attributes);
  if (rc != 0) return rc;
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  rc = pthread_mutex_init(&lock->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return rc;
}

int BSV1_GetLock(BSV1_Lock* lock) { return pthread_mutex_lock(&lock->mutex); }

int BSV1_ReleaseLock(BSV1_Lock* lock) { return pthread_mutex_unlock(&lock->mutex); }

int BSV1_DestroyLock(BSV1_Lock* lock) { return pthread_mutex_destroy(&lock->mutex); }

namespace {

// A thread keeps its number while it runs: asked of the kernel once a thread. The child
// of a fork is the forking thread under a number of its own.
thread_local unsigned long OwnThreadID = 0;

void ForgetOwnThreadID() { OwnThreadID = 0; }

const bool ForkForgetsThreadID = [] { return pthread_atfork(nullptr, nullptr, ForgetOwnThreadID) == 0; }();

}  // namespace

unsigned long BSV1_ThreadID() {
  (void)ForkForgetsThreadID;
  if (OwnThreadID == 0) OwnThreadID = static_cast<unsigned long>(syscall(SYS_gettid));
  return OwnThreadID;
}

namespace {

std::atomic<bsv1::Clock*> installedClock{nullptr};

// Calls into an installed clock not yet ended. A call counts itself before it reads
// which clock is installed, so that SetClock, which waits for the count to be zero
// after its exchange, returns only once no call can still reach the clock it replaced:
// the test that installed that clock may then destroy it.
std::mutex clockCallsMutex;
std::condition_variable clockCallsEnded;
int clockCalls = 0;

// Makes the call on the installed clock; false, without a call, when none is installed.
template <typename Call>
bool CallInstalledClock(const Call& call) {
  if (installedClock.load() == nullptr) return false;  // the real clock: nothing to count
  {
    std::lock_guard<std::mutex> lock(clockCallsMutex);
    ++clockCalls;
  }
  bsv1::Clock* clock = installedClock.load();
  if (clock != nullptr) call(*clock);
  std::lock_guard<std::mutex> lock(clockCallsMutex);
  if (--clockCalls == 0) clockCallsEnded.notify_all();
  return clock != nullptr;
}

}  // namespace

void BSV1_GetTime(BSV1_Time* now) {
  if (CallInstalledClock([now](bsv1::Clock& clock) { *now = clock.now(); })) return;
  struct timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  now->seconds = real.tv_sec;
  now->nanoseconds = static_cast<int32_t>(real.tv_nsec);
}

void BSV1_Sleep(unsigned seconds) {
  if (CallInstalledClock([seconds](bsv1::Clock& clock) { clock.sleep(seconds); })) return;
  struct timespec remaining = {static_cast<time_t>(seconds), 0};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

bool BSV1_SleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& woken, unsigned seconds,
                     const std::function<bool()>& done) {
  if (done()) return true;
  // An installed clock owns every wait: the test decides when the seconds have passed.
  if (installedClock.load() != nullptr) {
    lock.unlock();
    bool slept = CallInstalledClock([seconds](bsv1::Clock& clock) { clock.sleep(seconds); });
    lock.lock();
    if (slept) return done();
  }
  return woken.wait_for(lock, std::chrono::seconds(seconds), done);
}

namespace bsv1 {

Clock* SetClock(Clock* clock) {
  Clock* previous = installedClock.exchange(clock);
  std::unique_lock<std::mutex> lock(clockCallsMutex);
  clockCallsEnded.wait(lock, [] { return clockCalls == 0; });
  return previous;
}

}  // namespace bsv1
