#include "scratch_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

constexpr char kSetsid[] = "/usr/bin/setsid";

// One process's root; a forked child's keeps the inherited one reachable, and none
// is freed: the watcher's pipe stays open until the process ends.
struct Root {
  explicit Root(const Root* inheritedFrom) : owner(getpid()), inherited(inheritedFrom) {}
  const pid_t owner;
  const Root* const inherited;
  std::once_flag made;
  std::string path = "/tmp/";
};

std::atomic<Root*> current{nullptr};

// Starts the watcher of the folder in a session of its own, so that nothing that
// ends the test's process tree ends it too; it reads fd 3 until the end, then
// removes the folder. An empty text, else what failed.
std::string StartWatcher(const std::string& folder, int pipeEnd) {
  std::vector<std::string> words = {"setsid", "-f", "/bin/sh", "-c", "cat <&3 >/dev/null; rm -rf -- \"$0\"", folder};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnd, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  pid_t starter = -1;
  const int rc = posix_spawn(&starter, kSetsid, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::string("posix_spawn ") + kSetsid + ": " + std::strerror(rc);
  // setsid -f hands the watcher over to a child of its own and ends at once.
  int status = 0;
  if (waitpid(starter, &status, 0) == starter && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::string(kSetsid) + " did not start the watcher, status " + std::to_string(status);
}

void Make(Root* root) {
  std::string pattern = "/tmp/zev_test_" + std::to_string(root->owner) + "_XXXXXX";
  int ends[2];
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no scratch root: " << std::strerror(errno);
    return;
  }
  root->path = pattern + "/";
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the scratch root's watcher: " << std::strerror(errno);
    return;
  }
  const std::string failure = StartWatcher(pattern, ends[0]);
  close(ends[0]);
  // The write end stays open until the process ends.
  EXPECT_EQ(failure, "") << "the scratch root " << pattern << " is not watched";
}

}  // namespace

const std::string& ScratchRoot() {
  Root* root = current.load();
  while (root == nullptr || root->owner != getpid()) {
    auto* made = new Root(root);
    if (current.compare_exchange_strong(root, made))
      root = made;
    else
      delete made;
  }
  std::call_once(root->made, [root] { Make(root); });
  return root->path;
}
