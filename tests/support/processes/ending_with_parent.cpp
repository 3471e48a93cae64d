#include "ending_with_parent.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

constexpr int kParentGone = 127;

struct ForkRequest {
  const std::function<void()>* inChild;
  pid_t child = -1;
  int error = 0;
  bool done = false;
};

// The forking thread of one process with its queue. A forked child of the process
// has no thread but the one that forked, so it makes a forking thread of its own;
// the inherited one stays reachable through it, and neither is ever freed.
struct ForkingThread {
  explicit ForkingThread(ForkingThread* inheritedFrom) : owner(getpid()), inherited(inheritedFrom) {}
  const pid_t owner;
  ForkingThread* const inherited;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<ForkRequest*> requests;
};

std::atomic<ForkingThread*> current{nullptr};

void Serve(ForkingThread* thread) {
  // Signals meant for the process are taken by its other threads.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  const pid_t parent = getpid();
  std::unique_lock<std::mutex> held(thread->lock);
  for (;;) {
    thread->changed.wait(held, [thread] { return !thread->requests.empty(); });
    ForkRequest* request = thread->requests.front();
    thread->requests.pop_front();
    request->child = fork();
    if (request->child == 0) {
      EndWithParent(parent);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      (*request->inChild)();
      _exit(kParentGone);
    }
    request->error = errno;
    request->done = true;
    thread->changed.notify_all();
  }
}

ForkingThread* ProcessForkingThread() {
  ForkingThread* thread = current.load();
  while (thread == nullptr || thread->owner != getpid()) {
    auto* made = new ForkingThread(thread);
    if (current.compare_exchange_strong(thread, made)) {
      // Requests made before it runs wait in the queue.
      std::thread(Serve, made).detach();
      return made;
    }
    delete made;
  }
  return thread;
}

}  // namespace

void EndWithParent(pid_t parent) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kParentGone);
}

pid_t ForkEndingWithProcess(const std::function<void()>& inChild) {
  ForkingThread* thread = ProcessForkingThread();
  ForkRequest request{&inChild};
  std::unique_lock<std::mutex> held(thread->lock);
  thread->requests.push_back(&request);
  thread->changed.notify_all();
  thread->changed.wait(held, [&request] { return request.done; });
  errno = request.error;
  return request.child;
}
