// The API data provider in a process of its own (zevdphost APIS) brought to its
// descriptor limit (its RLIMIT_NOFILE lowered by the test to its lowest free
// descriptor): a connection waiting in the backlog cannot be taken. The server says so
// once, leaves the listener unwatched between tries instead of spinning on it, and
// serves the connection once the limit is raised again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_limit.h"
#include "eventually.h"
#include "partner_sockets.h"
#include "proc_text.h"
#include "provider_process_road_test.h"
#include "socket_tables.h"
#include "zev0/codepage.h"

namespace {

constexpr unsigned kWatchdogSeconds = 100;
constexpr char kPass[] = ">>>>> Socket select completed.";
constexpr char kOutOfDescriptors[] = "new connections wait until a descriptor is free";
constexpr char kTakesAgain[] = "Accept for TCP socket takes connections again";

std::string Request(const std::string& verbAndOperands) {
  std::string request = "ZEVPAPI300" + verbAndOperands;
  ZEV0_ConvertDataToNetwork(&request[0], static_cast<int32_t>(request.size()));
  return request;
}

// The status word of an API reply, in the local code; empty when none came.
std::string ReplyStatus(const StreamEnd& partner) {
  std::string reply = partner.next(kStateWaitMs);
  if (reply == "<none>") return std::string();
  ZEV0_ConvertDataToLocal(&reply[0], static_cast<int32_t>(reply.size()));
  return reply.substr(0, reply.find(' '));
}

// The trace's lines that hold the text, each as its time stamp in milliseconds.
std::vector<long long> StampsOf(const std::string& trace, const std::string& text) {
  std::vector<long long> stamps;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) == std::string::npos) continue;
    std::tm when{};
    int milliseconds = 0;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                    &when.tm_min, &when.tm_sec, &milliseconds) != 7)
      continue;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    stamps.push_back(static_cast<long long>(timegm(&when)) * 1000 + milliseconds);
  }
  return stamps;
}

class DescriptorLimitTest : public ProviderProcessRoadTest {
 protected:
  DescriptorLimitTest() : ProviderProcessRoadTest("APIS", kWatchdogSeconds) {}
};

TEST_F(DescriptorLimitTest, AtItsDescriptorLimitTheServerRestsItsListenerAndServesOnceOneIsFree) {
  syncWithServer();
  ASSERT_TRUE(provider_.start({"ZEV_TRACE=*=0x80 socket_server=0x01 >" + provider_.configuration().file("provider.trc")}))
      << provider_.errorText();
  const unsigned short port = provider_.apiPort();
  ASSERT_TRUE(Eventually([port] { return StreamEnd(port).connected(); }, kStateWaitMs));
  // Its start is over once its console has its socket: the limit is to catch the
  // server alone.
  ASSERT_TRUE(Eventually([this] { return UdpPortBound(provider_.consoleBase()); }, kStateWaitMs));
  // The server lets go of the probes' connections in its own time: a descriptor it freed
  // after the limit was set would let the waiting peer in.
  ASSERT_TRUE(Eventually([port] { return PeerClosedConnectionsDropped(port); }, kStateWaitMs));
  // Held open throughout: a connection the server closed meanwhile would free a
  // descriptor below the limit.
  StreamEnd before(port);
  ASSERT_TRUE(before.send(Request("SNDDTA")));
  ASSERT_EQ(ReplyStatus(before), "13") << "served before the limit";

  const pid_t pid = provider_.pid();
  DescriptorLimitHold atLimit(pid);
  ASSERT_TRUE(atLimit.held());
  StreamEnd waiting(port);
  ASSERT_TRUE(waiting.connected()) << "the kernel takes it into the backlog";
  ASSERT_TRUE(waiting.send(Request("SNDDTA")));
  ASSERT_TRUE(Eventually([this] { return provider_.traceText().find(kOutOfDescriptors) != std::string::npos; },
                         kStateWaitMs));

  // Passes go on at the pace of the listener's rest, a few a second, until they span
  // a second by the provider's own clock; a slow machine only makes them fewer.
  const long cpuBefore = CpuTicks(pid);
  const long long hit = StampsOf(provider_.traceText(), kOutOfDescriptors).front();
  auto passesAfterHit = [&] {
    std::vector<long long> passes;
    for (long long stamp : StampsOf(provider_.traceText(), kPass))
      if (stamp > hit) passes.push_back(stamp);
    return passes;
  };
  ASSERT_TRUE(Eventually(
      [&] {
        std::vector<long long> passes = passesAfterHit();
        return !passes.empty() && passes.back() - hit >= 1000;
      },
      kStateWaitMs));
  const long cpuTicks = CpuTicks(pid) - cpuBefore;
  const std::vector<long long> passes = passesAfterHit();
  size_t inFirstSecond = 0;
  for (long long stamp : passes)
    if (stamp - hit <= 1000) ++inFirstSecond;
  EXPECT_LE(inFirstSecond, 8u) << "two passes per rest of the listener at most";
  EXPECT_LT(cpuTicks, sysconf(_SC_CLK_TCK) / 2) << "half a second of CPU time at most";
  EXPECT_EQ(StampsOf(provider_.traceText(), kOutOfDescriptors).size(), 1u) << "said once, not per pass";

  ASSERT_TRUE(atLimit.release());
  EXPECT_EQ(ReplyStatus(waiting), "13") << "served once a descriptor is free";
  EXPECT_TRUE(
      Eventually([this] { return provider_.traceText().find(kTakesAgain) != std::string::npos; }, kStateWaitMs));
}

}  // namespace
