// Deleting a loaded application, called as the console will call it, with the
// DCH answered here: partner sources marked for their server and taken offline,
// SNMP collections stopped, routing blocks left, the application unregistered,
// logged and freed. (tests/provider/model/internal_routing/model_road_test runs it in
// a data provider whose file server reads and routes.)
#include "application_deletion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "answering_agent.h"
#include "application_entry.h"
#include "dp_anchor.h"
#include "dp_log_recorder.h"
#include "eventually.h"
#include "internal_routing_block.h"
#include "io_entry.h"
#include "metafile_fixture.h"
#include "port_variable_listener.h"
#include "process_entry.h"
#include "request_state_machine.h"
#include "routine_overrides.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trace_capture.h"
#include "zev/dp_types.h"
#include "zev0/hostnames.h"

namespace {

using Lines = std::vector<std::string>;

// What the socket request machine saw of each partner it took offline.
Lines partnersSeen;
// Records first and then runs the real state machine, so the deletion goes on as usual. The order
// matters because the machine may change the fields being noted. "lent" means that the caller is
// the anchor's own pStatPE and not another process entry.
void SeePartner(DPAB* anchor, ProcessEntry* caller, IOEntry* partner, int n, char* buffer) {
  partnersSeen.push_back(std::string(partner->Source->Table->TableName) + " active=" + std::to_string(partner->Active) +
                         " dropped=" + std::to_string(partner->NewBinding) +
                         (caller == anchor->pStatPE ? " lent" : " own"));
  ZEVP_ProcessSockRequestByState(anchor, caller, partner, n, buffer);
}

std::vector<ApplicationEntry*> seenOffline;
// Records the application and does nothing else, so no SNMP work is carried out.
void SeeApplicationOffline(DPAB*, ApplicationEntry* application) { seenOffline.push_back(application); }
std::vector<SourceEntry*> seenStopped;
void SeeCollectionStopped(SourceEntry* source) { seenStopped.push_back(source); }

// Compares addresses and never reads through the wanted pointer, so it can be asked about an
// application that has already been freed.
bool Loaded(DPAB* anchor, const ApplicationEntry* wanted) {
  for (ApplicationEntry* application = anchor->applications; application != nullptr; application = application->next)
    if (application == wanted) return true;
  return false;
}

class ApplicationDeletionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZEV_DP_HOSTNAME", "localhost", 1);
    ZEV0_LocalHostNameString();
  }
  void SetUp() override {
    // The three lists are global and outlive a test, so they are emptied before each one.
    partnersSeen.clear();
    seenOffline.clear();
    seenStopped.clear();
    overrides_.routines().processSockRequestByState = SeePartner;
    overrides_.routines().snmpApplOffline = SeeApplicationOffline;
    overrides_.routines().stopSNMPcollection = SeeCollectionStopped;
  }

  // Parses as a validation run: nothing is registered, the sources stay in their first state and
  // no load message reaches the log. The tests then set the states they need. A failed parse is
  // recorded and null returned, so callers check the result before using it.
  ApplicationEntry* load(const std::string& name, const Lines& lines) {
    models_.write(name, lines);
    ApplicationEntry* application = models_.parse(name).application;
    EXPECT_NE(application, nullptr) << name;
    return application;
  }
  // Groups count from 0 in the order of the metafile. The walk has no end check, so the group must
  // exist.
  static SourceEntry* SourceOf(ApplicationEntry* application, int group) {
    TableEntry* table = application->FirstTable;
    for (int i = 0; i < group; ++i) table = table->next;
    return table->FirstSource;
  }

  // Declared first because agent_ is built from its anchor; being destroyed last, it also keeps
  // that anchor valid while agent_ is taken down.
  MetafileFixture models_;
  AnsweringAgent agent_{models_.anchor()};
  RoutineOverrides overrides_;
  DPlogRecorder log_;
};

