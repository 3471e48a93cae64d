// The agent program zeva350 while an application whose definition texts are
// long comes online: its probe reads them from the agent's own DCH server, far
// more than sixteen datagrams, and builds every table, while the server answers
// another data provider as at any other time; also while a reader that reads
// nothing asks for a long text again and again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "hostile_peer.h"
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
// An eighth of the groups with six times the attributes: a help text of some 120 kB.
constexpr int kGreedyGroups = 8;
constexpr int kGreedyAttributes = 60;
constexpr char kGreedy[] = "GREEDY";
constexpr char kDefined[] = "DEFINED";
// Often enough that the replies asked for, all kept, would hold more than twice what
// the agent keeps for all readers but its own; in rounds that the agent's socket holds
// whole.
constexpr int kGreedyAsks = 600;
constexpr int kAsksARound = 100;
// What the agent may grow by while it holds the greedy reader's one long reply.
constexpr long kMostGrowthKb = 16 * 1024;
constexpr size_t kDatagramSize = 8192;
constexpr char kLongHelp[] = "LONGHELP";
constexpr char kSteady[] = "STEADY";
constexpr char kNameAndCount[] = "Name,D,8, ,the name;Count,C,4, ,a count;";
// Sent from the server's only request thread a second apart, the shorter of the
// long texts here (the greedy reader's) would hold every other request up for a
// second per datagram after its first: fourteen seconds. A row that waited half of
// that was held up by such a text; a loaded machine's delays stay well below it.
constexpr milliseconds kPacingOfTheShorterText{1000 *
                                               (kGreedyGroups * kGreedyAttributes * kHelpLength / kDatagramSize)};
constexpr milliseconds kMostRowWait = kPacingOfTheShorterText / 2;
constexpr milliseconds kRowEvery{20};

// Help that tells its group and attribute, as long as the longest.
std::string Help(int group, int attribute) {
  std::string help = "help of group " + std::to_string(group) + " attribute " + std::to_string(attribute) + " ";
  return help + std::string(kHelpLength - help.size(), 'h');
}

std::vector<rawdch::Group> LongHelpGroups(int count = kGroups, int attributesEach = kAttributes) {
  std::vector<rawdch::Group> groups;
  for (int group = 0; group < count; ++group) {
    std::string attributes;
    for (int attribute = 0; attribute < attributesEach; ++attribute)
      attributes += "A" + std::to_string(attribute) + ",D,8, ," + Help(group, attribute) + ";";
    groups.push_back({"G" + std::to_string(group), "a group of long help", 'P', 300, attributes});
  }
  return groups;
}

// The groups of the application whose table's data thread the trace does not show
// parked, in one pass over the trace: the steady rows grow it by megabytes, and a read
// and a search of it for each group took most of a loaded run.
std::vector<std::string> GroupsNotParked(const std::string& trace, const std::string& applName,
                                         const std::vector<rawdch::Group>& groups) {
  const std::string parked = "waitOnDP thread parked for applName<" + applName + "> attrGroup<";
  std::set<std::string> parkedGroups;
  for (size_t at = trace.find(parked); at != std::string::npos; at = trace.find(parked, at)) {
    at += parked.size();
    parkedGroups.insert(trace.substr(at, trace.find('>', at) - at));
  }
  std::vector<std::string> notParked;
  for (const rawdch::Group& group : groups)
    if (parkedGroups.count(group.name) == 0) notParked.push_back(group.name);
  return notParked;
}

// Brings every group of the application online and waits until each table's data
// thread is parked: the agent has defined the application whole.
void BringOnlineAndExpectDefined(const AgentProcess& agent, rawdch::TcpPeer& provider, const std::string& applName,
                                 const std::vector<rawdch::Group>& groups) {
  for (const rawdch::Group& group : groups) rawdch::Online(provider, applName, group.name, "source", kStartWaitMs);
  std::vector<std::string> notParked;
  ASSERT_TRUE(Eventually(
      [&] {
        notParked = GroupsNotParked(agent.traceText(), applName, groups);
        return notParked.empty();
      },
      kStartWaitMs))
      << notParked.size() << " groups not parked, the first " << notParked.front() << "\n"
      << agent.traceText();
  EXPECT_EQ(TablesOf(agent, applName + "00").size(), groups.size());
}

// How often the text occurs in the trace.
size_t Occurrences(const std::string& trace, const std::string& text) {
  size_t count = 0;
  for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + text.size())) ++count;
  return count;
}

// The agent, and a data provider that sends it steady rows on a connection of its
// own, whose longest wait for a reply tells whether anything else held the DCH
// server up.
class LongTextsAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a quarantine of freed blocks, the agent's resident memory is its live memory.
    ASSERT_TRUE(agent_.start({"NODP"}, {kHostileRunSanitizerSettings})) << agent_.failure();
    ASSERT_TRUE(agent_.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent_.errorText();
    ASSERT_TRUE(agent_.waitForTrace("Waiting for DP status change.", kStartWaitMs));
  }

  void startSteadyRows() {
    steady_ = std::make_unique<rawdch::TcpPeer>(agent_.dchPort());
    ASSERT_TRUE(steady_->connected());
    ASSERT_TRUE(rawdch::Registered(*steady_, kSteady, {{"ROWS", "rows", 'P', 300, kNameAndCount}}, kStartWaitMs));
    rows_ = std::make_unique<rawdch::SteadyRows>(
        *steady_, rawdch::Online(*steady_, kSteady, "ROWS", "steady", kStartWaitMs), kRowEvery, kStartWaitMs);
    ASSERT_TRUE(Eventually([&] { return rows_->answered() > 0; }, kStateWaitMs));
  }

  // The rows go on, and none waited for its reply as long as a paced long text holds
  // the request thread.
  void expectRowsNeverHeldUp() {
    int answeredAtTheEnd = rows_->answered();
    EXPECT_TRUE(Eventually([&] { return rows_->answered() > answeredAtTheEnd; }, kStateWaitMs));
    rows_->stop();
    EXPECT_EQ(rows_->failed(), 0);
    EXPECT_LT(rows_->longestWait().count(), kMostRowWait.count()) << "after " << rows_->answered() << " rows";
  }

  AgentProcess agent_;
  std::unique_ptr<rawdch::TcpPeer> steady_;
  std::unique_ptr<rawdch::SteadyRows> rows_;
};

