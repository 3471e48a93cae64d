// The DCH server in its host program held at its descriptor limit (its RLIMIT_NOFILE
// lowered by the test to its lowest free descriptor) while peers wait in the backlog of
// its port: the server says so once, lets its listener rest rather than spin on it, stays
// near idle, serves the data provider connected before, and takes the waiting peers once
// the limit is raised again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dch_road_fixture.h"
#include "descriptor_limit.h"
#include "proc_text.h"
#include "text_patterns.h"

namespace {

constexpr char kOutOfDescriptors[] = "Error: accept failed errno 24: new connections wait until a descriptor is free";
constexpr char kTakesAgain[] = "Error: accept takes connections again";
// Peers in the backlog (the server's backlog is 5).
constexpr int kWaitingPeers = 3;
// The window over which the server's CPU time is measured, and rows sent in it.
constexpr std::chrono::milliseconds kWindow(2000);
constexpr uint32_t kRowsInWindow = 5;
// What its trace may grow by in the window: a spinning listener wrote some 24,000 lines a second.
constexpr size_t kTraceGrowthLimitBytes = 2048;

const rawdch::Group kGroup{"G1", "group one", 'P', 300, kNameAndCount};

using DCHdescriptorLimitTest = DCHroadTest;

TEST_F(DCHdescriptorLimitTest, AtItsDescriptorLimitTheListenerRestsAndConnectedDataProvidersAreServed) {
  rawdch::TcpPeer provider(port());
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider, "APPL", {kGroup}));
  const uint32_t handle = online(provider, "APPL", "G1", "HOST1");
  ASSERT_NE(handle, 0u);

  const pid_t pid = host().pid();
  DescriptorLimitHold atLimit(pid);
  ASSERT_TRUE(atLimit.held());
  std::vector<std::unique_ptr<rawdch::TcpPeer>> waiting;
  for (int peer = 0; peer < kWaitingPeers; ++peer) {
    waiting.push_back(std::make_unique<rawdch::TcpPeer>(port()));
    ASSERT_TRUE(waiting.back()->connected()) << "the kernel takes it into the backlog";
  }
  ASSERT_TRUE(Eventually([this] { return host().traceText().find(kOutOfDescriptors) != std::string::npos; },
                         kStateWaitMs));

  // A measurement over a window while the peers wait: a listener that spun took all of it.
  const size_t traceAtLimit = host().traceText().size();
  const double cpuShare = CpuShareOver(pid, kWindow, [&] {
    for (uint32_t count = 0; count < kRowsInWindow; ++count)
      EXPECT_EQ(sendNameAndCount(provider, handle, "held", count), 0) << "the connected data provider is served";
  });
  const std::string trace = host().traceText();
  EXPECT_GE(cpuShare, 0);
  EXPECT_LT(cpuShare, 0.5) << "of a core";
  EXPECT_LT(trace.size() - traceAtLimit, kTraceGrowthLimitBytes) << trace.substr(traceAtLimit, 4096);
  EXPECT_EQ(OccurrencesOf(trace, kOutOfDescriptors), 1u) << "said once, not per try";

  ASSERT_TRUE(atLimit.release());
  for (size_t peer = 0; peer < waiting.size(); ++peer)
    EXPECT_NE(online(*waiting[peer], "APPL", "G1", "WAITING" + std::to_string(peer)), 0u)
        << "served once a descriptor is free";
  EXPECT_EQ(OccurrencesOf(host().traceText(), kTakesAgain), 1u);
  EXPECT_EQ(sendNameAndCount(provider, handle, "after", 1), 0);
}

}  // namespace
