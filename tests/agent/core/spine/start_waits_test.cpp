// An agent stopped (SIGTERM or SIGINT) while its start waits ends within seconds: while it
// waits for its DCH server to become ready, and while the status monitor waits for the
// definition of an application that its probe cannot write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "agent_process.h"
#include "agent_startup.h"
#include "dch/channel_functions.h"
#include "dch_server.h"
#include "eventually.h"
#include "held_open_file.h"
#include "run_in_child.h"
#include "trace_capture.h"
#include "zev0/threads.h"

namespace {

constexpr unsigned kWatchdogSeconds = 60;
// Without the end of the probe's waits, the agent below ends only after ten seconds and
// twenty more waits of 13 seconds.
constexpr char kManyDefinitionWaits[] = "ZEVA_WAIT_UDL=20";

// The local-procedure-call transport delivers nothing, so this server never becomes ready.
TEST(StartWaitsTest, AStartAbandonedWhileTheDCHServerIsNotReadyEndsItsWait) {
  RunInChild([] {
    alarm(kWatchdogSeconds);
    setenv("ZEVA_DCH_IPCTYPE", "2", 1);
    ZEV0_InitializeMutex(ZEVA_GetEnvVarsInitLock());
    TraceCapture trace("*=0x90");
    DCHserver server;
    std::atomic<bool> ended{false};
    bool ready = true;
    std::thread start([&] {
      ready = waitForDCHserver(server);
      ended = true;
    });
    ASSERT_TRUE(Eventually([&] { return trace.contains("Waiting for DCHServer to notify us"); }, kStateWaitMs));
    EXPECT_FALSE(ended);
    abandonStartWaits();
    EXPECT_TRUE(Eventually([&] { return ended.load(); }, kStateWaitMs));
    start.join();
    EXPECT_FALSE(ready);
    EXPECT_FALSE(waitForDCHserver(server)) << "a wait that begins after the abandon ends at once";
  });
}

// A pipe in place of the definition work file: the probe of the agent's own application
// waits in its open, and the status monitor waits for the definition.
TEST(StartWaitsTest, AnAgentStoppedWhileItWaitsForADefinitionEndsWithinSeconds) {
  AgentProcess agent;
  HeldOpenFile workFile(agent.directory() + "zevawDVA");
  ASSERT_TRUE(workFile.made());
  ASSERT_TRUE(agent.start({"FILE"}, {kManyDefinitionWaits})) << agent.failure();
  ASSERT_TRUE(agent.waitForTrace("Waiting for userDataInfo constructor<DVAGENT>", kStateWaitMs)) << agent.traceText();
  EXPECT_EQ(agent.terminate(2 * kStateWaitMs), 0) << agent.traceText();
}

}  // namespace
