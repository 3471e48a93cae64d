// The agent program zeva350 from start-up to its end: what it starts, how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "free_port.h"
#include "held_trace.h"
#include "network_namespace.h"
#include "raw_action_requests.h"
#include "raw_dch_peer.h"
#include "silent_listener.h"
#include "zevraf_rows.h"

namespace {

// Guards against a hang: agents under the sanitizers, several at once on a busy machine,
// take seconds to start and end.
constexpr int kStartWaitMs = 60000;
constexpr int kEndWaitMs = 60000;
// A data provider looks at its threads every five seconds while it ends.
constexpr int kFileEndWaitMs = 90000;

void ExpectCleanEnd(AgentProcess& agent, int exitStatus) {
  EXPECT_EQ(exitStatus, 0) << agent.errorText();
  std::string trace = agent.traceText();
  size_t inProgress = trace.find("Dorvane Agent shutdown in progress");
  EXPECT_NE(inProgress, std::string::npos) << trace;
  EXPECT_NE(trace.find("Dorvane Agent shutdown complete", inProgress), std::string::npos);
  EXPECT_EQ(agent.errorText().find("Sanitizer"), std::string::npos) << agent.errorText();
}

// A data provider of the test's making on the connection: it registers the application
// NODEAPP with one group (a text Name and an integer Count) and puts its source srcA
// online, the subnode srcA:NODEAPP00. False when the agent refused either.
bool PutSourceOnline(rawdch::TcpPeer& provider, uint32_t* handle) {
  using namespace rawdch;
  StatusReply registered = provider.exchange(
      RegisterRequest("NODEAPP", "an application", {{"GRP1", "a group", 'P', 300, "Name,D,8, ,the name;Count,C,4, ,a count;"}}),
      kStartWaitMs);
  if (!registered.valid || registered.status != 0) return false;
  StatusReply online = provider.exchange(OnlineRequest("NODEAPP", "GRP1", "srcA"), kStartWaitMs);
  *handle = online.handle;
  return online.valid && online.hasHandle;
}

// Without data providers the agent runs until the framework's main loop ends: here, on
// SIGTERM. Both its ports are free again afterwards.
TEST(AgentProgramTest, WithoutDataProvidersTheAgentServesUntilItIsTerminated) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.traceText() << agent.errorText();
  ASSERT_TRUE(agent.waitForTrace("The framework listens", kStartWaitMs));
  ToolRun tables = agent.zevraf({"tables"});
  EXPECT_EQ(tables.exitStatus, 0) << tables.errors;
  ToolRun action = agent.zevraf({"action", "nobody:APP00", "'RESTART'"});
  EXPECT_EQ(action.exitStatus, 1);
  EXPECT_NE(action.errors.find("unknown subnode <nobody:APP00>"), std::string::npos) << action.errors;

  ExpectCleanEnd(agent, agent.terminate(kEndWaitMs));
  EXPECT_TRUE(agent.traceText().find("Waiting for startRAF thread to complete.") != std::string::npos);
  EXPECT_TRUE(LoopbackPortIsFree(agent.dchPort()));
  EXPECT_TRUE(LoopbackPortIsFree(agent.rafPort()));
}

