// Programs whose work cannot start: each ends with exit status 1 and one line on
// standard error that names the cause and the setting that changes it, beside the
// system's own message where it has one. In a network namespace of the test's own, so
// that the trap port and every other port it holds are its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "free_port.h"
#include "network_namespace.h"
#include "scratch_directory.h"
#include "silent_listener.h"
#include "socket_tables.h"
#include "tool_process.h"
#include "udp_peer.h"
#include "zev/dp_types.h"

namespace {

constexpr char kAlreadyActive[] = "ZEVPV89E Same type DP is already active in the system. DP startup ended.\n";

struct FailedStart {
  const char* title;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> settings;
  std::string output;              // the system's own message on standard output
  std::vector<std::string> named;  // what the line on standard error names
};

// An agent beside the one of the test, on ports of its own but those given.
std::vector<std::string> OtherAgent(const AgentProcess& first, const ScratchDirectory& work,
                                    const std::vector<std::string>& given) {
  return SettingsWith(first.dataProviderSettings(),
                      SettingsWith({"ZEVA_DCH_PORT=" + std::to_string(FreeLoopbackPort()),
                                    "ZEVA_RAF_PORT=" + std::to_string(FreeLoopbackPort()),
                                    "ZEVA_DCH_ADDR=127.0.0.1", "QFEB0_HOSTNAME=localhost",
                                    "ZEV_WORK_PATH=" + work.path()},
                                   given));
}

TEST(FailedStartTest, AProgramThatCannotStartSaysWhyOnStandardErrorAndEndsWithOne) {
  RunInNetworkNamespace([] {
    // A FILE data provider runs: its console port is taken for every other of its type.
    AgentProcess first;
    ASSERT_TRUE(first.start({"FILE"})) << first.failure();
    const unsigned short filePort = static_cast<unsigned short>(first.consoleBase() + ZEV_DP_FILE);
    ASSERT_TRUE(Eventually([&] { return UdpPortBound(filePort); }, kStateWaitMs)) << first.traceText();

    UdpPeer trapPort("127.0.0.1", 162);
    const unsigned short daemonPort = FreeLoopbackPort();
    UdpPeer heldDaemonPort("0.0.0.0", daemonPort);
    SilentListener heldManagementPort;
    ASSERT_TRUE(trapPort.bound() && heldDaemonPort.bound() && heldManagementPort.listening());
    const std::string management = std::to_string(heldManagementPort.port());
    ScratchDirectory empty("zev_no_product");
    ScratchDirectory work("zev_failed_start");
    const std::vector<std::string> noProduct = {"ZEV_PRODSPEC_PATH=" + empty.path(), "ZEV_WORK_PATH=" + empty.path()};
    const std::string productRefused = "no usable product specification " + empty.path() +
                                       "ZEVPSF (No such file or directory): ZEV_PRODSPEC_PATH names its directory";

    const FailedStart cases[] = {
        {"a launcher without a product specification", "zevpfile", {}, noProduct, "",
         {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"the batch job without a product specification", "zevb350", {"-M", "m.mdl"}, noProduct,
         "ERROR: Batch job DP start up initialization unsuccessful\n",
         {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"the console without a product specification", "zevpcon", {"List"}, noProduct,
         "Product specification initialization failed.\n", {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"a second launcher of a type that runs", "zevpfile", {}, first.dataProviderSettings(), kAlreadyActive,
         {"console port " + std::to_string(filePort) + " cannot be had (Address already in use)",
          "ZEVP_DPCONSOLE_PORT sets another base (now " + std::to_string(first.consoleBase())}},
        {"a second agent with the same data-provider type", "zeva350", {"FILE"}, OtherAgent(first, work, {}),
         kAlreadyActive,
         {"console port " + std::to_string(filePort) + " cannot be had", "ZEVP_DPCONSOLE_PORT"}},
        {"the trap daemon with port 162 taken", "zevstrap", {}, {"ZEV_DP_HOSTNAME=127.0.0.1"}, "",
         {"UDP port 162 of 127.0.0.1 cannot be had (Address already in use)", "ZEV_DP_HOSTNAME chooses the address"}},
        {"the ICMP daemon with its port taken", "zevsnetd", {},
         {"ZEVP_SNMP_NETDAEMON_PORT=" + std::to_string(daemonPort), "ZEV_DP_HOSTNAME=127.0.0.1"}, "",
         {"UDP port " + std::to_string(daemonPort) + " cannot be had (Address already in use)",
          "ZEVP_SNMP_NETDAEMON_PORT chooses another"}},
        {"the ICMP daemon with a port setting that names none", "zevsnetd", {},
         {"ZEVP_SNMP_NETDAEMON_PORT=79x80"}, "", {"ZEVP_SNMP_NETDAEMON_PORT <79x80> names no port (1 to 65535)"}},
        {"an agent whose management port is taken", "zeva350", {"NODP"},
         OtherAgent(first, work,
                    {"ZEVA_RAF_PORT=" + management, "ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())}),
         "",
         {"the management-server port 127.0.0.1:" + management + " cannot be listened on (Address already in use)",
          "ZEVA_RAF_PORT chooses another (1920 when unset)"}},
    };
    for (const FailedStart& failed : cases) {
      SCOPED_TRACE(failed.title);
      // The trace goes to a file: standard error holds the program's own line alone.
      ToolRun run = RunTool(failed.program, failed.arguments,
                            SettingsWith(failed.settings, {"ZEV_TRACE=*=0x80 >" + work.file("trace")}), kStateWaitMs,
                            work.path());
      EXPECT_EQ(run.exitStatus, 1) << run.errors;
      EXPECT_EQ(run.errors.rfind(failed.program + ": ", 0), 0u) << run.errors;
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
      for (const std::string& name : failed.named) EXPECT_NE(run.errors.find(name), std::string::npos) << name;
      if (!failed.output.empty()) {
        EXPECT_EQ(run.output, failed.output);
      }
    }

    EXPECT_EQ(first.terminate(kStateWaitMs * 2), 0) << first.errorText();
  });
}

}  // namespace
