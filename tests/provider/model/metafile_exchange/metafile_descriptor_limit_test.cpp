// The metafile server of a data provider in a process of its own (zevdphost) held at its
// descriptor limit (its RLIMIT_NOFILE lowered by the test to its lowest free descriptor)
// while a peer waits in the backlog of the metafile port: the server says so once, lets
// its listener rest rather than spin on it and stays near idle. A request of a client
// connected before ends its connection, since the metafile cannot be opened (an answer
// "not found" would be a wrong one); the waiting peer, then taken, fares the same; once
// the limit is raised again, requests are answered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "descriptor_limit.h"
#include "eventually.h"
#include "free_port.h"
#include "partner_sockets.h"
#include "proc_text.h"
#include "provider_process_road_test.h"
#include "socket_tables.h"
#include "text_patterns.h"

namespace {

constexpr unsigned kWatchdogSeconds = 100;
constexpr char kOutOfDescriptors[] =
    "***** Meta Server accept failed errno 24: new connections wait until a descriptor is free";
constexpr char kTakesAgain[] = "***** Meta Server accept takes connections again";
constexpr char kRequest[] = "GETMETA remote.mdl";
constexpr char kReply[] = "0 \n2 \n//APPL Rem\n//NAME Grp E\n";
constexpr char kCannotOpen[] =
    "***** Meta Server cannot open metafiles for want of a descriptor: a request ends its connection until one "
    "is free";
constexpr char kOpensAgain[] = "***** Meta Server opens metafiles again";
// The window over which the server's CPU time is measured.
constexpr std::chrono::milliseconds kWindow(2000);
// What its trace (errors, and the server's details) may grow by in the window: a
// spinning listener wrote a detail line with each try, tens of thousands a second.
constexpr size_t kTraceGrowthLimitBytes = 4096;

// The server's answer to one request on the connection, in the local code; empty when
// none came.
std::string Answer(const StreamEnd& client) {
  if (!client.send(ToNetworkCode(kRequest))) return std::string();
  std::string reply = client.next(kStateWaitMs);
  return reply == "<none>" ? std::string() : ToLocalCode(reply);
}

class MetafileDescriptorLimitTest : public ProviderProcessRoadTest {
 protected:
  MetafileDescriptorLimitTest() : ProviderProcessRoadTest("APIS", kWatchdogSeconds) {}
};

TEST_F(MetafileDescriptorLimitTest, AtItsDescriptorLimitTheListenerRestsAndARequestEndsItsConnection) {
  syncWithServer();
  provider_.configuration().write("remote.mdl", "//APPL Rem\n//NAME Grp E\n");
  const unsigned short port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(provider_.start({"ZEVP_META_SERVER=localhost", "ZEVP_META_SERVER_PORT=" + std::to_string(port),
                               "ZEV_TRACE=*=0x80 metafile_server=0x90 >" + provider_.configuration().file("provider.trc")}))
      << provider_.errorText();
  ASSERT_TRUE(Eventually([port] { return StreamEnd(port).connected(); }, kStateWaitMs));
  // Its start is over once its console has its socket: the limit is to catch the
  // server alone.
  ASSERT_TRUE(Eventually([this] { return UdpPortBound(provider_.consoleBase()); }, kStateWaitMs));
  // The server lets go of the probes' connections in its own time: before that, the
  // descriptor of the one below would be above the lowest free one, and so above the limit.
  ASSERT_TRUE(Eventually([port] { return PeerClosedConnectionsDropped(port); }, kStateWaitMs));
  // Held open throughout: a connection the server closed meanwhile would free a
  // descriptor below the limit.
  StreamEnd before(port);
  ASSERT_EQ(Answer(before), kReply) << "served before the limit";

  const pid_t pid = provider_.pid();
  DescriptorLimitHold atLimit(pid);
  ASSERT_TRUE(atLimit.held());
  const int beforeDescriptor = ServerEndDescriptor(pid, before.socket());
  ASSERT_GE(beforeDescriptor, 0) << "the server holds the connection made before";
  ASSERT_LT(beforeDescriptor, atLimit.limit()) << "closing it frees a descriptor the server may take";
  StreamEnd waiting(port);
  ASSERT_TRUE(waiting.connected()) << "the kernel takes it into the backlog";
  ASSERT_TRUE(waiting.send(ToNetworkCode(kRequest)));
  ASSERT_TRUE(Eventually([this] { return provider_.traceText().find(kOutOfDescriptors) != std::string::npos; },
                         kStateWaitMs));

  // A measurement over a window while the peer waits: a listener that spun took all of it.
  const size_t traceAtLimit = provider_.traceText().size();
  const double cpuShare = CpuShareOver(pid, kWindow, [] {});
  const std::string trace = provider_.traceText();
  EXPECT_GE(cpuShare, 0);
  EXPECT_LT(cpuShare, 0.5) << "of a core";
  EXPECT_LT(trace.size() - traceAtLimit, kTraceGrowthLimitBytes) << trace.substr(traceAtLimit, 4096);
  EXPECT_EQ(OccurrencesOf(trace, kOutOfDescriptors), 1u) << "said once, not per try";

  // The descriptor that the closed connection frees lets the waiting peer in, and the
  // metafile of its request cannot be opened either.
  ASSERT_TRUE(before.send(ToNetworkCode(kRequest)));
  EXPECT_TRUE(before.closedByPeer(kStateWaitMs)) << "the client connected before is not answered \"not found\"";
  EXPECT_TRUE(waiting.closedByPeer(kStateWaitMs));
  EXPECT_EQ(OccurrencesOf(provider_.traceText(), kCannotOpen), 1u) << "said once";
  EXPECT_EQ(OccurrencesOf(provider_.traceText(), kTakesAgain), 1u);

  ASSERT_TRUE(atLimit.release());
  StreamEnd after(port);
  EXPECT_EQ(Answer(after), kReply) << "served once a descriptor is free";
  EXPECT_EQ(OccurrencesOf(provider_.traceText(), kOpensAgain), 1u);
}

}  // namespace
