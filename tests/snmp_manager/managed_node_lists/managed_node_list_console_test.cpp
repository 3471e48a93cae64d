// Managed node lists in a running SNMP data provider: the lists that the list
// configuration names load at start, and the console's LOADLIST hands a list to
// the managed-node-list server (or is told that none runs) and records it in the
// configuration.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "console_client.h"
#include "eventually.h"
#include "manager_routines.h"
#include "network_namespace.h"
#include "pdu_exchange.h"
#include "scratch_directory.h"
#include "snmp_provider_run.h"
#include "snmp_thread.h"
#include "zev/dp_types.h"
#include "zev0/hostnames.h"

namespace {

// The last component of the directory's name.
std::string DirectoryName(const ScratchDirectory& directory) {
  std::string path = directory.path();
  path.pop_back();
  return path.substr(path.rfind('/') + 1);
}

void* EndsAtOnce(void*) { ZEVS_EndThread(); }

TEST(ManagedNodeListConsoleTest, LoadListHandsTheListToTheServerAndTheConfigurationNamesIt) {
  RunInNetworkNamespace([] {
    // The list tasks' gets of nodes without SNMP end within the data provider's end.
    zevp::SetPDUwaitSecondForTests(50);
    SnmpProviderRun run;
    run.work().write("ZEVSLIST", "boot.lst\n");
    run.work().write("boot.lst", "127.0.0.2\n");
    run.work().write("nodes.lst", "LISTNAME=console\n127.0.0.1\n");
    ASSERT_TRUE(run.start());
    EXPECT_EQ(AwaitConsole(run.consolePort(), kStateWaitMs), GetPortReply(ZEV_DP_SNMP, run.consolePort()));
    EXPECT_TRUE(run.waitForTrace("Adding node <127.0.0.2> to managed node array")) << run.trace();
    ConsoleClient console;
    EXPECT_EQ(console.exchange(run.consolePort(), "LOADLIST nodes.lst", kStateWaitMs), "0 ");
    EXPECT_EQ(console.exchange(run.consolePort(), "LOADLIST missing.lst", kStateWaitMs), "60 ");
    EXPECT_EQ(run.work().read("ZEVSLIST"), "boot.lst\nnodes.lst\n");
    EXPECT_TRUE(run.waitForTrace(">>>Managed Node List request enqueued to Server"));
    EXPECT_TRUE(run.waitForTrace("Start Managed Node List worker task")) << run.trace();
    EXPECT_NE(run.stop(), nullptr);
  });
}

TEST(ManagedNodeListConsoleTest, WithoutTheServerTheListIsLoadedButNotHandedOver) {
  RunInNetworkNamespace([] {
    SnmpProviderRun run;
    run.managerRoutines().routines().managedNodeListServer = EndsAtOnce;
    run.work().write("nodes.lst", "127.0.0.1\n");
    ASSERT_TRUE(run.start());
    EXPECT_EQ(AwaitConsole(run.consolePort(), kStateWaitMs), GetPortReply(ZEV_DP_SNMP, run.consolePort()));
    ConsoleClient console;
    EXPECT_EQ(console.exchange(run.consolePort(), "LOADLIST nodes.lst", kStateWaitMs), "0 ");
    EXPECT_TRUE(run.waitForTrace("Managed Node List Server is inactive. Request not performed."));
    EXPECT_EQ(run.work().read("ZEVSLIST"), "nodes.lst\n");
    EXPECT_NE(run.stop(), nullptr);
  });
}

// The console listens at the host's address on the link. Another host there may name
// only a list file of the work directory: a full name, one that climbs out of it and the
// data provider's own community file are refused, and the file is not read. This host
// still names any file.
TEST(ManagedNodeListConsoleTest, AnotherHostsLoadListNamesOnlyAFileOfTheWorkDirectory) {
  RunInNetworkNamespace({{"10.77.0.1"}, ""}, [] {
    zevp::SetPDUwaitSecondForTests(50);
    // The data provider's sockets take the host name's address, chosen once per process.
    setenv("QFEB0_HOSTNAME", "10.77.0.1", 1);
    ASSERT_STREQ(ZEV0_LocalHostAddrString(), "10.77.0.1");
    SnmpProviderRun run;
    ScratchDirectory elsewhere("zev_lists_elsewhere");
    const std::string full = elsewhere.write("full.lst", "127.0.0.3\n");
    const std::string climbing = "../" + DirectoryName(elsewhere) + "/climbing.lst";
    elsewhere.write("climbing.lst", "127.0.0.5\n");
    const std::string fromHost = elsewhere.write("host.lst", "127.0.0.6\n");
    run.work().write("nodes.lst", "127.0.0.4\n");
    run.work().write("ZEVSCOMM", "127.0.0.7 private\n");
    // A name with a directory is opened as given: the climbing one from the work directory.
    ASSERT_EQ(chdir(run.work().path().c_str()), 0);
    ASSERT_TRUE(run.start());
    const unsigned short port = run.consolePort();
    EXPECT_EQ(AwaitConsole(port, kStateWaitMs, "10.77.0.1"), GetPortReply(ZEV_DP_SNMP, port));
    // The manager reads its list configuration (none yet) as the console serves: a list
    // loaded before would be loaded again then, and named after the others.
    EXPECT_TRUE(run.waitForTrace("Managed Node List configuration file")) << run.trace();

    const int mismatches = RunAsAnotherHost("10.77.0.9", [&] {
      const std::string answered = AwaitConsole(port, kStateWaitMs, "10.77.0.1", "10.77.0.9");
      if (answered.rfind("0 ", 0) != 0) {
        std::fprintf(stderr, "GETPORT from another host: <%s>\n", answered.c_str());
        return 1;
      }
      ConsoleClient console("10.77.0.9", "10.77.0.1");
      const std::pair<std::string, std::string> exchanges[] = {
          {"LOADLIST " + full, "60 "}, {"LOADLIST " + climbing, "60 "}, {"LOADLIST ZEVSCOMM", "60 "},
          {"LOADLIST nodes.lst", "0 "}};
      int count = 0;
      for (const auto& [command, reply] : exchanges) {
        const std::string got = console.exchange(port, command, kStateWaitMs);
        if (got != reply) std::fprintf(stderr, "%s: <%s>, not <%s>\n", command.c_str(), got.c_str(), reply.c_str());
        count += got != reply ? 1 : 0;
      }
      return count;
    });
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(run.waitForTrace("LoadList from another host names <" + full + ">")) << run.trace();
    EXPECT_TRUE(run.waitForTrace("LoadList from another host names <" + climbing + ">"));
    EXPECT_TRUE(run.waitForTrace("LoadList from another host names <ZEVSCOMM>, a settings file"));

    // From the host's own address and from loopback: any file.
    ConsoleClient own("10.77.0.1", "10.77.0.1");
    EXPECT_EQ(own.exchange(port, "LOADLIST " + fromHost, kStateWaitMs), "0 ");
    ConsoleClient loopback("127.0.0.1", "10.77.0.1");
    EXPECT_EQ(loopback.exchange(port, "LOADLIST " + full, kStateWaitMs), "0 ");
    EXPECT_TRUE(run.waitForTrace("Adding node <127.0.0.6> to managed node array")) << run.trace();
    EXPECT_TRUE(run.waitForTrace("Adding node <127.0.0.3> to managed node array"));
    EXPECT_EQ(run.work().read("ZEVSLIST"), "nodes.lst\n" + fromHost + "\n" + full + "\n");
    EXPECT_NE(run.stop(), nullptr);
    EXPECT_EQ(run.trace().find("127.0.0.5"), std::string::npos) << "the climbing name's file was not read";
    EXPECT_EQ(run.trace().find("Adding node <127.0.0.7>"), std::string::npos) << "no community became a node";
  });
}

}  // namespace
