#include "internal/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "trc1.h"

TRC_UNIT();

namespace raf {

namespace {

std::atomic<int> signalPipe{-1};
// The handlers the process had before, which see each signal too; null for none (the
// default action or ignored).
std::atomic<void (*)(int)> chainedTerm{nullptr};
std::atomic<void (*)(int)> chainedInt{nullptr};

extern "C" void noteTerminationSignal(int signalNumber) {
  // The process's own handler first: once the loop wakes, it has seen the signal.
  void (*chained)(int) = (signalNumber == SIGTERM ? chainedTerm : chainedInt).load();
  if (chained != nullptr) chained(signalNumber);
  int saved = errno;
  int descriptor = signalPipe.load();
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  // A full pipe holds a signal already.
  if (descriptor >= 0) (void)!write(descriptor, &byte, 1);
  errno = saved;
}

// The pipe lives as long as the process: a handler that runs on another thread while a
// loop ends may still hold its write end, which a close would let a new descriptor take.
// Its ends, or -1 with errno kept when none could be made.
struct SignalPipe {
  int ends[2] = {-1, -1};
  int error = 0;
};

const SignalPipe& processPipe() {
  static const SignalPipe made = [] {
    SignalPipe pipe;
    if (pipe2(pipe.ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      pipe.error = errno;
      pipe.ends[0] = pipe.ends[1] = -1;
    }
    return pipe;
  }();
  return made;
}

// A handler of the process's own that takes the signal number alone.
void (*handlerOf(const struct sigaction& action))(int) {
  if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
    return nullptr;
  return action.sa_handler;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  const SignalPipe& shared = processPipe();
  if (shared.ends[0] < 0) {
    TRC(TRC_ERROR, "Error: no pipe for the termination signals: errno=%d; SIGTERM and SIGINT end the process",
        shared.error);
    return;
  }
  pipe_[0] = shared.ends[0];
  pipe_[1] = shared.ends[1];
  // A byte that a handler of an earlier loop wrote as that loop ended is no signal of this one.
  take();
  signalPipe.store(pipe_[1]);
  struct sigaction noted {};
  noted.sa_handler = noteTerminationSignal;
  sigemptyset(&noted.sa_mask);
  noted.sa_flags = SA_RESTART;
  sigaction(SIGTERM, nullptr, &previousTerm_);
  sigaction(SIGINT, nullptr, &previousInt_);
  chainedTerm.store(handlerOf(previousTerm_));
  chainedInt.store(handlerOf(previousInt_));
  sigaction(SIGTERM, &noted, nullptr);
  sigaction(SIGINT, &noted, nullptr);
  installed_ = true;
}

TerminationSignals::~TerminationSignals() {
  if (!installed_) return;
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
  // The chained handlers stay: a signal the system gave the loop's handler before the
  // restore may run it only now, and is the process's all the same.
  signalPipe.store(-1);
}

int TerminationSignals::take() {
  int signalNumber = 0;
  unsigned char byte = 0;
  while (pipe_[0] >= 0 && read(pipe_[0], &byte, 1) == 1) signalNumber = byte;
  return signalNumber;
}

}  // namespace raf
