// The agent under every limit of open files from the lowest that it runs under at all to
// the lowest that it starts under. Below that, each start is refused before anything
// starts: exit status 1 and its one line, which names the limit, what it leaves and the
// need; the lowest that starts serves an application and ends cleanly. A program of the
// sanitizers' build that runs at its last descriptor reports objects that its checks
// cannot read: none may come, nor anything else on standard error.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent_process.h"
#include "eventually.h"
#include "limited_starts.h"
#include "proc_text.h"
#include "raw_dch_peer.h"

namespace {

// Bounds the table: a need above it has run away.
constexpr long kMostNeeded = 256;
// A pool of one socket: a shorter table, each of whose rows is an agent's start and end
// under the sanitizers.
constexpr int kPoolSockets = 1;
// What the agent that serves under the lowest limit has left for its work: its data
// providers' connections, the framework's clients, the files it writes.
constexpr long kRoomLeft = 16;
// Guards against a hang: agents under the sanitizers on a busy machine take seconds to
// start and end.
constexpr int kStartWaitMs = 60000;

std::unique_ptr<AgentProcess> StartedUnder(rlim_t limit) {
  auto agent = std::make_unique<AgentProcess>();
  agent->limitOpenFiles(limit);
  EXPECT_TRUE(agent->start({"NODP"}, {"ZEVA_DCH_UDP_SOCKETS_IN_POOL=" + std::to_string(kPoolSockets)}))
      << agent->failure();
  return agent;
}

// Once the agent has ended.
void ExpectRefused(const AgentProcess& agent, int exitStatus, rlim_t limit, long needed) {
  SCOPED_TRACE("limit " + std::to_string(limit));
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(agent.errorText(),
            DescriptorRefusal("zeva350", limit, static_cast<long>(limit) - kDescriptorsGivenToChild, needed,
                              "the agent takes its hard limit (ulimit -Hn): raise that; the DCH pool takes " +
                                  std::to_string(kPoolSockets) + " of them (ZEVA_DCH_UDP_SOCKETS_IN_POOL)"));
  EXPECT_EQ(agent.traceText(), "") << "refused before its trace's file is opened";
}

TEST(StarvedStartTest, BelowTheLimitItNeedsTheAgentIsRefusedWithItsLineAndAtThatLimitItServes) {
  std::unique_ptr<AgentProcess> lowest = StartedUnder(kLowestRunnableLimit);
  const int lowestStatus = lowest->waitForExit(kStartWaitMs);
  const long needed = DescriptorNeedNamed(lowest->errorText());
  ASSERT_GT(needed, 1) << lowest->errorText();
  ASSERT_LE(needed, kMostNeeded);
  ExpectRefused(*lowest, lowestStatus, kLowestRunnableLimit, needed);
  const rlim_t starts = static_cast<rlim_t>(needed + kDescriptorsGivenToChild);
  ForEachLimit<AgentProcess>(kLowestRunnableLimit + 1, starts, StartedUnder, [&](AgentProcess& agent, rlim_t limit) {
    ExpectRefused(agent, agent.waitForExit(kStartWaitMs), limit, needed);
  });

  // The application takes the DCH pool, its probe writes the definition files.
  std::unique_ptr<AgentProcess> agent = StartedUnder(starts);
  ASSERT_TRUE(agent->waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent->traceText() << agent->errorText();
  ASSERT_TRUE(agent->waitForTrace("Waiting for DP status change.", kStartWaitMs));
  rawdch::TcpPeer provider(agent->dchPort());
  ASSERT_EQ(provider.exchange(rawdch::RegisterRequest("ONEAPP", "an application",
                                                      {{"GRP1", "a group", 'P', 300, "Count,C,4, ,a count;"}}),
                              kStartWaitMs)
                .status,
            0);
  ASSERT_TRUE(provider.exchange(rawdch::OnlineRequest("ONEAPP", "GRP1", "srcA"), kStartWaitMs).hasHandle);
  EXPECT_TRUE(Eventually([&] { return !LinesWith(agent->zevraf({"subnodes"}), "srcA:ONEAPP00\t").empty(); },
                         kStartWaitMs))
      << agent->traceText();
  EXPECT_GE(static_cast<long>(starts) - static_cast<long>(OpenDescriptors(agent->pid()).size()), kRoomLeft);
  EXPECT_EQ(agent->terminate(kStartWaitMs), 0);
  EXPECT_EQ(agent->errorText(), "");
  EXPECT_EQ(agent->traceText().find("errno=24"), std::string::npos) << "nothing ran out:\n" << agent->traceText();
}

}  // namespace