// The fault: the server sent the texts from its only request thread a second
// apart per datagram (165 KB: some twenty seconds in which no other request was
// answered), and the probe could not join more than sixteen datagrams, so the
// application was never defined.
TEST_F(LongTextsAgentTest, RegressionAnApplicationOfLongHelpIsDefinedWholeWhileAnotherIsAnsweredAtOnce) {
  startSteadyRows();
  if (HasFatalFailure()) return;
  rawdch::TcpPeer longHelp(agent_.dchPort());
  ASSERT_TRUE(longHelp.connected());
  const std::vector<rawdch::Group> groups = LongHelpGroups();
  ASSERT_TRUE(rawdch::Registered(longHelp, kLongHelp, groups, kStartWaitMs));
  BringOnlineAndExpectDefined(agent_, longHelp, kLongHelp, groups);
  if (HasFatalFailure()) return;
  // The help column of the attribute file holds the last attribute's help: the
  // text came whole. The probe writes the file after the tables have started, so
  // it may still be written now. (Read in one piece: a character at a time took up
  // to a second and a half under ThreadSanitizer on a busy machine.)
  EXPECT_TRUE(Eventually(
      [&] {
        std::stringstream attributes;
        attributes << std::ifstream(agent_.directory() + "LONATR00").rdbuf();
        return attributes.str().find(Help(kGroups - 1, kAttributes - 1)) != std::string::npos;
      },
      kStartWaitMs))
      << "the attribute file lacks the last attribute's help";
  expectRowsNeverHeldUp();
  EXPECT_EQ(agent_.traceText().find("Max 16 number"), std::string::npos);
  EXPECT_EQ(agent_.terminate(kEndWaitMs), 0) << agent_.errorText();
}

// The fault: a reader that read nothing could have any number of long replies
// waiting for it, counted in one bound with the bursts to the agent's own
// consumers and sent a datagram a second: one that asked for a long help text a
// hundred times held the agent's memory, and kept its probes from the texts of
// every application that came online after, for hours.
TEST_F(LongTextsAgentTest, RegressionAReaderThatAsksForALongTextAgainAndAgainHoldsUpNobody) {
  rawdch::TcpPeer provider(agent_.dchPort());
  ASSERT_TRUE(provider.connected());
  // The same long help for both: the text the greedy reader asks for is as long as the
  // texts that the agent's own probe reads for the other.
  const std::vector<rawdch::Group> groups = LongHelpGroups(kGreedyGroups, kGreedyAttributes);
  ASSERT_TRUE(rawdch::Registered(provider, kGreedy, groups, kStartWaitMs));
  ASSERT_TRUE(rawdch::Registered(provider, kDefined, groups, kStartWaitMs));
  // From here on: a registration of such texts holds the server up as long as it takes.
  startSteadyRows();
  if (HasFatalFailure()) return;
  const long before = agent_.residentKilobytes();

  rawdch::UdpPeer greedy(agent_.dchPort()), other(agent_.dchPort());
  for (int asked = 0; asked < kGreedyAsks; asked += kAsksARound) {
    for (int ask = 0; ask < kAsksARound; ++ask)
      ASSERT_TRUE(greedy.send(rawdch::GetRequest(rawdch::kGetApplHelp, kGreedy))) << asked + ask;
    // Another reader is answered after the agent has taken the round's asks.
    ASSERT_TRUE(other.send(rawdch::GetRequest(rawdch::kGetAppl, kSteady)));
    ASSERT_NE(other.receive(kStateWaitMs), "") << asked;
  }
  // Another reader's long reply starts at once.
  ASSERT_TRUE(other.send(rawdch::GetRequest(rawdch::kGetApplHelp, kGreedy)));
  const std::string first = other.receive(kStateWaitMs);
  EXPECT_EQ(first.size(), size_t{kDatagramSize});
  EXPECT_GT(rawdch::Big32(first, 0), uint32_t{kDatagramSize});
  EXPECT_LT(agent_.residentKilobytes() - before, kMostGrowthKb);

  BringOnlineAndExpectDefined(agent_, provider, kDefined, groups);
  if (HasFatalFailure()) return;
  expectRowsNeverHeldUp();
  // One line for all the replies the greedy reader was refused while one long text
  // went to it: more than one only when the asks outlasted that text's pacing, as they
  // may on a loaded machine, and never one a refusal.
  const size_t refusalLines = Occurrences(agent_.traceText(), "is on its way there already");
  EXPECT_GE(refusalLines, size_t{1});
  EXPECT_LE(refusalLines, size_t{kGreedyAsks / kAsksARound});
  EXPECT_EQ(agent_.terminate(kEndWaitMs), 0) << agent_.errorText();
}

}  // namespace
