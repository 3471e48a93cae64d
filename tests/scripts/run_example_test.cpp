// scripts/run-example.sh, what `make run` runs, on a build folder of the test whose bin/
// holds the tests' programs, on free ports. A terminal's Ctrl-C is a SIGINT to the whole
// foreground process group: the run is started in a session of its own so that the test
// can send it there, as the terminal does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "free_port.h"
#include "proc_text.h"
#include "scratch_directory.h"
#include "search_path.h"
#include "tool_process.h"

namespace {

// The child of the process that runs the program of that name; -1 when there is none.
pid_t ChildRunning(pid_t parent, const std::string& name) {
  std::istringstream children(ProcText("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                                       "/children"));
  for (pid_t child = 0; children >> child;)
    if (ProcText("/proc/" + std::to_string(child) + "/comm") == name + "\n") return child;
  return -1;
}

// Kills what a run that did not end leaves: the agent (in a session of its own) and the
// run's process group (the script and its data writer).
class RunLeftovers {
 public:
  ~RunLeftovers() {
    if (agent > 0) kill(agent, SIGKILL);
    if (group > 0) kill(-group, SIGKILL);
  }
  pid_t agent = -1;
  pid_t group = -1;
};

class RunExampleTest : public ::testing::Test {
 protected:
  // The run on free ports, with the DCH port given when one is, and the management
  // server's on the DCH port when asked.
  void start(const std::string& dchPortSetting = "", bool managementOnDCHport = false) {
    const char* tools = std::getenv("ZEV_TEST_TOOLS");
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(symlink(tools, build_.file("bin").c_str()), 0);
    const unsigned short dchPort = FreeLoopbackPorts(2);
    const unsigned short rafPort = managementOnDCHport ? dchPort : dchPort + 1;
    std::vector<std::string> settings{
        "ZEVA_DCH_PORT=" + (dchPortSetting.empty() ? std::to_string(dchPort) : dchPortSetting),
        "ZEVA_RAF_PORT=" + std::to_string(rafPort), "ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())};
    if (!testCommands_.empty()) settings.push_back("PATH=" + PathWith(testCommands_));
    ASSERT_TRUE(run_.start({"bash", ZEV_RUN_EXAMPLE, build_.path()}, settings)) << run_.failure();
    leftovers_.group = run_.pid();
  }

  // The run ends with the agent's exit status 1 and its line, and never says that it runs.
  void expectEndedByARefusal(const std::string& line) {
    const int status = run_.waitForEnd(kStateWaitMs);
    const std::string output = run_.readAll(kStateWaitMs);
    if (status == -1) leftovers_.agent = ChildRunning(run_.pid(), "zeva350");
    ASSERT_NE(status, -1) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << output;
    EXPECT_EQ(output.find("runs"), std::string::npos) << output;
    EXPECT_NE(output.find("The agent ended with exit status 1"), std::string::npos) << output;
    EXPECT_NE(run_.errorText().find(line), std::string::npos) << run_.errorText();
  }

  void readUntilTheRunSaysItRuns() {
    std::string line;
    do {
      line = run_.readLine(kStateWaitMs);
    } while (!line.empty() && line.rfind("zeva350 FILE runs (DCH port ", 0) != 0);
    ASSERT_FALSE(line.empty()) << run_.errorText();
  }

  // The run, sent a Ctrl-C once its agent ran, ends through the agent's own end.
  void expectEndedByTheCtrlC() {
    const int status = run_.waitForEnd(kStateWaitMs);
    const std::string output = run_.readAll(kStateWaitMs);
    if (status == -1 && leftovers_.agent < 0) leftovers_.agent = ChildRunning(run_.pid(), "zeva350");
    ASSERT_NE(status, -1) << "the run still waits after a Ctrl-C:\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output << run_.errorText();
    EXPECT_NE(output.find("Waiting for the agent to end"), std::string::npos) << output;
    EXPECT_NE(output.find("Dorvane Agent shutdown complete\nThe agent ended with exit status 0;"), std::string::npos)
        << output;
  }

  // A folder of the test's own commands, which the run finds first when there is one.
  std::string testCommands_;
  ScratchDirectory build_{"zev_run_example"};
  ToolProcess run_{"/usr/bin/setsid"};
  RunLeftovers leftovers_;
};

// The first moments of the agent, before it has set what SIGINT does, are the ones a
// Ctrl-C must not be lost in: the test sends it as soon as the program runs.
TEST_F(RunExampleTest, ACtrlCRightAfterTheAgentStartsEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Looked for without a pause: the window is a few milliseconds long.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
  while ((leftovers_.agent = ChildRunning(run_.pid(), "zeva350")) < 0 &&
         std::chrono::steady_clock::now() < deadline && ProcessRunning(run_.pid())) {
  }
  ASSERT_GT(leftovers_.agent, 0) << run_.errorText();
  ASSERT_EQ(kill(-run_.pid(), SIGINT), 0);
  expectEndedByTheCtrlC();
  EXPECT_FALSE(ProcessRunning(leftovers_.agent));
}

// bash now and then loses a Ctrl-C that comes as it starts or reaps a command it runs in
// the foreground (its trap never runs): the shell that takes the run's Ctrl-C runs none
// while the agent runs, and only waits. The test's own grep and sleep, found first, say
// which process ran each.
TEST_F(RunExampleTest, TheShellThatTakesTheCtrlCRunsNoCommandWhileTheAgentRuns) {
  const ScratchDirectory commands{"zev_run_commands"};
  for (const char* name : {"grep", "sleep"}) {
    commands.writeProgram(name,
                          "#!/bin/bash\n"
                          "echo \"${0##*/} $PPID\" >> \"${0%/*}/parents\"\n"
                          "PATH=${PATH#*:} exec \"${0##*/}\" \"$@\"\n");
  }
  testCommands_ = commands.path();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(readUntilTheRunSaysItRuns());
  const std::string parents = commands.read("parents");
  // The agent's start was looked for with grep.
  ASSERT_NE(parents.find("grep "), std::string::npos);

  const std::string shell = " " + std::to_string(run_.pid()) + "\n";
  EXPECT_EQ(parents.find(shell), std::string::npos) << parents;
  leftovers_.agent = ChildRunning(run_.pid(), "zeva350");
  ASSERT_EQ(kill(-run_.pid(), SIGINT), 0);
  expectEndedByTheCtrlC();
}

// The run says that the agent runs once it has started, not before: an agent that
// refuses its DCH port ends the run with its own line and status, and no such word.
TEST_F(RunExampleTest, TheRunIsAnnouncedOnlyOnceTheAgentHasStarted) {
  ASSERT_NO_FATAL_FAILURE(start("abc"));
  expectEndedByARefusal("zeva350: ZEVA_DCH_PORT");
}

// The agent cannot listen on its DCH port for the management server too: it refuses its
// start, where it ran on unsampled and the run waited for the example's tables for ever.
TEST_F(RunExampleTest, AnAgentGivenItsDCHportForTheManagementServerEndsTheRunWithItsLine) {
  ASSERT_NO_FATAL_FAILURE(start("", true));
  expectEndedByARefusal("zeva350: the management-server port 127.0.0.1:");
}

TEST_F(RunExampleTest, AStartedAgentIsAnnouncedAndACtrlCEndsIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(readUntilTheRunSaysItRuns());
  EXPECT_NE(build_.read("example/agent.trc").find(" startup complete."), std::string::npos)
      << "the agent had started when the run said so";
  ASSERT_EQ(kill(-run_.pid(), SIGINT), 0);
  const int status = run_.waitForEnd(kStateWaitMs);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run_.readAll(kStateWaitMs);
}

}  // namespace