// A data provider of the test's making: it registers an application over the DCH, puts a
// source online and sends rows; the agent makes it a subnode with a table that the
// management server samples, and routes the server's actions to it.
TEST(AgentProgramTest, ADataProvidersSourceBecomesASubnodeWhoseRowsAreSampledAndWhichTakesActions) {
  using namespace rawdch;
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.traceText() << agent.errorText();
  ASSERT_TRUE(agent.waitForTrace("Waiting for DP status change.", kStartWaitMs));

  TcpPeer provider(agent.dchPort());
  ASSERT_TRUE(provider.connected());
  uint32_t source = 0;
  ASSERT_TRUE(PutSourceOnline(provider, &source)) << agent.traceText();
  const std::string subnode = "srcA:NODEAPP00";

  std::vector<std::string> subnodes;
  EXPECT_TRUE(Eventually([&] { return !(subnodes = LinesWith(agent.zevraf({"subnodes"}), subnode)).empty(); },
                         kStartWaitMs))
      << agent.traceText();
  ASSERT_EQ(subnodes.size(), 1u);
  // The affinity: the product's 32-character subnode affinity code and the feature code.
  const std::string affinity = subnodes[0].substr(subnode.size() + 1, 43);
  EXPECT_EQ(affinity.substr(32), "00000000071");
  EXPECT_EQ(subnodes[0], subnode + "\t" + affinity + "\tNODEAPP\t03.00.00");
  std::vector<std::string> tables = LinesWith(agent.zevraf({"tables"}), "NODEAPP00\t");
  ASSERT_EQ(tables.size(), 1u) << agent.zevraf({"tables"}).output;
  const std::string table = tables[0].substr(tables[0].find('\t') + 1);

  for (uint32_t count : {5u, 6u}) {
    Message row = DataRequest(source, 0x11);
    row.text(kAttrName, "Name").text(kAttrValue, "first").text(kAttrName, "Count").u32(kAttrValue, count);
    StatusReply sent = provider.exchange(row.bytes(), kStartWaitMs);
    ASSERT_TRUE(sent.valid);
    ASSERT_EQ(sent.status, 0);
  }
  std::vector<std::string> rows;
  EXPECT_TRUE(Eventually(
      [&] { return !(rows = LinesWith(agent.zevraf({"sample", "NODEAPP00", table}), "\tfirst\t6")).empty(); },
      kStartWaitMs));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, subnode.size() + 1), subnode + "\t") << "the origin node is the subnode";

  TcpPeer parked(agent.dchPort());
  StatusReply waiting = parked.exchange(WaitForActionRequest(1, "srcA"), kStartWaitMs);
  ASSERT_TRUE(waiting.valid);
  ASSERT_EQ(waiting.status, 0);
  ToolRun action = agent.zevraf({"action", subnode, "'RESTART'", "-f", "now"});
  EXPECT_EQ(action.exitStatus, 0) << action.errors;
  EXPECT_EQ(action.output, "0\n");
  ActionMessage received = ReadActionMessage(parked.receive(kStartWaitMs));
  ASSERT_TRUE(received.valid);
  EXPECT_EQ(received.actionType, 1);
  EXPECT_EQ(received.name, "\"RESTART\"");
  EXPECT_TRUE(received.hasParms);
  EXPECT_EQ(received.parms, "-f now");
  EXPECT_EQ(received.owner, "_POLNAME_");
  EXPECT_EQ(received.node, subnode);

  ExpectCleanEnd(agent, agent.terminate(kEndWaitMs));
  EXPECT_TRUE(LoopbackPortIsFree(agent.dchPort()));
  EXPECT_TRUE(LoopbackPortIsFree(agent.rafPort()));
}

