/*
 * Turns the first SIGTERM or SIGINT into one call of the end routine on an ordinary thread. The
 * handler only writes the signal's number to a pipe; a detached thread blocked on the other end
 * reads it and calls the routine, which is so free of the limits on what a signal handler may
 * call. The ending flag is shared with agentEnding: whichever comes first, a signal or the agent's
 * own end, makes the next signal fatal.
 */
#include "end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

std::atomic<bool> ending{false};
int signalPipe[2] = {-1, -1};
void (*endRoutine)() = nullptr;

void setAction(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

extern "C" void noteEndSignal(int signalNumber) {
  // The exchange gives false to one caller only, so two signals taken at once on different threads
  // cannot both go to the pipe.
  if (ending.exchange(true)) {
    // Blocked while this handler runs, the signal is taken with its default action
    // as the handler returns.
    setAction(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  // write may change errno, which the interrupted code could be about to read.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  (void)!write(signalPipe[1], &byte, 1);
  errno = saved;
}

void* awaitEndSignal(void*) {
  unsigned char byte = 0;
  ssize_t read = 0;
  while ((read = ::read(signalPipe[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  if (read != 1) return nullptr;
  TRC(TRC_DETAIL, "Signal %d received: the agent ends", byte);
  endRoutine();
  return nullptr;
}

}  // namespace

void catchEndSignals(void (*endAgent)()) {
  endRoutine = endAgent;
  pthread_t thread;
  if (pipe2(signalPipe, O_CLOEXEC) != 0 ||
      ZEV0_CreateThread(awaitEndSignal, nullptr, PTHREAD_CREATE_DETACHED, &thread) != 0) {
    TRC(TRC_ERROR, "Error: SIGTERM and SIGINT cannot be caught: errno=%d; they end the agent at once", errno);
    for (int& end : signalPipe)
      if (end >= 0) close(end);
    setAction(SIGTERM, SIG_DFL);
    setAction(SIGINT, SIG_DFL);
    return;
  }
  // Installed last, once the pipe and its reader exist, so that the handler has somewhere to
  // write.
  setAction(SIGTERM, noteEndSignal);
  setAction(SIGINT, noteEndSignal);
}

void agentEnding() { ending = true; }
