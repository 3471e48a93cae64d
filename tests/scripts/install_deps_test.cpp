// scripts/install-deps.sh with Debian's package and service tools played by scripts of
// the test, in a mount namespace of its own: /usr/sbin (where the script puts its
// policy-rc.d) and /run (where it looks for systemd) are empty folders there, so that
// nothing of the machine's is touched. The played tools log what they were asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "tool_process.h"

namespace {

// dpkg-query answers from status/<package> ("install ok installed" when absent);
// apt-get logs its install and whether a policy kept services from starting;
// systemctl answers is-enabled from enabled/<unit> and logs what it disables.
const char* const kPlayedTools[][2] = {
    {"dpkg-query",
     "#!/bin/sh\nfor pkg; do :; done\nif [ -f \"$PLAYED/status/$pkg\" ]; then cat \"$PLAYED/status/$pkg\"; "
     "else printf 'install ok installed'; fi\n"},
    {"apt-get",
     "#!/bin/sh\n[ \"$1\" = update ] && exit 0\npolicy=none\n[ -x /usr/sbin/policy-rc.d ] && "
     "{ /usr/sbin/policy-rc.d snmpd start; policy=$?; }\nshift 4\necho \"install $* (policy $policy)\" >> "
     "\"$PLAYED/log\"\n"},
    {"systemctl",
     "#!/bin/sh\ncase \"$1\" in is-enabled) [ -f \"$PLAYED/enabled/$3\" ];; disable) shift; echo \"disable $*\" >> "
     "\"$PLAYED/log\";; esac\n"},
};

struct Installation {
  int exitStatus;
  std::string output;
  std::vector<std::string> log;
};

class InstallDepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"bin", "status", "enabled"}) mkdir((played_.path() + folder).c_str(), 0755);
    for (const auto& tool : kPlayedTools) {
      played_.write(std::string("bin/") + tool[0], tool[1]);
      chmod(played_.file(std::string("bin/") + tool[0]).c_str(), 0755);
    }
  }

  void missing(const std::string& package, const std::string& status = "unknown ok not-installed") {
    played_.write("status/" + package, status);
  }
  void enabled(const std::string& unit) { played_.write("enabled/" + unit, ""); }

  Installation install(const std::string& use) {
    const std::string script = "mount -t tmpfs none /usr/sbin && mount -t tmpfs none /run && mkdir -p /run/systemd/system"
                               " && exec bash " ZEV_INSTALL_DEPS " " + use;
    ToolRun run = RunTool("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                          {"PLAYED=" + played_.path(), "PATH=" + played_.path() + "bin:/usr/bin:/bin"});
    Installation result{run.exitStatus, run.output + run.errors, {}};
    std::ifstream log(played_.file("log"));
    for (std::string line; std::getline(log, line);) result.log.push_back(line);
    return result;
  }

  ScratchDirectory played_{"zev_install_deps"};
};

TEST_F(InstallDepsTest, NothingMissingIsQuietAndAsksNothing) {
  for (const char* use : {"run", "test"}) {
    SCOPED_TRACE(use);
    Installation run = install(use);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.log.empty());
  }
  EXPECT_NE(install("").exitStatus, 0) << "a use must be named";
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

}  // namespace
