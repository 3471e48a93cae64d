// scripts/install-deps.sh with Debian's package and service tools played by scripts of
// the test, in a mount namespace of its own: /usr/sbin (where the script puts its
// policy-rc.d), dpkg's and apt's folders of /var (with the package locks) are folders of
// the test there and /run (where it looks for systemd) is a fresh one, so that nothing of the
// machine's is touched. The played tools log what they were asked; the test holds the
// package locks as another package manager would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "scratch_directory.h"
#include "tool_process.h"

namespace {

// dpkg-query answers from status/<package> ("install ok installed" when absent);
// apt-get logs its install and whether a policy kept services from starting, and when
// race-<command> is there, it plays losing the lock to another package manager that took it
// just before: it logs "<command> refused", waits for the test to hold the lock (taken) and
// fails as apt-get then does; when fail-<command> is there, it logs "<command> failed" and
// fails at once with that file's text as its error, as after a holder that has let go
// since; systemctl answers is-enabled from enabled/<unit> and logs
// what it disables.
const char* const kPlayedTools[][2] = {
    {"dpkg-query",
     "#!/bin/sh\nfor pkg; do :; done\nif [ -f \"$PLAYED/status/$pkg\" ]; then cat \"$PLAYED/status/$pkg\"; "
     "else printf 'install ok installed'; fi\n"},
    {"apt-get",
     "#!/bin/sh\nif [ -e \"$PLAYED/race-$1\" ]; then\n  rm \"$PLAYED/race-$1\"; echo \"$1 refused\" >> \"$PLAYED/log\"\n"
     "  n=0; while [ ! -e \"$PLAYED/taken\" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done\n"
     "  echo 'E: Could not get lock' >&2; exit 100\nfi\n"
     "if [ -e \"$PLAYED/fail-$1\" ]; then\n  echo \"$1 failed\" >> \"$PLAYED/log\"; cat \"$PLAYED/fail-$1\" >&2\n"
     "  rm \"$PLAYED/fail-$1\"; exit 100\nfi\n"
     "[ \"$1\" = update ] && exit 0\npolicy=none\n[ -x /usr/sbin/policy-rc.d ] && "
     "{ /usr/sbin/policy-rc.d snmpd start; policy=$?; }\nshift 4\necho \"install $* (policy $policy)\" >> "
     "\"$PLAYED/log\"\n"},
    {"systemctl",
     "#!/bin/sh\ncase \"$1\" in is-enabled) [ -f \"$PLAYED/enabled/$3\" ];; disable) shift; echo \"disable $*\" >> "
     "\"$PLAYED/log\";; esac\n"},
};

// The locks apt-get and dpkg take, below the played folders of /var.
const char* const kPackageLocks[] = {"lib/dpkg/lock-frontend", "lib/dpkg/lock", "lib/apt/lists/lock",
                                     "cache/apt/archives/lock"};
constexpr char kFrontendLock[] = "lib/dpkg/lock-frontend";

// A write lock on the whole file, taken with fcntl as apt and dpkg take theirs, held
// until it is released or the object goes.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole) == 0;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

// The holder as the script names it: this process, by its number and name.
std::string ThisProcess() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(getpid()) + " (" + name + ")";
}

struct Installation {
  int exitStatus;
  std::string output;
  std::vector<std::string> log;
};

class InstallDepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Said once, before unshare would fail inside every check.
    if (geteuid() != 0) GTEST_FAIL() << "needs root: the set-up runs in a mount namespace of the test's own";
    for (const char* folder : {"bin", "sbin", "status", "enabled", "var", "var/lib", "var/lib/dpkg", "var/lib/apt",
                               "var/lib/apt/lists", "var/cache", "var/cache/apt", "var/cache/apt/archives"})
      mkdir((played_.path() + folder).c_str(), 0755);
    for (const auto& tool : kPlayedTools) played_.writeProgram(std::string("bin/") + tool[0], tool[1]);
    for (const char* lock : kPackageLocks) played_.write(std::string("var/") + lock, "");
  }

  void missing(const std::string& package, const std::string& status = "unknown ok not-installed") {
    played_.write("status/" + package, status);
  }
  void enabled(const std::string& unit) { played_.write("enabled/" + unit, ""); }
  // The played file of the package lock (e.g. "lib/dpkg/lock").
  std::string lockFile(const std::string& lock) const { return played_.file("var/" + lock); }

  // The script in a mount namespace of its own, as unshare's arguments; systemd runs
  // there unless the test says otherwise.
  std::vector<std::string> inNamespace(const std::string& use) const {
    std::string script = "mount --bind " + played_.path() + "sbin /usr/sbin && mount -t tmpfs none /run";
    if (systemdRuns_) script += " && mkdir -p /run/systemd/system";
    for (const char* folder : {"lib/dpkg", "lib/apt", "cache/apt"})
      script += std::string(" && mount --bind ") + played_.path() + "var/" + folder + " /var/" + folder;
    return {"-m", "/bin/sh", "-c", script + " && exec bash " ZEV_INSTALL_DEPS " " + use};
  }
  // The played tools first on the path, and the settings ("NAME=value").
  std::vector<std::string> environment(const std::vector<std::string>& settings) const {
    std::vector<std::string> all = {"PLAYED=" + played_.path(), "PATH=" + played_.path() + "bin:/usr/bin:/bin"};
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
  }

  // The script as a child that the test talks to while it runs.
  bool start(ToolProcess& setUp, const std::string& use, const std::vector<std::string>& settings) {
    return setUp.start(inNamespace(use), environment(settings));
  }
  // The script run to its end.
  Installation install(const std::string& use, const std::vector<std::string>& settings = {}) {
    ToolRun run = RunTool("/usr/bin/unshare", inNamespace(use), environment(settings), kStateWaitMs);
    return {run.exitStatus, run.output + run.errors, log()};
  }

  static int exitStatus(int waitStatus) {
    return waitStatus != -1 && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  }

  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream log(played_.file("log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // A policy of its own left behind would keep every service of the machine from starting.
  void expectNoPolicyLeft() const { EXPECT_FALSE(access(played_.file("sbin/policy-rc.d").c_str(), F_OK) == 0); }

  ScratchDirectory played_{"zev_install_deps"};
  bool systemdRuns_ = true;
};

// Installing nothing, it takes no lock either: another package manager at work keeps it
// from nothing.
TEST_F(InstallDepsTest, NothingMissingIsQuietAndAsksNothing) {
  HeldLock busy(lockFile(kFrontendLock));
  ASSERT_TRUE(busy.held());
  for (const char* use : {"run", "test"}) {
    SCOPED_TRACE(use);
    Installation run = install(use);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.log.empty());
  }
  EXPECT_NE(install("").exitStatus, 0) << "a use must be named";
  for (const char* wait : {"soon", "-1", "1234567"}) {
    SCOPED_TRACE(wait);
    Installation run = install("run", {std::string("ZEV_PACKAGE_LOCK_WAIT=") + wait});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find(std::string("ZEV_PACKAGE_LOCK_WAIT is a number of seconds (at most 999999), not <") +
                              wait + ">"),
              std::string::npos)
        << run.output;
  }
}

// The run takes only what building and running the agent needs; the test toolchain
// and net-snmp's peers are the tests'.
TEST_F(InstallDepsTest, RunInstallsOnlyWhatBuildingAndRunningNeed) {
  for (const char* package : {"cmake", "net-tools", "clang", "libgtest-dev", "snmpd", "snmptrapd"}) missing(package);
  Installation run = install("run");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "Installing: cmake net-tools\n");
  EXPECT_EQ(run.log, (std::vector<std::string>{"install cmake net-tools (policy none)"}));

  played_.write("log", "");
  run = install("test");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_EQ(run.log.size(), 2u);
  EXPECT_EQ(run.log[0], "install cmake net-tools clang libgtest-dev snmpd snmptrapd (policy 101)");
  EXPECT_EQ(run.log[1], "disable --now snmpd.service snmptrapd.service snmptrapd.socket");
}

