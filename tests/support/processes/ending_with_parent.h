// Children of a test that end with the process that made them, however it ends: a
// failed expectation, an abort, a sanitizer's halt or SIGKILL. The kernel sends the
// child SIGKILL when its parent goes (PR_SET_PDEATHSIG); "parent" there is the
// thread that forked, so peers are forked on a thread that lasts as long as the
// process, and a child whose parent went before it asked ends at once.
#pragma once

#include <sys/types.h>

#include <functional>

// In a child just forked from the process `parent` (its id taken before the fork):
// asks for SIGKILL when the forking thread ends, and ends the child at once when
// the parent has gone already. Only async-signal-safe calls.
void EndWithParent(pid_t parent);

// Forks on the process's forking thread, which lasts until the process ends, and runs
// inChild in the child after EndWithParent; inChild makes only async-signal-safe calls
// and ends in exec or _exit. The child's id, or -1 with errno set.
pid_t ForkEndingWithProcess(const std::function<void()>& inChild);