// An agent starting again announces its tables from its table-manager work file before
// their data providers are back. Until a table's definition is built, a sample of it
// answers that the table is not ready yet (zevraf's status for an error answered), and
// the agent traces no error for it; once the data provider is back, the table answers.
TEST(AgentProgramTest, ASampleOfARestoredTableBeforeItsDefinitionIsBuiltAnswersNotReadyYet) {
  AgentProcess agent;
  std::string table;
  {
    ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
    ASSERT_TRUE(agent.waitForTrace("Waiting for DP status change.", kStartWaitMs)) << agent.traceText();
    rawdch::TcpPeer provider(agent.dchPort());
    uint32_t source = 0;
    ASSERT_TRUE(PutSourceOnline(provider, &source)) << agent.traceText();
    ASSERT_TRUE(Eventually(
        [&] {
          std::vector<std::string> tables = TablesOf(agent, "NODEAPP00");
          return tables.size() == 1 && agent.zevraf({"sample", "NODEAPP00", table = tables[0]}).exitStatus == 0;
        },
        kStartWaitMs))
        << agent.traceText();
    ExpectCleanEnd(agent, agent.terminate(kEndWaitMs));
  }
  std::ifstream workFile(agent.directory() + "ZEVATBLS");
  std::string line;
  ASSERT_TRUE(std::getline(workFile, line));
  ASSERT_EQ(line, "NODEAPP00 " + table + " 0");

  const size_t firstLife = agent.traceText().size();
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(
      Eventually([&] { return agent.traceText().find("The framework listens", firstLife) != std::string::npos; },
                 kStartWaitMs))
      << agent.traceText();
  EXPECT_EQ(TablesOf(agent, "NODEAPP00"), std::vector<std::string>{table}) << "restored from the work file";
  ToolRun early = agent.zevraf({"sample", "NODEAPP00", table});
  EXPECT_EQ(early.exitStatus, 1);
  EXPECT_EQ(early.output, "");
  EXPECT_EQ(early.errors, "zevraf: the table <NODEAPP00> <" + table +
                              "> is not ready yet: its definition comes once a data provider puts a source of its "
                              "application online\n");
  std::string trace = agent.traceText().substr(firstLife);
  EXPECT_EQ(trace.find("Error"), std::string::npos) << trace;

  rawdch::TcpPeer provider(agent.dchPort());
  uint32_t source = 0;
  ASSERT_TRUE(PutSourceOnline(provider, &source)) << agent.traceText();
  ToolRun ready;
  EXPECT_TRUE(Eventually([&] { return (ready = agent.zevraf({"sample", "NODEAPP00", table})).exitStatus == 0; },
                         kStartWaitMs))
      << ready.errors << agent.traceText();
  EXPECT_EQ(ready.output.substr(0, ready.output.find('\n')), "ORIGINNODE\tName\tCount");
  provider.close();
  ExpectCleanEnd(agent, agent.terminate(kEndWaitMs));
  EXPECT_EQ(agent.traceText().find("_coInfo", firstLife), std::string::npos);
}

// The FILE data provider in the agent: a metafile named by the start-up configuration
// watches a file whose appended lines come back as the rows of its table. A row lives for
// its table's time-to-live from its arrival, and a sample may come one whole zevraf run
// after it (several seconds on a busy machine): 300 s outlast every wait below, and the
// file is read every second all the same (300 s over a sample factor of 300).
TEST(AgentProgramTest, LinesAppendedToAWatchedFileAreSampledFromItsTable) {
  AgentProcess agent;
  const std::string watched = agent.directory() + "counts.txt";
  {
    std::ofstream metafile(agent.directory() + "counts.mdl");
    metafile << "//APPL COUNTS @Counts of a test\n"
             << "//NAME TALLY P 300 @One line a tally\n"
             << "//SOURCE FILE " << watched << "\n"
             << "//ATTRIBUTES ' '\n"
             << "Label D 12 @What is counted\n"
             << "Tally C 100000 @How many\n";
    std::ofstream(agent.directory() + "ZEVPCNFG") << "counts.mdl\n";
    std::ofstream(watched) << "apples 6\n";  // a file that is there and not empty
  }
  ASSERT_TRUE(agent.start({"FILE"}, {"ZEVP_META_PATH=" + agent.directory(), "ZEVP_DP_SAMPLE_FACTOR=300"}))
      << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.traceText() << agent.errorText();
  std::string table;
  ASSERT_TRUE(Eventually(
      [&] {
        std::vector<std::string> tables = LinesWith(agent.zevraf({"tables"}), "COUNTS00\t");
        if (!tables.empty()) table = tables[0].substr(tables[0].find('\t') + 1);
        return !tables.empty() && !LinesWith(agent.zevraf({"subnodes"}), ":COUNTS00\t").empty();
      },
      kStartWaitMs))
      << agent.traceText();

  // Reading starts at the file's end once it is watched: lines go in until one comes back.
  int warmUp = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        std::ofstream(watched, std::ios::app) << "pears " << ++warmUp << "\n";
        return !LinesWith(agent.zevraf({"sample", "COUNTS00", table}), "\tpears\t").empty();
      },
      kStartWaitMs));
  for (int tally : {7, 8}) {
    std::ofstream(watched, std::ios::app) << "apples " << tally << "\n";
    std::vector<std::string> rows;
    EXPECT_TRUE(Eventually(
        [&] {
          return !(rows = LinesWith(agent.zevraf({"sample", "COUNTS00", table}), "\tapples\t" + std::to_string(tally)))
                      .empty();
        },
        kStartWaitMs))
        << agent.zevraf({"sample", "COUNTS00", table}).output;
  }
  ExpectCleanEnd(agent, agent.terminate(kFileEndWaitMs));
  EXPECT_NE(agent.traceText().find("Thread for DP <FILE> completed."), std::string::npos);
}

