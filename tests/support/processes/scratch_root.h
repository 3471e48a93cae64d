// Where the scratch folders of a test process live: a folder of the process's own
// under /tmp, made at its first use. A watcher outside the process removes it, with
// whatever is left in it, once the process has ended in any way: also by an abort,
// a sanitizer's halt or SIGKILL, which run no cleanup of the process's own. The
// watcher waits for the end of a pipe whose only writer is the process (and children
// forked from it without exec, which end with it). A forked child has a root and a
// watcher of its own.
#pragma once

#include <string>

// The calling process's root, ending in '/'; "/tmp/" when it could not be made (a
// failure of the test).
const std::string& ScratchRoot();