TEST_F(ApplicationDeletionTest, PartnersAreDroppedAndTheSourcesTheAgentShowsGoOffline) {
  // Listens in place of the data provider's socket server, and must exist before the deletion
  // sends its interrupts.
  PortVariableListener socketServer("ZEVP_DP_PORT");
  models_.anchor()->dpType = ZEV_DP_SOCK;
  ApplicationEntry* application =
      load("partners.mdl", {"//APPL Partners", "//NAME Sock P 60", "//SOURCE SOCK localhost", "//ATTRIBUTES ';'",
                            "A D 8", "//NAME Api P 60", "//ATTRIBUTES ';'", "A D 8", "//NAME Shown P 60",
                            "//ATTRIBUTES ';'", "A D 8", "//NAME Expired P 60", "//ATTRIBUTES ';'", "A D 8"});
  ASSERT_NE(application, nullptr);
  BSV1_Time now;
  BSV1_GetTime(&now);
  // The four states decide what happens to each source: Active and Input go offline, and so does a
  // Ready source whose data has not expired. The Ready source with expired data gets no offline
  // request.
  ZEVP_StoreSourceState(SourceOf(application, 0), ZEVP_Active);
  ZEVP_StoreSourceState(SourceOf(application, 1), ZEVP_Input);
  ZEVP_StoreSourceState(SourceOf(application, 2), ZEVP_Ready);  // offline postponed, its rows still shown
  // Half a minute ahead, so the data cannot expire while the test runs.
  ZEVP_SetDataExpiryTime(SourceOf(application, 2), now.seconds + 30);
  ZEVP_StoreSourceState(SourceOf(application, 3), ZEVP_Ready);
  // One second in the past: there are no rows left to show.
  ZEVP_SetDataExpiryTime(SourceOf(application, 3), now.seconds - 1);
  // A TCP partner on its connection, a datagram partner on the server's UDP socket.
  int partnerSocket = socket(AF_INET, SOCK_STREAM, 0);
  // With the same descriptor in both fields, the partner has a connection of its own, which its
  // removal closes.
  SourceOf(application, 0)->IO->Socket = partnerSocket;
  SourceOf(application, 0)->IO->ConnectionSocket = partnerSocket;
  int serverSocket = socket(AF_INET, SOCK_DGRAM, 0);
  // Only Socket is set: the descriptor is the server's, shared by its datagram partners, and must
  // survive the loss of one of them.
  SourceOf(application, 1)->IO->Socket = serverSocket;

  TraceCapture trace("*=0x90");
  ZEVP_DeleteExistingApplication(models_.anchor(), application);
  // Active is already 0 and NewBinding 1 when the state machine gets the partner. The Expired
  // group does not appear.
  EXPECT_EQ(partnersSeen, (Lines{"Sock active=0 dropped=1 lent", "Api active=0 dropped=1 lent",
                                 "Shown active=0 dropped=1 lent"}));
  // The application is unregistered after its sources have been reported offline.
  EXPECT_EQ(agent_.take(), (Lines{"offline Sock", "offline Api", "offline Shown", "unregister Partners"}));
  // Four interrupts, as many as the application has sources and one more than went through the
  // state machine.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(socketServer.next(kStateWaitMs), "*DP*SOCKET*SELECT*DELETE*INTERRUPT*") << i;
  EXPECT_TRUE(trace.contains("Calling ZEV0_CloseTheSocket for socket " + std::to_string(partnerSocket)));
  // fcntl returns -1 for a descriptor that is no longer open.
  EXPECT_EQ(fcntl(partnerSocket, F_GETFD), -1) << "the partner's connection is closed";
  EXPECT_NE(fcntl(serverSocket, F_GETFD), -1) << "the server's UDP socket stays open";
  // Both fields held the descriptor, and a second close could hit an unrelated file that had been
  // given the same number.
  EXPECT_EQ(trace.count("Calling ZEV0_CloseTheSocket for socket " + std::to_string(partnerSocket)), 1) << "once";
  // The deletion left this socket open, so the test closes it.
  close(serverSocket);
  EXPECT_FALSE(Loaded(models_.anchor(), application));
  // The API partners' sources end their input (35), then the application goes (10).
  EXPECT_EQ(log_.numbers(), (std::vector<int>{35, 35, 10}));
  EXPECT_EQ(log_.messages().back(), (DPlogMessage{10, {"Partners"}, true}));
}