// The shipped example (make run) ended as Ctrl-C ends it, by SIGTERM: the data provider
// takes its sources offline, the agent tears down in order, and nothing of it is traced
// as an error or a warning.
TEST(AgentProgramTest, ANormalShutDownOfTheShippedExampleTracesNoErrorAndNoWarning) {
  AgentProcess agent;
  const std::string work = agent.directory();
  std::ofstream(work + "ZEVPCNFG") << "hostload.mdl\n";
  std::ofstream(work + "loadavg.txt") << "0.10 0.20 0.30 1/100 4242\n";
  std::ofstream(work + "meminfo.txt") << "MemTotal 1000\nMemFree 500\n";
  ASSERT_TRUE(agent.start({"FILE"}, {"ZEVP_META_PATH=" ZEV_EXAMPLES_DIR, "ZEV_TRACE=*=0x80 >" + work + "agent.trc"}))
      << agent.failure();
  ASSERT_TRUE(Eventually(
      [&] {
        ToolRun subnodes = agent.zevraf({"subnodes"});
        return !LinesWith(subnodes, ":HOSTLOAD00\t").empty() && !LinesWith(subnodes, ":DVAGENT00\t").empty();
      },
      kStartWaitMs))
      << agent.traceText();
  ASSERT_TRUE(RowSampled(agent, "HOSTLOAD00", "\tMemFree\t", kStartWaitMs)) << agent.traceText();

  ExpectCleanEnd(agent, agent.terminate(kFileEndWaitMs));
  std::string trace = agent.traceText();
  EXPECT_NE(trace.find("Signal process termination."), std::string::npos) << "the data provider ended: " << trace;
  for (const char* complaint : {"Error", "Warning", "failed"})
    EXPECT_EQ(trace.find(complaint), std::string::npos) << complaint << " in " << trace;
}

// The HTTP data provider in the agent: its application Internet becomes a subnode with
// the tables Managed_URL and URL_Objects; SIGTERM ends it in order.
TEST(AgentProgramTest, TheHTTPDataProvidersInternetApplicationIsASubnodeWithItsTwoTables) {
  AgentProcess agent;
  std::ofstream(agent.directory() + "ZEVPURLS") << "shop.example/index.html INTERVAL=120 USER=ops\n";
  ASSERT_TRUE(agent.start({"HTTP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.traceText() << agent.errorText();
  std::vector<std::string> tables;
  ASSERT_TRUE(Eventually(
      [&] {
        tables = LinesWith(agent.zevraf({"tables"}), "INTERNET00\t");
        return tables.size() == 2 && !LinesWith(agent.zevraf({"subnodes"}), ":INTERNET00\t").empty();
      },
      kStartWaitMs))
      << agent.traceText();
  // Each table's sample begins with its columns: the origin node, then the attributes.
  std::vector<std::string> columns;
  for (const std::string& table : tables) {
    std::string sample = agent.zevraf({"sample", "INTERNET00", table.substr(table.find('\t') + 1)}).output;
    columns.push_back(sample.substr(0, sample.find('\n')));
  }
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "ORIGINNODE\tURL\tObject_Name\tObject_Size",
                         "ORIGINNODE\tURL\tStatus\tStatus_Timestamp\tPage_Title\tPage_Size\tCurrent_Response_Time\t"
                         "Maximum_Response_Time\tAverage_Response_Time\tPage_Objects\tTotal_Object_Size\tUser_Name\t"
                         "URL_Alias\tISP_Name\tServer_Type\tTotal_Samples_Taken\tStatus_Interval\tHTTP_Version",
                     }));
  std::vector<std::string> subnodes = LinesWith(agent.zevraf({"subnodes"}), ":INTERNET00\t");
  ASSERT_EQ(subnodes.size(), 1u);
  EXPECT_NE(subnodes[0].find("\tINTERNET\t"), std::string::npos) << subnodes[0];

  ExpectCleanEnd(agent, agent.terminate(kFileEndWaitMs));
  EXPECT_NE(agent.traceText().find("Thread for DP <HTTP> completed."), std::string::npos);
}

