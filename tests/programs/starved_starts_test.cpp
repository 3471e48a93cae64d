// The companion programs with a start of their own under every limit of open files from
// the lowest that they run under at all to the lowest that they serve under: a
// data-provider launcher (the six and zevpsnmp share its body; ASFS opens the most), the
// trap daemon and the ICMP daemon, each daemon also with its trace's file. Below that
// limit each start is refused before it opens anything but its trace: exit status 1 and
// its one line, naming the limit, what it leaves and the need, where a look-up that found
// no descriptor had been taken for a host name without an address; at it, the program
// serves and ends cleanly. In a network namespace of the test's own, whose trap port and
// input ports are the test's.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "free_port.h"
#include "limited_starts.h"
#include "network_namespace.h"
#include "scratch_directory.h"
#include "socket_tables.h"
#include "tool_process.h"

namespace {

constexpr char kRaiseIt[] = "ulimit -n raises it";
// Guards against a hang: programs under the sanitizers on a busy machine take seconds to
// start and end.
constexpr int kStartWaitMs = 60000;

int ExitCode(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits until the program serves (true) or has ended (false, with its wait status).
using ServesOrEnds = std::function<bool(ToolProcess&, int* status)>;

ServesOrEnds BindsUDPport(unsigned short port) {
  return [port](ToolProcess& program, int* status) {
    bool bound = false;
    Eventually([&] { return (*status = program.waitForEnd(0)) != -1 || (bound = UdpPortBound(port)); }, kStartWaitMs);
    return bound;
  };
}

// A data provider is ready once its registration is answered.
bool SaysReady(ToolProcess& program, int* status) {
  for (std::string line = program.readLine(kStartWaitMs); !line.empty(); line = program.readLine(kStartWaitMs))
    if (line == "DP ready") return true;
  *status = program.waitForEnd(kStartWaitMs);
  return false;
}

struct LimitedProgram {
  const char* title;
  std::string program;
  std::vector<std::string> settings;
  long held;  // when it counts: those given to a child, and its trace's file
  ServesOrEnds servesOrEnds;
};

// Each limit from the lowest that the program runs under, refused until the one that it
// serves under.
void ExpectRefusedUntilItServes(const LimitedProgram& c) {
  SCOPED_TRACE(c.title);
  auto startUnder = [&](rlim_t limit) {
    auto program = std::make_unique<ToolProcess>(c.program);
    program->limitOpenFiles(limit);
    EXPECT_TRUE(program->start({}, c.settings)) << program->failure();
    return program;
  };
  long needed = 0;
  auto expectRefused = [&](ToolProcess& program, int status, rlim_t limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(program.errorText(),
              DescriptorRefusal(c.program, limit, static_cast<long>(limit) - c.held, needed, kRaiseIt));
  };

  rlim_t serves = kLowestRunnableLimit;
  std::unique_ptr<ToolProcess> lowest = startUnder(serves);
  int status = -1;
  if (!c.servesOrEnds(*lowest, &status)) {
    needed = DescriptorNeedNamed(lowest->errorText());
    ASSERT_GT(needed, 0) << lowest->errorText();
    expectRefused(*lowest, status, serves);
    serves = static_cast<rlim_t>(needed + c.held);
    ForEachLimit<ToolProcess>(kLowestRunnableLimit + 1, serves, startUnder, [&](ToolProcess& program, rlim_t limit) {
      expectRefused(program, program.waitForEnd(kStartWaitMs), limit);
    });
    lowest = startUnder(serves);
    ASSERT_TRUE(c.servesOrEnds(*lowest, &status)) << "limit " << serves << ": " << lowest->errorText();
  }
  EXPECT_EQ(ExitCode(lowest->terminate(kStartWaitMs)), 0) << "limit " << serves;
  EXPECT_EQ(lowest->errorText(), "") << "limit " << serves;
}

TEST(StarvedStartsTest, BelowTheLimitItNeedsEachProgramIsRefusedWithItsLineAndAtThatLimitItServes) {
  RunInNetworkNamespace([] {
    AgentProcess agent;
    ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
    ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.errorText();
    ScratchDirectory traces("zev_starved_starts");
    const unsigned short daemonPort = FreeLoopbackPort();
    const std::vector<std::string> trapDaemon = {"ZEV_DP_HOSTNAME=127.0.0.1"};
    const std::vector<std::string> icmpDaemon = {"ZEV_DP_HOSTNAME=127.0.0.1",
                                                 "ZEVP_SNMP_NETDAEMON_PORT=" + std::to_string(daemonPort)};
    const LimitedProgram cases[] = {
        {"a launcher", "zevpasfs",
         SettingsWith(agent.dataProviderSettings(), {"ZEV_TRACE=*=0x80 >" + traces.file("launcher")}),
         kDescriptorsGivenToChild, SaysReady},
        {"the trap daemon", "zevstrap", trapDaemon, kDescriptorsGivenToChild, BindsUDPport(162)},
        {"the trap daemon with its trace's file", "zevstrap",
         SettingsWith(trapDaemon, {"ZEVP_SNMP_TRAP_VERBOSE=Y>" + traces.file("trap")}), kDescriptorsGivenToChild + 1,
         BindsUDPport(162)},
        {"the ICMP daemon", "zevsnetd", icmpDaemon, kDescriptorsGivenToChild, BindsUDPport(daemonPort)},
        {"the ICMP daemon with its trace's file", "zevsnetd",
         SettingsWith(icmpDaemon, {"ZEVP_SNMP_NETD_VERBOSE=Y>" + traces.file("icmp")}), kDescriptorsGivenToChild + 1,
         BindsUDPport(daemonPort)},
    };
    for (const LimitedProgram& c : cases) ExpectRefusedUntilItServes(c);
    EXPECT_EQ(agent.terminate(kStartWaitMs), 0) << agent.errorText();
  });
}

}  // namespace