TEST_F(ApplicationDeletionTest, AnSNMPApplicationStopsItsCollectionsAndGoesOfflineInTheSNMPDataProvider) {
  const Lines snmp = {"//SNMP TEXT", "//APPL Mib", "//NAME System P 60", "//ATTRIBUTES",
                      "Agent_Info D 64 1.3.6.1.2.1.1.1.0", "Agent_Name D 64 1.3.6.1.2.1.1.5.0",
                      "sysName D 32 1.3.6.1.2.1.1.5.0"};
  // The collection is stopped in either type of data provider; the call that takes the application
  // offline belongs to the SNMP type alone.
  for (int32_t type : {ZEV_DP_SNMP, ZEV_DP_FILE}) {
    SCOPED_TRACE(type);
    // SetUp runs once for the test, not once for each round, so the lists are emptied here again.
    seenOffline.clear();
    seenStopped.clear();
    models_.anchor()->dpType = type;
    ApplicationEntry* application = load("mib" + std::to_string(type) + ".mdl", snmp);
    ASSERT_NE(application, nullptr);
    SourceEntry* source = SourceOf(application, 0);
    ProcessEntry* collector = ZEVP_InitializeProcessEntry(models_.anchor());
    // Gives the source an owner, whose TerminationLock the deletion then takes, as the trace
    // shows.
    ZEVP_SetSourceOwner(source, collector);
    TraceCapture trace("*=0x90");
    ZEVP_DeleteExistingApplication(models_.anchor(), application);
    EXPECT_EQ(seenStopped, std::vector<SourceEntry*>{source});
    EXPECT_TRUE(trace.contains("Acquired TerminationLock for PEptr @"));
    EXPECT_EQ(seenOffline, type == ZEV_DP_SNMP ? std::vector<ApplicationEntry*>{application}
                                               : std::vector<ApplicationEntry*>{});
    EXPECT_FALSE(Loaded(models_.anchor(), application));
    // The deletion leaves the owner's process entry alone. It was made here and is destroyed here,
    // once no source refers to it.
    ZEVP_DestroyProcessEntry(collector);
  }
}

TEST_F(ApplicationDeletionTest, DeletedGroupsLeaveTheirRoutingBlocks) {
  // Feed writes to the route R, while Take and More read from it, so the three groups share one
  // routing block with two inputs.
  ApplicationEntry* feed = load("feed.mdl", {"//APPL Feed", "//NAME Out P 60", "//INTERNAL OUTPUT R",
                                             "//ATTRIBUTES ';'", "A D 8"});
  ApplicationEntry* take = load("take.mdl", {"//APPL Take", "//NAME In P 60", "//INTERNAL INPUT R",
                                             "//ATTRIBUTES ';'", "A D 8"});
  ApplicationEntry* more = load("more.mdl", {"//APPL More", "//NAME Also P 60", "//INTERNAL INPUT R",
                                             "//ATTRIBUTES ';'", "A D 8"});
  ASSERT_TRUE(feed != nullptr && take != nullptr && more != nullptr);
  // Usable only while Feed is loaded: the block goes with its output group, so its fields are
  // checked before that deletion.
  InternalRoutingBlock* block = feed->FirstTable->RoutingBlock;
  TableEntry* also = more->FirstTable;
  ZEVP_DeleteExistingApplication(models_.anchor(), take);
  // Deleting Take unlinks its group from the inputs and lowers the count from 2 to 1, leaving the
  // group of More at the head.
  EXPECT_EQ(block->FirstInput, also);
  EXPECT_EQ(block->InputCount, 1);
  ZEVP_DeleteExistingApplication(models_.anchor(), feed);
  EXPECT_EQ(models_.anchor()->internalRoutingBlocks, nullptr) << "the output group took its block with it";
  // The remaining input must not keep a link into a chain whose block no longer exists.
  EXPECT_EQ(also->NextInputTable, nullptr);
  // Losing the output group does not unload an application that reads from it.
  EXPECT_TRUE(Loaded(models_.anchor(), more));
}

}  // namespace
