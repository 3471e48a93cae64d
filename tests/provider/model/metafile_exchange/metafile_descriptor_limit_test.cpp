// The metafile server of a data provider in a process of its own (zevdphost) held at its
// descriptor limit (its RLIMIT_NOFILE lowered by the test to its lowest free descriptor)
// while a peer waits in the backlog of the metafile port: the server says so once, lets
// its listener rest rather than spin on it, stays near idle, answers the client connected
// before, and takes the waiting peer once the limit is raised again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "descriptor_limit.h"
#include "eventually.h"
#include "free_port.h"
#include "partner_sockets.h"
#include "proc_text.h"
#include "provider_process_road_test.h"
#include "socket_tables.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kWatchdogSeconds = 100;
constexpr char kOutOfDescriptors[] =
    "***** Meta Server accept failed errno 24: new connections wait until a descriptor is free";
constexpr char kTakesAgain[] = "***** Meta Server accept takes connections again";
constexpr char kRequest[] = "GETMETA remote.mdl";
constexpr char kReply[] = "0 \n2 \n//APPL Rem\n//NAME Grp E\n";
// Without a descriptor the metafile cannot be opened: the answer says there is none.
constexpr char kNoneReply[] = "1 \n";
// The window over which the server's CPU time is measured.
constexpr auto kWindow = std::chrono::seconds(2);
// What its trace (errors, and the server's details) may grow by in the window: a
// spinning listener wrote a detail line with each try, tens of thousands a second.
constexpr size_t kTraceGrowthLimitBytes = 4096;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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

TEST_F(MetafileDescriptorLimitTest, AtItsDescriptorLimitTheListenerRestsAndConnectedClientsAreServed) {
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
  // Held open throughout: a connection the server closed meanwhile would free a
  // descriptor below the limit.
  StreamEnd before(port);
  ASSERT_EQ(Answer(before), kReply) << "served before the limit";

  const pid_t pid = provider_.pid();
  DescriptorLimitHold atLimit(pid);
  ASSERT_TRUE(atLimit.held());
  StreamEnd waiting(port);
  ASSERT_TRUE(waiting.connected()) << "the kernel takes it into the backlog";
  ASSERT_TRUE(waiting.send(ToNetworkCode(kRequest)));
  ASSERT_TRUE(Eventually([this] { return provider_.traceText().find(kOutOfDescriptors) != std::string::npos; },
                         kStateWaitMs));

  // A measurement over a window while the peer waits: a listener that spun took all of it.
  const size_t traceAtLimit = provider_.traceText().size();
  const long cpuBefore = CpuTicks(pid);
  const Clock::time_point windowBegins = Clock::now();
  EXPECT_EQ(Answer(before), kNoneReply) << "the client connected before is answered";
  std::this_thread::sleep_until(windowBegins + kWindow);
  const long cpuTicks = CpuTicks(pid) - cpuBefore;
  const double windowTicks =
      std::chrono::duration<double>(Clock::now() - windowBegins).count() * static_cast<double>(sysconf(_SC_CLK_TCK));
  const std::string trace = provider_.traceText();
  EXPECT_LT(static_cast<double>(cpuTicks), windowTicks / 2) << "ticks of CPU time in a window of " << windowTicks;
  EXPECT_LT(trace.size() - traceAtLimit, kTraceGrowthLimitBytes) << trace.substr(traceAtLimit, 4096);
  EXPECT_EQ(Occurrences(trace, kOutOfDescriptors), 1u) << "said once, not per try";

  ASSERT_TRUE(atLimit.release());
  std::string reply = waiting.next(kStateWaitMs);
  EXPECT_EQ(reply == "<none>" ? reply : ToLocalCode(reply), kReply) << "served once a descriptor is free";
  EXPECT_EQ(Answer(before), kReply);
  EXPECT_EQ(Occurrences(provider_.traceText(), kTakesAgain), 1u);
}

}  // namespace
