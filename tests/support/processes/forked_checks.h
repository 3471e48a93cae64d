// The end of a test body run in a forked child. The child inherits the failed checks
// that its parent had before the fork, so it judges itself only by the ones it adds: a
// case that failed before would otherwise fail every later child. The benchmarks run
// such bodies outside any test; their checks count just the same.
#pragma once

// The failed checks so far where a check now is recorded: the running test's, those of
// a test suite's set-up or tear-down while it runs, else the process's outside any test
// (a benchmark's). Taken before the fork.
int FailedChecks();

// Ends the child: status 1 when it failed a check since `failedBefore`, else 0.
[[noreturn]] void ExitWithChecksSince(int failedBefore);
