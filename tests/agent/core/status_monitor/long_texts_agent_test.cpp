// The agent program zeva350 while an application whose definition texts are
// long comes online: its probe reads them from the agent's own DCH server, far
// more than sixteen datagrams, and builds every table, while the server answers
// another data provider as at any other time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "raw_dch_peer.h"
#include "steady_rows.h"
#include "zevraf_rows.h"

namespace {

using std::chrono::milliseconds;

// Guards against a hang: an agent under the sanitizers on a busy machine takes
// seconds to start and end.
constexpr int kStartWaitMs = 60000;
constexpr int kEndWaitMs = 60000;

// The most groups an application may have by default, and the longest help an
// attribute keeps, less a little.
constexpr int kGroups = 64;
constexpr int kAttributes = 10;
constexpr size_t kHelpLength = 240;
constexpr char kLongHelp[] = "LONGHELP";
constexpr char kSteady[] = "STEADY";
constexpr char kNameAndCount[] = "Name,D,8, ,the name;Count,C,4, ,a count;";
// A long answer's datagrams went a second apart from the server's only request
// thread.
constexpr milliseconds kOnePause{1000};
constexpr milliseconds kRowEvery{20};

// Help that tells its group and attribute, as long as the longest.
std::string Help(int group, int attribute) {
  std::string help = "help of group " + std::to_string(group) + " attribute " + std::to_string(attribute) + " ";
  return help + std::string(kHelpLength - help.size(), 'h');
}

std::vector<rawdch::Group> LongHelpGroups() {
  std::vector<rawdch::Group> groups;
  for (int group = 0; group < kGroups; ++group) {
    std::string attributes;
    for (int attribute = 0; attribute < kAttributes; ++attribute)
      attributes += "A" + std::to_string(attribute) + ",D,8, ," + Help(group, attribute) + ";";
    groups.push_back({"G" + std::to_string(group), "a group of long help", 'P', 300, attributes});
  }
  return groups;
}

// The fault: the server sent the texts from its only request thread a second
// apart per datagram (165 KB: some twenty seconds in which no other request was
// answered), and the probe could not join more than sixteen datagrams, so the
// application was never defined.
TEST(LongTextsAgentTest, RegressionAnApplicationOfLongHelpIsDefinedWholeWhileAnotherIsAnsweredAtOnce) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.errorText();
  ASSERT_TRUE(agent.waitForTrace("Waiting for DP status change.", kStartWaitMs));

  rawdch::TcpPeer longHelp(agent.dchPort()), steady(agent.dchPort());
  ASSERT_TRUE(longHelp.connected() && steady.connected());
  ASSERT_TRUE(rawdch::Registered(steady, kSteady, {{"ROWS", "rows", 'P', 300, kNameAndCount}}, kStartWaitMs));
  rawdch::SteadyRows rows(steady, rawdch::Online(steady, kSteady, "ROWS", "steady", kStartWaitMs), kRowEvery,
                          kStartWaitMs);
  ASSERT_TRUE(Eventually([&] { return rows.answered() > 0; }, kStateWaitMs));

  const std::vector<rawdch::Group> groups = LongHelpGroups();
  ASSERT_TRUE(rawdch::Registered(longHelp, kLongHelp, groups, kStartWaitMs));
  for (const rawdch::Group& group : groups) rawdch::Online(longHelp, kLongHelp, group.name, "source", kStartWaitMs);
  for (const rawdch::Group& group : groups)
    ASSERT_TRUE(agent.waitForTrace(
        std::string("waitOnDP thread parked for applName<") + kLongHelp + "> attrGroup<" + group.name + ">",
        kStartWaitMs))
        << group.name << "\n"
        << agent.traceText();
  EXPECT_EQ(TablesOf(agent, std::string(kLongHelp) + "00").size(), size_t{kGroups});
  // The help column of the attribute file holds the last attribute's help: the
  // text came whole.
  std::ifstream attributeFile(agent.directory() + "LONATR00");
  std::string attributes((std::istreambuf_iterator<char>(attributeFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(attributes.find(Help(kGroups - 1, kAttributes - 1)), std::string::npos);
  int answeredAtTheEnd = rows.answered();
  EXPECT_TRUE(Eventually([&] { return rows.answered() > answeredAtTheEnd; }, kStateWaitMs));
  rows.stop();

  EXPECT_EQ(rows.failed(), 0);
  EXPECT_LT(rows.longestWait().count(), kOnePause.count()) << "after " << rows.answered() << " rows";
  EXPECT_EQ(agent.traceText().find("Max 16 number"), std::string::npos);
  EXPECT_EQ(agent.terminate(kEndWaitMs), 0) << agent.errorText();
}

}  // namespace
