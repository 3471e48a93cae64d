// The HTTP library's transport, libcurl, in the agent program: only an HTTP data
// provider opens it, so an agent without one maps none of it; where it cannot be
// loaded, an agent with an HTTP data provider is refused with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agent_process.h"
#include "child_namespace.h"
#include "eventually.h"
#include "proc_text.h"
#include "vmo1_transport.h"

namespace {

// A data provider looks at its threads every five seconds while it ends.
constexpr int kEndWaitMs = 30000;

// The agent's FILE data provider watches counts.txt through the metafile counts.mdl. A row
// outlasts the test's waits (300 s), since its sample comes two zevraf runs after the line
// was appended; the file is read every second all the same (a sample factor of 300).
std::vector<std::string> WatchCounts(const AgentProcess& agent) {
  const std::string folder = agent.directory();
  std::ofstream(folder + "counts.mdl") << "//APPL COUNTS @Counts of a test\n"
                                       << "//NAME TALLY P 300 @One line a tally\n"
                                       << "//SOURCE FILE " << folder << "counts.txt\n"
                                       << "//ATTRIBUTES ' '\n"
                                       << "Label D 12 @What is counted\n"
                                       << "Tally C 100000 @How many\n";
  std::ofstream(folder + "ZEVPCNFG") << "counts.mdl\n";
  std::ofstream(folder + "counts.txt") << "apples 6\n";
  return {"ZEVP_META_PATH=" + folder, "ZEVP_DP_SAMPLE_FACTOR=300"};
}

// The watched file is read from its end on: lines go in until one comes back.
bool CountsSampled(const AgentProcess& agent, const std::string& label) {
  int tally = 0;
  return Eventually(
      [&] {
        std::ofstream(agent.directory() + "counts.txt", std::ios::app) << label << " " << ++tally << "\n";
        return RowSampled(agent, "COUNTS00", "\t" + label + "\t", 0);
      },
      kEndWaitMs);
}

std::string Maps(const AgentProcess& agent) { return ProcText("/proc/" + std::to_string(agent.pid()) + "/maps"); }

void ExpectCleanEnd(AgentProcess& agent) {
  EXPECT_EQ(agent.terminate(kEndWaitMs), 0) << agent.errorText();
  EXPECT_NE(agent.traceText().find("Dorvane Agent shutdown complete"), std::string::npos);
  EXPECT_EQ(agent.errorText().find("Sanitizer"), std::string::npos) << agent.errorText();
}

TEST(HTTPtransportTest, AnAgentWithoutAnHTTPDataProviderMapsNoLibcurl) {
  AgentProcess agent;
  ASSERT_TRUE(agent.start({"FILE"}, WatchCounts(agent))) << agent.failure();
  ASSERT_TRUE(CountsSampled(agent, "pears")) << agent.traceText();
  const std::string maps = Maps(agent);
  EXPECT_NE(maps.find("libzevhttp"), std::string::npos) << "the HTTP library itself is linked";
  EXPECT_EQ(maps.find("libcurl"), std::string::npos) << maps;
  ExpectCleanEnd(agent);
}

// As every data provider that cannot run here: the agent is refused before anything
// starts, the loader's reason on standard error.
TEST(HTTPtransportTest, AnHTTPDataProviderWithoutItsTransportIsRefusedBeforeAnythingStarts) {
  const std::string transport = LibraryFile(vmo1::kTransportLibrary);
  ASSERT_FALSE(transport.empty()) << vmo1::kTransportLibrary << " cannot be loaded here";
  RunWithFileHidden(transport, [] {
    AgentProcess agent;
    ASSERT_TRUE(agent.start({"FILE", "HTTP"}, WatchCounts(agent))) << agent.failure();
    EXPECT_EQ(agent.waitForExit(kEndWaitMs), 1) << agent.traceText();
    const std::string said = std::string("zeva350: the HTTP data provider cannot monitor URLs: cannot load ") +
                             vmo1::kTransportLibrary + ": ";
    const std::string errors = agent.errorText();
    const size_t at = errors.find(said);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_NE(errors[at + said.size()], ' ') << "the loader's reason follows";
    EXPECT_NE(errors.find(" (URL monitoring needs libcurl at run time)\n", at), std::string::npos) << errors;
    EXPECT_EQ(agent.traceText().find("Starting DP thread"), std::string::npos) << agent.traceText();
  });
}

}  // namespace