// SIGTERM while its data provider's start still waits for a DCH that does not answer
// (the data provider looks for it on another loopback address, with a reply wait far
// beyond the test): the start ends there, and the agent in order.
TEST(AgentProgramTest, SigtermWhileItsDataProviderWaitsForAnUnansweredDCHEndsTheAgentInOrder) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"FILE"}, {"ZEVP_DCH_HOST=127.0.0.2", "ZEVP_DCH_REPLY_WAIT=600"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace("The framework listens", kStartWaitMs)) << agent.traceText() << agent.errorText();
  ASSERT_TRUE(agent.waitForTrace(">>>>> Wait 1 DCH status for request", kStartWaitMs)) << agent.traceText();
  ExpectCleanEnd(agent, agent.terminate(kFileEndWaitMs));
  std::string trace = agent.traceText();
  EXPECT_NE(trace.find("***** Data provider start-up ended: shut-down requested"), std::string::npos);
  EXPECT_NE(trace.find("Thread for DP <FILE> completed."), std::string::npos);
}

// The signal ignored in the programs the test starts meanwhile, as a job started with &
// by a shell without job control inherits SIGINT (make run's agent).
class IgnoredByChildren {
 public:
  explicit IgnoredByChildren(int signalNumber) : signalNumber_(signalNumber) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigaction(signalNumber_, &ignored, &before_);
  }
  ~IgnoredByChildren() { sigaction(signalNumber_, &before_, nullptr); }

 private:
  int signalNumber_;
  struct sigaction before_ {};
};

// Ctrl-C ends an agent that inherited SIGINT ignored in order, and a second one while it
// ends stops it at once: killed by SIGINT, without the rest of its end. The agent is held
// in its end by its trace, which the test stops reading once the first was taken (the end
// itself takes seconds, which a busy machine may not leave the test).
TEST(AgentProgramTest, CtrlCEndsAnAgentThatInheritedItIgnoredAndASecondOneStopsItAtOnce) {
  for (int interrupts : {1, 2}) {
    SCOPED_TRACE(interrupts);
    AgentProcess agent;
    std::unique_ptr<HeldTrace> heldTrace;
    std::vector<std::string> settings;
    if (interrupts == 2) {
      heldTrace = std::make_unique<HeldTrace>(agent.directory(), "Signal 2 received: the agent ends");
      ASSERT_TRUE(heldTrace->opened());
      settings.push_back(heldTrace->setting());
    }
    {
      IgnoredByChildren ignored(SIGINT);
      ASSERT_TRUE(agent.start({"FILE"}, settings)) << agent.failure();
    }
    // Its data provider serves: a signal no longer ends its start, but the data provider.
    ASSERT_TRUE(Eventually([&] { return !LinesWith(agent.zevraf({"subnodes"}), ":DVAGENT00\t").empty(); },
                           kStartWaitMs))
        << (heldTrace ? heldTrace->text() : agent.traceText());
    ASSERT_EQ(kill(agent.pid(), SIGINT), 0);
    if (interrupts == 1) {
      ExpectCleanEnd(agent, agent.waitForExit(kFileEndWaitMs));
      EXPECT_NE(agent.traceText().find("Thread for DP <FILE> completed."), std::string::npos);
      continue;
    }
    ASSERT_TRUE(heldTrace->waitHeld(kEndWaitMs)) << heldTrace->text();
    ASSERT_EQ(kill(agent.pid(), SIGINT), 0);
    const int status = agent.waitForEnd(kEndWaitMs);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    const std::string trace = heldTrace->readToEnd(kEndWaitMs);
    EXPECT_NE(trace.find("Signal 2 received: the agent ends"), std::string::npos);
    EXPECT_EQ(trace.find("Dorvane Agent shutdown in progress"), std::string::npos) << trace;
  }
}

