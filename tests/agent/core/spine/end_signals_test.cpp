// The agent's own handling of SIGTERM and SIGINT, in a child of the test that inherited
// the signal ignored (as a job started with & by a shell without job control inherits
// SIGINT): the first signal runs the end routine, and once the end has begun the next
// one kills the process at once.
#include "end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "eventually.h"

namespace {

constexpr int kEndRoutineMissing = 2;
constexpr int kNotStopped = 3;

std::atomic<int> endRoutineRuns{0};

void countEnd() { ++endRoutineRuns; }

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  return "wait status " + std::to_string(status);
}

// Forks a child that ignores the signal and then runs the body; the child's wait status.
int InChildIgnoring(int signalNumber, void (*body)(int signalNumber)) {
  pid_t child = fork();
  if (child == 0) {
    signal(signalNumber, SIG_IGN);
    body(signalNumber);
    _exit(kNotStopped);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

// Before the framework's main loop: the first signal ends the agent, the second kills it.
void SignalTwice(int signalNumber) {
  catchEndSignals(countEnd);
  kill(getpid(), signalNumber);
  if (!Eventually([] { return endRoutineRuns.load() == 1; }, kStateWaitMs)) _exit(kEndRoutineMissing);
  kill(getpid(), signalNumber);
  Eventually([] { return false; }, kStateWaitMs);
}

// The framework's loop took the first signal and its return began the end.
void SignalWhileEnding(int signalNumber) {
  catchEndSignals(countEnd);
  agentEnding();
  kill(getpid(), signalNumber);
  Eventually([] { return false; }, kStateWaitMs);
}

TEST(EndSignalsTest, TheFirstSignalEndsTheAgentAndTheNextKillsItAtOnce) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    int status = InChildIgnoring(signalNumber, SignalTwice);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << Describe(status);
  }
}

TEST(EndSignalsTest, OnceTheEndHasBegunASignalKillsItAtOnce) {
  int status = InChildIgnoring(SIGINT, SignalWhileEnding);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << Describe(status);
}

}  // namespace
