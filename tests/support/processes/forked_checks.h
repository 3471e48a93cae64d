// The end of a test body run in a forked child. The child inherits the failed checks
// that its parent's test had before the fork, so it judges itself only by the ones it
// adds: a case that failed before would otherwise fail every later child.
#pragma once

// The failed checks of the running test so far; taken before the fork.
int FailedChecksOfThisTest();

// Ends the child: status 1 when it failed a check since `failedBefore`, else 0.
[[noreturn]] void ExitWithChecksSince(int failedBefore);