// A machine where systemd does not run now (a container, a chroot) may boot under it
// later: the services are disabled there too, on the files alone, and none is stopped.
TEST_F(InstallDepsTest, WithoutSystemdRunningTheServicesAreStillDisabledForTheNextBoot) {
  systemdRuns_ = false;
  for (const char* package : {"cmake", "snmpd", "snmptrapd"}) missing(package);
  Installation run = install("test");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.log, (std::vector<std::string>{"install cmake snmpd snmptrapd (policy 101)",
                                               "disable snmpd.service snmptrapd.service snmptrapd.socket"}));
  expectNoPolicyLeft();
}

// Only services of packages installed now, and not enabled before, are kept from
// starting; a package removed but not purged comes back as it was left.
TEST_F(InstallDepsTest, OnlyServicesThisRunInstalledAreKeptFromStarting) {
  const struct {
    const char* what;
    std::vector<std::string> missing;
    std::string snmptrapdStatus;  // empty: not installed
    std::vector<std::string> enabledBefore;
    std::vector<std::string> disabled;  // empty: systemctl not asked
  } cases[] = {
      {"installed before: its services are left alone", {"python3"}, "", {}, {}},
      {"snmpd new, snmptrapd installed and running", {"snmpd"}, "", {"snmptrapd.service"}, {"snmpd.service"}},
      {"a socket unit enabled before stays", {"snmptrapd"}, "", {"snmptrapd.socket"}, {"snmptrapd.service"}},
      {"removed, not purged", {"snmpd"}, "deinstall ok config-files", {}, {"snmpd.service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    played_.write("log", "");
    for (const char* folder : {"status", "enabled"}) {
      RunTool("/bin/sh", {"-c", "rm -f " + played_.path() + folder + "/*"});
    }
    for (const std::string& package : c.missing) missing(package);
    if (!c.snmptrapdStatus.empty()) missing("snmptrapd", c.snmptrapdStatus);
    for (const std::string& unit : c.enabledBefore) enabled(unit);
    Installation run = install("test");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    std::string disabled;
    for (const std::string& line : run.log)
      if (line.rfind("disable ", 0) == 0) disabled = line;
    std::string expected;
    for (const std::string& unit : c.disabled) expected += (expected.empty() ? "disable --now " : " ") + unit;
    EXPECT_EQ(disabled, expected);
  }
}

// Another package manager holds a lock (a fresh machine's automatic upgrades, another
// set-up): the script says so and waits, and goes on once it is free.
TEST_F(InstallDepsTest, AHeldPackageLockIsWaitedForWithALineThatSaysSo) {
  missing("snmpd");
  HeldLock busy(lockFile(kFrontendLock));
  ASSERT_TRUE(busy.held());
  ToolProcess setUp("/usr/bin/unshare");
  ASSERT_TRUE(start(setUp, "test", {"ZEV_PACKAGE_LOCK_WAIT=600"})) << setUp.failure();
  EXPECT_EQ(setUp.readLine(kStateWaitMs), "Installing: snmpd");
  EXPECT_EQ(setUp.readLine(kStateWaitMs), "Waiting for the package lock /var/lib/dpkg/lock-frontend, held by " +
                                              ThisProcess() + ", at most 600 s in all (ZEV_PACKAGE_LOCK_WAIT)");
  EXPECT_TRUE(log().empty()) << "apt-get is not run while the lock is held";
  busy.release();
  EXPECT_EQ(exitStatus(setUp.waitForEnd(kStateWaitMs)), 0) << setUp.errorText();
  EXPECT_EQ(log(), (std::vector<std::string>{"install snmpd (policy 101)", "disable --now snmpd.service"}));
  expectNoPolicyLeft();
}

// Each of apt's and dpkg's locks, never freed: the script ends once its waits add up to
// the bound, with the lock, its holder and the setting that waits longer.
TEST_F(InstallDepsTest, APackageLockNeverFreedEndsTheSetUpAtTheBoundWithTheReason) {
  missing("cmake");
  for (const char* lock : kPackageLocks) {
    SCOPED_TRACE(lock);
    HeldLock busy(lockFile(lock));
    ASSERT_TRUE(busy.held());
    Installation run = install("run", {"ZEV_PACKAGE_LOCK_WAIT=1"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find(std::string("Waiting for the package lock /var/") + lock), std::string::npos);
    EXPECT_NE(run.output.find(std::string("the package lock /var/") + lock + " is still held by " + ThisProcess() +
                              " after 1 s; run this again once it is free, or set ZEV_PACKAGE_LOCK_WAIT to wait "
                              "longer (seconds)\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(run.log.empty());
  }
}

// Another package manager takes a lock between the script's look and apt-get's own (two
// set-ups at once): apt-get fails, and the script waits and tries again, or ends at the
// bound; its policy never stays behind.
TEST_F(InstallDepsTest, ALockTakenJustBeforeAptGetIsWaitedForAndTriedAgain) {
  const struct {
    const char* command;
    bool freed;
    std::vector<std::string> log;
  } cases[] = {
      {"update", true, {"update refused", "install snmpd (policy 101)", "disable --now snmpd.service"}},
      {"install", false, {"install refused"}},
  };
  missing("snmpd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    played_.remove("log");
    played_.remove("taken");
    played_.write(std::string("race-") + c.command, "");
    ToolProcess setUp("/usr/bin/unshare");
    ASSERT_TRUE(start(setUp, "test", {c.freed ? "ZEV_PACKAGE_LOCK_WAIT=600" : "ZEV_PACKAGE_LOCK_WAIT=1"}));
    ASSERT_TRUE(Eventually([&] { return !log().empty(); }, kStateWaitMs)) << setUp.errorText();
    HeldLock busy(lockFile(kFrontendLock));
    ASSERT_TRUE(busy.held());
    played_.write("taken", "");
    EXPECT_EQ(setUp.readLine(kStateWaitMs), "Installing: snmpd");
    if (c.freed) {
      EXPECT_NE(setUp.readLine(kStateWaitMs).find("Waiting for the package lock /var/lib/dpkg/lock-frontend"),
                std::string::npos);
      busy.release();
      EXPECT_EQ(exitStatus(setUp.waitForEnd(kStateWaitMs)), 0) << setUp.errorText();
    } else {
      EXPECT_EQ(exitStatus(setUp.waitForEnd(kStateWaitMs)), 1);
      EXPECT_NE(setUp.errorText().find("is still held by " + ThisProcess() + " after 1 s"), std::string::npos)
          << setUp.errorText();
    }
    EXPECT_EQ(log(), c.log);
    expectNoPolicyLeft();
  }
}

// apt-get fails for a lock whose holder has let go before the script looks (the other
// set-up was quick): its own error decides, and it is run again; any other failure ends
// the set-up with apt-get's status, at once.
TEST_F(InstallDepsTest, AnAptGetRefusedForALockFreedSinceIsTriedAgainAndNoOtherFailureIs) {
  const struct {
    const char* command;
    const char* error;
    int exitStatus;
    std::vector<std::string> log;
  } cases[] = {
      {"update", "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)", 0,
       {"update failed", "install cmake (policy none)"}},
      {"install", "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process "
                  "using it?", 0, {"install failed", "install cmake (policy none)"}},
      {"install", "E: Unable to locate package cmake", 100, {"install failed"}},
  };
  missing("cmake");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    played_.remove("log");
    played_.write(std::string("fail-") + c.command, std::string(c.error) + "\n");
    Installation run = install("run", {"ZEV_PACKAGE_LOCK_WAIT=600"});
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    EXPECT_EQ(run.log, c.log);
    EXPECT_NE(run.output.find(c.error), std::string::npos) << "apt-get's error is shown: " << run.output;
    EXPECT_EQ(run.output.find("tries again") != std::string::npos, c.exitStatus == 0) << run.output;
  }
}

}  // namespace
