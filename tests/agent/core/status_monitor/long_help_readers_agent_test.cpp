// The agent program zeva350 answering consumer processes that read an application's
// help, a text of two datagrams, through the DCH library, each asking again as soon as
// the last answer came whole: all of a consumer's calls come from one pooled socket.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "raw_dch_peer.h"
#include "tool_process.h"

namespace {

// Guards against a hang: an agent under the sanitizers on a busy machine takes
// seconds to start and end.
constexpr int kStartWaitMs = 60000;
constexpr int kEndWaitMs = 60000;
// A call is answered within two pacing rounds; on a busy machine under the sanitizers
// within a few seconds more. A call that has not returned by then never will: the
// library's verb waits again for an answer that is not coming.
constexpr int kMostCallMs = 2 * kStateWaitMs;
// Enough consumers, for long enough, that the agent's threads lose their processor
// between the last datagram of one answer and the next request many times over.
constexpr int kReaders = 16;
constexpr int kReadingSeconds = 60;
constexpr size_t kDatagramSize = 8192;
constexpr size_t kResponseHeader = 10;
constexpr char kApplication[] = "TWOHELP";
constexpr int kAttributes = 40;
constexpr size_t kHelpLength = 230;

// A group whose attributes' help makes the application's help text two datagrams long.
std::vector<rawdch::Group> TwoDatagramsOfHelp() {
  std::string attributes;
  for (int attribute = 0; attribute < kAttributes; ++attribute) {
    const std::string help = "help of attribute " + std::to_string(attribute) + " ";
    attributes += "A" + std::to_string(attribute) + ",D,8, ," + help;
    attributes += std::string(kHelpLength - help.size(), 'h') + ";";
  }
  return {{"G0", "a group of long help", 'P', 300, attributes}};
}

// What one consumer's calls came to.
struct Reading {
  int calls = 0;
  std::string failure;
};

// Reads the consumer's lines ("CALL RESULT LENGTH", then "end"): each call must return
// within kMostCallMs with the whole help.
Reading Follow(ToolProcess& consumer, int helpLength) {
  Reading reading;
  for (;;) {
    const std::string line = consumer.readLine(kMostCallMs);
    if (line == "end") return reading;
    int call = 0, result = -1, length = -1;
    if (std::sscanf(line.c_str(), "%d %d %d", &call, &result, &length) != 3) {
      reading.failure = "call " + std::to_string(reading.calls + 1) + " has not returned within " +
                        std::to_string(kMostCallMs / 1000) + " s, or its consumer ended (output <" + line + ">)";
      return reading;
    }
    reading.calls = call;
    if (result != 0 || length != helpLength) {
      reading.failure = "call " + line + ": result and length, where 0 and " + std::to_string(helpLength);
      return reading;
    }
  }
}

// The fault: the agent counted a long reply as on its way until its pacing thread had
// the lock back after the last datagram, and refused a request that came meanwhile,
// without an answer: the consumer's verb, which waits again after a time-out without
// asking again, waited for ever. On two busy processors one call in a few hundred hung.
TEST(LongHelpReadersAgentTest, RegressionAConsumerThatAsksAgainAsSoonAsItHasTheHelpIsAlwaysAnswered) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace(kAgentStartupComplete, kStartWaitMs)) << agent.errorText();
  rawdch::TcpPeer provider(agent.dchPort());
  ASSERT_TRUE(provider.connected());
  ASSERT_TRUE(rawdch::Registered(provider, kApplication, TwoDatagramsOfHelp(), kStartWaitMs));
  rawdch::UdpPeer asker(agent.dchPort());
  ASSERT_TRUE(asker.send(rawdch::GetRequest(rawdch::kGetApplHelp, kApplication)));
  const std::string first = asker.receive(kStateWaitMs);
  const uint32_t messageLength = rawdch::Big32(first, 0);
  ASSERT_EQ(first.size(), kDatagramSize);
  ASSERT_LE(messageLength, 2 * kDatagramSize) << "two datagrams";
  ASSERT_EQ(asker.receive(kStateWaitMs).size(), messageLength - kDatagramSize);

  const std::vector<std::string> dch = {"ZEVA_DCH_PORT=" + std::to_string(agent.dchPort()), "ZEVA_DCH_ADDR=127.0.0.1"};
  std::vector<std::unique_ptr<ToolProcess>> consumers;
  for (int each = 0; each < kReaders; ++each) {
    consumers.push_back(std::make_unique<ToolProcess>("zevhelpreader"));
    ASSERT_TRUE(consumers.back()->start({kApplication, std::to_string(kReadingSeconds)}, dch))
        << consumers.back()->failure();
  }
  std::vector<Reading> readings(kReaders);
  std::vector<std::thread> followers;
  for (int each = 0; each < kReaders; ++each)
    followers.emplace_back([&, each] {
      readings[each] = Follow(*consumers[each], static_cast<int>(messageLength - kResponseHeader));
    });
  for (std::thread& follower : followers) follower.join();
  int answered = 0;
  for (int each = 0; each < kReaders; ++each) {
    EXPECT_EQ(readings[each].failure, "") << "consumer " << each << "\n" << consumers[each]->errorText();
    answered += readings[each].calls;
  }
  EXPECT_GT(answered, kReaders);
  EXPECT_EQ(agent.traceText().find("is on its way there already"), std::string::npos) << answered << " calls";
  EXPECT_EQ(agent.terminate(kEndWaitMs), 0) << agent.errorText();
}

}  // namespace
