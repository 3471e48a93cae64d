// The agent program zeva350 whose DCH server holds the registered list at its limits while
// the tables of one application stop: each stopping data thread withdraws its wait, and
// the server, which answers every data provider and consumer of the host from one request
// thread, goes on answering the others at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "raw_dch_peer.h"
#include "steady_rows.h"
#include "text_patterns.h"

namespace {

using std::chrono::milliseconds;

// Guards against a hang: an agent under the sanitizers on a busy machine takes seconds to
// start and end.
constexpr int kStartWaitMs = 60000;
constexpr int kEndWaitMs = 60000;

// The most applications and groups an agent takes, and the longest names the wire allows.
constexpr int kMostApplications = 64;
constexpr int kMostGroups = 64;
constexpr size_t kLongestApplName = 20;
constexpr size_t kLongestAttrGroup = 32;
constexpr char kNameAndCount[] = "Name,D,8, ,the name;Count,C,4, ,a count;";
constexpr char kStopping[] = "STOPPINGAPPLICATION";
constexpr char kSteady[] = "STEADYAPPLICATION";
constexpr int kStoppingTables = 3;
// The socket transport pauses a second before each datagram of a long answer after the
// first. A server that sent the list above (some thirty datagrams) from its request
// thread held every request behind it for half a minute at each table that stopped; a
// busy machine keeps a row waiting for its answer some tenths of a second. A third of
// the hold tells the two apart.
constexpr milliseconds kHeldBehindTheList{10000};
// The steady data provider sends a row this often, so that some go while the tables stop.
constexpr milliseconds kRowEvery{20};

// The stem followed by the number, as long as the longest name.
std::string LongName(const std::string& stem, int number, size_t longest) {
  std::string digits = std::to_string(number);
  return stem + std::string(longest - stem.size() - digits.size(), '0') + digits;
}

std::vector<rawdch::Group> Groups(int count) {
  std::vector<rawdch::Group> groups;
  for (int n = 0; n < count; ++n)
    groups.push_back({LongName("GROUPWITHTHELONGESTNAME", n, kLongestAttrGroup), "a group", 'P', 300, kNameAndCount});
  return groups;
}

// The fault: a stopping data thread ended its withdrawal with a request for every
// application, whose answer is the whole registered list: at the limits some thirty
// datagrams, sent from the server's only request thread a second apart, so that each
// table that stopped held every data provider and consumer of the host for half a
// minute, and the list was longer than the thread could read, so its withdrawal went
// unanswered and the rows on their way were lost.
TEST(TableStopAgentTest, RegressionTablesThatStopBesideTheLongestRegisteredListHoldUpNobody) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.errorText();
  ASSERT_TRUE(agent.waitForTrace("Waiting for DP status change.", kStartWaitMs));

  rawdch::TcpPeer registrar(agent.dchPort()), stopping(agent.dchPort()), steady(agent.dchPort());
  ASSERT_TRUE(registrar.connected() && stopping.connected() && steady.connected());
  const std::vector<rawdch::Group> mostGroups = Groups(kMostGroups);
  for (int n = 0; n < kMostApplications - 2; ++n)
    ASSERT_TRUE(rawdch::Registered(registrar, LongName("REGISTERED", n, kLongestApplName), mostGroups, kStartWaitMs))
        << n;
  const std::vector<rawdch::Group> stoppingGroups = Groups(kStoppingTables);
  ASSERT_TRUE(rawdch::Registered(stopping, kStopping, stoppingGroups, kStartWaitMs));
  ASSERT_TRUE(rawdch::Registered(steady, kSteady, Groups(1), kStartWaitMs));

  std::vector<uint32_t> stoppingSources;
  for (const rawdch::Group& group : stoppingGroups)
    stoppingSources.push_back(rawdch::Online(stopping, kStopping, group.name, "stopper", kStartWaitMs));
  for (const rawdch::Group& group : stoppingGroups)
    ASSERT_TRUE(agent.waitForTrace(
        std::string("waitOnDP thread parked for applName<") + kStopping + "> attrGroup<" + group.name + ">",
        kStartWaitMs));
  rawdch::SteadyRows rows(steady, rawdch::Online(steady, kSteady, Groups(1)[0].name, "steady", kStartWaitMs),
                          kRowEvery, kStartWaitMs);
  ASSERT_TRUE(Eventually([&] { return rows.answered() > 0; }, kStateWaitMs));

  for (uint32_t source : stoppingSources) {
    rawdch::StatusReply offline = stopping.exchange(rawdch::OfflineRequest(source), kStartWaitMs);
    EXPECT_TRUE(offline.valid && offline.status == 0);
  }
  // Its definition goes once every table's data thread has ended.
  EXPECT_TRUE(
      agent.waitForTrace(std::string("Leaving startNewProbe for applName <") + kStopping + "> errors=0", kStateWaitMs));
  int answeredAtTheEnd = rows.answered();
  EXPECT_TRUE(Eventually([&] { return rows.answered() > answeredAtTheEnd; }, kStateWaitMs));
  rows.stop();

  EXPECT_EQ(rows.failed(), 0);
  EXPECT_LT(rows.longestWait().count(), kHeldBehindTheList.count()) << "after " << rows.answered() << " rows";
  std::string trace = agent.traceText();
  EXPECT_EQ(OccurrencesOf(trace, "dp_unregister of the empty name"), size_t{kStoppingTables}) << "one for each withdrawal";
  EXPECT_EQ(trace.find("no answer to the withdrawal"), std::string::npos);
  EXPECT_EQ(agent.terminate(kEndWaitMs), 0) << agent.errorText();
}

}  // namespace