// Another process holds the agent's DCH port: the agent's DCH server cannot start, and
// the agent ends at once, before any data provider, with exit code 1 and the reason, in
// its trace and on standard error.
TEST(AgentProgramTest, ADCHportTakenByAnotherProcessEndsTheAgentWithExitCodeOne) {
  AgentProcess agent;
  SilentListener other(agent.dchPort());
  ASSERT_TRUE(other.listening());
  ASSERT_TRUE(agent.start({"FILE"})) << agent.failure();
  EXPECT_EQ(agent.waitForExit(kEndWaitMs), 1) << agent.traceText();
  std::string trace = agent.traceText();
  EXPECT_NE(trace.find("Error: Could not open TCP/UDP sockets bound to Dorvane_Agent DCH port " +
                       std::to_string(agent.dchPort())),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("Starting DP thread"), std::string::npos);
  EXPECT_NE(agent.errorText().find("zeva350: the DCH port " + std::to_string(agent.dchPort()) +
                                   " cannot be had (Address already in use): another process of this host holds it "
                                   "(another agent?); ZEVA_DCH_PORT chooses "
                                   "another (the product specification's DCH_PORT_NUMBER, else 1919, when unset)\n"),
            std::string::npos)
      << agent.errorText();
}

// A local host name that is an address of the host (QFEB0_HOSTNAME): every socket of
// the agent is bound to it, and so is its DCH, where its data provider's source
// becomes a subnode. A DCH address beside it (ZEVA_DCH_ADDR) would be reached by no
// client: the agent is refused with the reason.
TEST(AgentProgramTest, AHostNameThatIsAnAddressWorksAndADCHaddressBesideItIsRefused) {
  RunInNetworkNamespace({{"10.77.0.1"}, ""}, [] {
    {
      AgentProcess refused;
      ASSERT_TRUE(refused.start({"FILE"}, {"QFEB0_HOSTNAME=10.77.0.1", "ZEVA_DCH_ADDR=127.0.0.1"}))
          << refused.failure();
      EXPECT_EQ(refused.waitForExit(kEndWaitMs), 1) << refused.traceText();
      EXPECT_EQ(refused.errorText().rfind("zeva350: the DCH address <127.0.0.1> is not the address <10.77.0.1> of "
                                          "the local host name in effect <10.77.0.1>, to which Dorvane_Agent DCH "
                                          "port " +
                                              std::to_string(refused.dchPort()) + " is bound",
                                          0),
                0u)
          << refused.errorText();
    }
    AgentProcess agent;
    ASSERT_TRUE(agent.start({"FILE"}, {"QFEB0_HOSTNAME=10.77.0.1", "ZEVA_DCH_ADDR="})) << agent.failure();
    EXPECT_TRUE(Eventually([&] { return !LinesWith(agent.zevraf({"subnodes"}), ":DVAGENT00\t").empty(); },
                           kFileEndWaitMs))
        << agent.traceText();
    ExpectCleanEnd(agent, agent.terminate(kFileEndWaitMs));
  });
}

