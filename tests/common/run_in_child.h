// Runs a test body in a child process, for state that a process sets up once only
// (the product specification, the work directory, the console-message switch):
// each case starts from a fresh process image of the test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "ending_with_parent.h"
#include "forked_checks.h"

// The child's failed expectations are printed by the child itself and fail the
// test here through its exit status. It ends with the test process (ending_with_parent.h).
inline void RunInChild(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int failedBefore = FailedChecks();
  const pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    EndWithParent(parent);
    body();
    ExitWithChecksSince(failedBefore);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed (see above)";
}
