/*
 * Forks children that change their own surroundings, so that the test process keeps its namespaces
 * and its loaded libraries. Text comes back through a pipe that the parent reads to its end before
 * it waits for the child; for test bodies the exit status carries the verdict. RunWithFileHidden
 * is RunInPreparedChild with a prepare step that mounts.
 */
#include "child_namespace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ending_with_parent.h"
#include "forked_checks.h"

namespace {

// What the child tells the parent when it could not be prepared.
constexpr int kNotPrepared = 3;

std::string Failed(const std::string& call) { return call + ": " + std::strerror(errno); }

}  // namespace

void RunInPreparedChild(const std::string& what, const std::function<std::string()>& prepare,
                        const std::function<void()>& body) {
  int reasons[2];
  ASSERT_EQ(pipe2(reasons, O_CLOEXEC), 0) << "no pipe: " << std::strerror(errno);
  // Flushed before the fork: buffered output would otherwise be copied into the child and could be
  // printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const int failedBefore = FailedChecks();
  const pid_t parent = getpid();
  pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed: " << std::strerror(errno);
  if (child == 0) {
    // The body's peers end with it (ending_with_parent.h), and it ends with the test.
    EndWithParent(parent);
    close(reasons[0]);
    std::string failure = prepare();
    if (!failure.empty()) {
      ssize_t written = write(reasons[1], failure.data(), failure.size());
      (void)written;
      _exit(kNotPrepared);
    }
    close(reasons[1]);
    body();
    ExitWithChecksSince(failedBefore);
  }
  // The parent's own write end has to be closed first, or the read loop below would never see the
  // end of the pipe.
  close(reasons[1]);
  std::string reason;
  char buffer[512];
  for (ssize_t n; (n = read(reasons[0], buffer, sizeof buffer)) > 0;) reason.append(buffer, static_cast<size_t>(n));
  close(reasons[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // This status tells a failed preparation from failed checks, so the reason read from the pipe is
  // shown only for the former.
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) << what << ": " << reason;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks in the child failed (see above)";
}

void RunWithFileHidden(const std::string& path, const std::function<void()>& body) {
  RunInPreparedChild(
      "no mount namespace for the test (it needs root)",
      [&]() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS)");
        // Nothing mounted here reaches the machine's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("mount private /");
        // The bind mount covers the file without changing it, and goes when the child's namespace
        // does.
        if (mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return Failed("mount /dev/null over " + path);
        return {};
      },
      body);
}

std::string LibraryFile(const std::string& name) {
  int found[2];
  if (pipe2(found, O_CLOEXEC) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(found[0]);
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    char path[PATH_MAX] = {};
    // The loader's link map gives the path it really opened, which the bare library name does not
    // tell. When any step fails nothing is written, and the parent returns an empty path.
    if (library != nullptr && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && realpath(map->l_name, path) != nullptr) {
      ssize_t written = write(found[1], path, std::strlen(path));
      (void)written;
    }
    // Leaves without running the exit handlers or flushing the buffers inherited from the test
    // process.
    _exit(0);
  }
  close(found[1]);
  std::string path;
  char buffer[PATH_MAX];
  // After a failed fork child is -1: nothing is read or waited for, and the result is empty.
  for (ssize_t n; child > 0 && (n = read(found[0], buffer, sizeof buffer)) > 0;)
    path.append(buffer, static_cast<size_t>(n));
  close(found[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return path;
}