TEST(AgentProgramTest, TheClientProcessIsStartedFromTheSearchPath) {
  AgentProcess agent;
  const std::string marker = agent.directory() + "dpstub.marker";
  const char* tools = std::getenv("ZEV_TEST_TOOLS");
  ASSERT_NE(tools, nullptr);
  ASSERT_TRUE(agent.start({"NODP"}, {"ZEVA_CLIENT_PROCESS=zevdpstub", "ZEV_TEST_DPSTUB_MARKER=" + marker,
                                     "PATH=" + std::string(tools) + ":/usr/bin:/bin"}))
      << agent.failure();
  EXPECT_TRUE(agent.waitForTrace("Process <zevdpstub> successfully started", kStartWaitMs)) << agent.traceText();
  ASSERT_TRUE(agent.waitForTrace("The framework listens", kStartWaitMs)) << agent.traceText();
  ExpectCleanEnd(agent, agent.terminate(kEndWaitMs));
  std::string ranAs;
  Eventually(
      [&] {
        std::ifstream in(marker);
        std::getline(in, ranAs);
        return !ranAs.empty();
      },
      kStateWaitMs);
  EXPECT_EQ(ranAs, "zevdpstub");
}

// A packaged product (a code of its own) starts the data providers its specification
// lists, whatever the arguments say.
std::vector<std::string> PackagedProduct(const std::string& dpToStart) {
  return {"PRODUCT_CODE=XY",        "NODE_TYPE=XY",         "PRODUCT_NAME=Packaged",
          "AGENT_AFF_NAME=AFF_DORVANE",  "SUBNODE_AFF_NAME=AFF_DORVANE_DATA", "DP_TO_START=" + dpToStart,
          "DCH_PORT_NUMBER=1919",   "DP_PORT_OFFSET=0",      "INITCNFG_FILE_NAME=XYCNFG",
          "ZEVATBLS_FILE_NAME=XYTBLS"};
}

// Its SNMP data provider, without the product's network application, ends at once
// (in a network namespace of its own, as every SNMP data provider runs in the tests).
TEST(AgentProgramTest, APackagedProductStartsTheDataProvidersItsSpecificationLists) {
  RunInNetworkNamespace([] {
    AgentProcess agent(PackagedProduct("SNMP"));
    ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
    EXPECT_EQ(agent.waitForExit(kEndWaitMs), 0) << agent.traceText();
    EXPECT_NE(agent.traceText().find("Thread for DP <SNMP> completed."), std::string::npos) << agent.traceText();
  });
}

// Without a product specification the agent says which file it looked for, why it did not
// serve and which settings name it.
TEST(AgentProgramTest, AMissingProductSpecificationOrListOfDataProvidersEndsTheAgentWithExitCodeOne) {
  const struct {
    const char* title;
    std::vector<std::string> product;
    const char* fileName;  // null: the one written
    const char* traced;
    const char* why;       // on standard error, null for none
  } cases[] = {
      {"no file", AgentProcess::DefaultProduct(), "NOSUCHFILE",
       "Error: Initialization of Product Specification File failed.", "NOSUCHFILE (No such file or directory)"},
      {"a file that is none", AgentProcess::DefaultProduct(), "NOTAPSF",
       "Error: Initialization of Product Specification File failed.",
       "NOTAPSF (its contents were refused; ZEV_TRACE='*=0x80 prodspec=0x180' traces why)"},
      {"no data provider listed", PackagedProduct("NONE"), nullptr, "Error: ZEV0_QueryProductSpec(ZEV2_DP_TO_START)",
       nullptr},
  };
  for (const auto& missing : cases) {
    SCOPED_TRACE(missing.title);
    AgentProcess agent(missing.product);
    std::vector<std::string> settings;
    if (missing.fileName != nullptr) {
      settings.push_back(std::string("ZEV_PRODSPEC_NAME=") + missing.fileName);
      std::ofstream(agent.directory() + "NOTAPSF") << "not a product specification\n";
      settings.push_back("ZEV_PRODSPEC_PATH=" + agent.directory());
    }
    ASSERT_TRUE(agent.start({"NODP"}, settings)) << agent.failure();
    EXPECT_EQ(agent.waitForExit(kEndWaitMs), 1);
    EXPECT_NE(agent.traceText().find(missing.traced), std::string::npos) << agent.traceText();
    if (missing.why == nullptr) continue;
    EXPECT_NE(agent.errorText().find("zeva350: no usable product specification " + agent.directory() + missing.why +
                                     ": ZEV_PRODSPEC_PATH names its directory"),
              std::string::npos)
        << agent.errorText();
    EXPECT_NE(agent.errorText().find("ZEV_PRODSPEC_NAME its file name (ZEVPSF when unset)"), std::string::npos);
  }
}

// A data provider that cannot run here, named by an argument, the startup variable or a
// packaged product's specification, or a transport that is not there: the agent ends
// with exit code 1 and says why, before its DCH server, its status monitor or any data
// provider has started.
TEST(AgentProgramTest, ADataProviderThatCannotRunIsRefusedBeforeAnythingStarts) {
  const struct {
    const char* title;
    std::vector<std::string> product;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;
    std::string why;
  } cases[] = {
      {"APPC", AgentProcess::DefaultProduct(), {"APPC"}, {}, "the data-provider type APPC is not supported"},
      {"ODBC after FILE", AgentProcess::DefaultProduct(), {"file,odbc"}, {}, "the data-provider type ODBC"},
      {"SMTP", AgentProcess::DefaultProduct(), {"SMTP"}, {}, "the data-provider type SMTP"},
      {"MQUE", AgentProcess::DefaultProduct(), {"mque"}, {}, "the data-provider type MQUE"},
      {"MSMQ", AgentProcess::DefaultProduct(), {"FILE", "MSMQ"}, {}, "the data-provider type MSMQ"},
      {"ODBC of a packaged product", PackagedProduct("ODBC"), {"NODP"}, {}, "the data-provider type ODBC"},
      {"the startup variable's APPC", AgentProcess::DefaultProduct(), {}, {"ZEVA_STARTUP_DP=file,appc"},
       "the data-provider type APPC"},
      {"a name of the startup variable that is none", AgentProcess::DefaultProduct(), {"TEST"},
       {"ZEVA_STARTUP_DP=file,fiel"}, "ZEVA_STARTUP_DP names <FIEL>, which is no data-provider type"},
      {"the RPC transport", AgentProcess::DefaultProduct(), {"FILE"}, {"ZEVP_DP_TRANSPORT=R"},
       "ZEVP_DP_TRANSPORT=R asks for the RPC transport, which is not supported"},
      // Taken for TCP/IP, it hid a mistyped setting.
      {"a transport that is none", AgentProcess::DefaultProduct(), {"FILE"}, {"ZEVP_DP_TRANSPORT=X"},
       "ZEVP_DP_TRANSPORT <X> names no DCH transport: leave it unset, or set I (TCP/IP)"},
  };
  std::vector<std::unique_ptr<AgentProcess>> agents;
  for (const auto& refused : cases) {
    agents.push_back(std::make_unique<AgentProcess>(refused.product));
    ASSERT_TRUE(agents.back()->start(refused.arguments, refused.settings)) << agents.back()->failure();
  }
  for (size_t n = 0; n < agents.size(); ++n) {
    SCOPED_TRACE(cases[n].title);
    AgentProcess& agent = *agents[n];
    EXPECT_EQ(agent.waitForExit(kEndWaitMs), 1) << agent.traceText();
    EXPECT_NE(agent.errorText().find("zeva350: " + cases[n].why), std::string::npos) << agent.errorText();
    std::string trace = agent.traceText();
    EXPECT_NE(trace.find("Error: " + cases[n].why), std::string::npos) << trace;
    for (const char* started : {"DCH port", "monitorDPStatus", "Starting DP thread", "Input DP Type", "startup complete"})
      EXPECT_EQ(trace.find(started), std::string::npos) << started << " in " << trace;
  }
}

}  // namespace
