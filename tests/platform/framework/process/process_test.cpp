/*
 * Runs the framework's main loop on a second thread of the test process and calls the framework's
 * entry points from the test's own thread, then reads back through the raf functions what the
 * framework has kept. The framework's state belongs to the whole process, so the fixture resets it
 * after each test, and the counters are set to 0 before they are used. Tests that need the loop
 * start it, wait until it runs, act, end it by a shut-down or a signal, and join its thread before
 * they look at results. The others, on subnodes, identity and commands, need no loop.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "framework_fixture.h"
#include "internal/termination_signals.h"
#include "pxraf.h"
#include "raf.h"
#include "raf_status.h"

namespace {

using rafdemo::Row;

std::atomic<int> loaderCalls{0};

// The loader is registered as a plain function, which can carry no state, so it counts its calls
// in a global; that is atomic because the loop and the test are on different threads.
int countingLoader() {
  ++loaderCalls;
  return 0;
}

// Runs tzomain on its own thread for the length of a scope. The destructor asks for the shut-down
// before it joins, since the join would otherwise wait for a loop that nothing ends.
class MainLoop {
 public:
  MainLoop() : thread_([this] { result_ = tzomain(1, arguments_); }) {}
  ~MainLoop() {
    RAF_Shutdown(1);
    thread_.join();
  }
  int result() const { return result_; }

 private:
  // Eight characters and the terminating zero. The array is writable and the argument list ends
  // with a null pointer, as for the arguments of a program's main.
  char name_[9] = "zevagent";
  char* arguments_[2] = {name_, nullptr};
  std::atomic<int> result_{-1};
  // Declared last, so initialised last: the thread starts at once and uses the arguments and the
  // result, which must exist by then.
  std::thread thread_;
};

// No port of its own in these tests: the main loop's port has tests of its own.
class FrameworkProcessTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    // Not a number, so the loop opens no port and ServerPort() is 0.
    setenv("ZEVA_RAF_PORT", "x", 1);
    loaderCalls = 0;
  }
  void TearDown() override {
    unsetenv("ZEVA_RAF_PORT");
    FrameworkTest::TearDown();
  }
};

TEST_F(FrameworkProcessTest, TheMainLoopCallsTheLoaderOnceAndRunsUntilShutDown) {
  RAF_RegisterAgentLoader(countingLoader);
  {
    MainLoop loop;
    ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
    EXPECT_EQ(loaderCalls.load(), 1);
    EXPECT_EQ(raf::ServerPort(), 0) << "ZEVA_RAF_PORT names no port";
    char name[] = "zevagent";
    char* arguments[] = {name, nullptr};
    EXPECT_EQ(tzomain(1, arguments), 1) << "one main loop at a time";
  }
  // The scope's end has already shut the loop down and joined it. The shut-down stays in force, so
  // the tzomain below returns 0 without running and without calling the loader again; the count
  // remains 1.
  EXPECT_EQ(RAF_Shutdown(1), 0) << "a second shut-down does nothing";
  char name[] = "zevagent";
  char* arguments[] = {name, nullptr};
  EXPECT_EQ(tzomain(1, arguments), 0) << "after the shut-down the main loop returns at once";
  EXPECT_EQ(loaderCalls.load(), 1);
}

// The process's own termination signals end the loop, and afterwards the signals are
// handled as before the loop ran.
TEST_F(FrameworkProcessTest, ATerminationSignalEndsTheMainLoopAndLeavesTheSignalsAsTheyWere) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    struct sigaction before {};
    sigaction(signalNumber, nullptr, &before);
    std::atomic<int> result{-1};
    // A bare thread instead of MainLoop, whose destructor would shut the framework down: here the
    // signal alone must end the loop. The second round also shows that a loop ended by a signal
    // can be followed by another.
    std::thread loop([&result] {
      char name[] = "zevagent";
      char* arguments[] = {name, nullptr};
      result = tzomain(1, arguments);
    });
    ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
    ASSERT_EQ(kill(getpid(), signalNumber), 0);
    loop.join();
    EXPECT_EQ(result.load(), 0);
    struct sigaction after {};
    sigaction(signalNumber, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

std::atomic<int> ownHandlerRuns{0};

// Runs as a signal handler, where little is allowed; a lock-free atomic increment is.
void ownHandler(int) { ++ownHandlerRuns; }

// Makes ownHandler the process's handler of the signal; the handling it had before.
struct sigaction installOwnHandler(int signalNumber) {
  // The zeroed flags leave SA_SIGINFO out, so the system calls the handler with the signal number
  // alone, which is the form ownHandler has.
  struct sigaction own {};
  own.sa_handler = ownHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  sigaction(signalNumber, &own, &before);
  return before;
}

// A program's own handler, installed before the loop, still sees the signals while the
// loop runs (the agent counts on it to stop at once on a second one), and is back after.
TEST_F(FrameworkProcessTest, AHandlerOfTheProcessInstalledBeforeTheMainLoopSeesItsSignalsToo) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    const struct sigaction before = installOwnHandler(signalNumber);
    ownHandlerRuns = 0;
    std::thread loop([] {
      char name[] = "zevagent";
      char* arguments[] = {name, nullptr};
      tzomain(1, arguments);
    });
    ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
    ASSERT_EQ(kill(getpid(), signalNumber), 0);
    loop.join();
    // Exactly one run: the loop's handler passes the signal on, and does so once.
    EXPECT_EQ(ownHandlerRuns.load(), 1);
    struct sigaction after {};
    // One call reads what the loop left behind and puts back the handling from before the test, so
    // ownHandler does not outlive the round.
    sigaction(signalNumber, &before, &after);
    EXPECT_EQ(after.sa_handler, ownHandler);
  }
}

// The system chooses a signal's handler as it delivers the signal, and runs it after: one
// chosen just as the loop stops taking the signals may run only once the process's handlers
// are back, and must still reach the process's own (the agent's second Ctrl-C, sent as its
// first ended the loop, was lost so). The test runs the loop's handler that late itself:
// real signals meet that moment only now and then.
TEST_F(FrameworkProcessTest, ASignalThatComesAsTheLoopStopsTakingThemStillReachesTheProcesssOwnHandler) {
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    const struct sigaction before = installOwnHandler(signalNumber);
    struct sigaction chosen {};
    {
      // The object takes the signals while it lives and gives them back at the end of the block,
      // so the handler has to be read in between.
      raf::TerminationSignals signals;
      sigaction(signalNumber, nullptr, &chosen);
    }
    // When the chosen handler is called below, ownHandler is no longer installed. It can be
    // reached only if the loop's handler still knows, after the object has gone, which handler it
    // replaced.
    sigaction(signalNumber, &before, nullptr);
    // Both checks guard the direct call. Without SA_SIGINFO the handler is held in sa_handler and
    // takes just the number, and SIG_DFL and SIG_IGN are marks, not functions that can be called.
    ASSERT_EQ(chosen.sa_flags & SA_SIGINFO, 0);
    ASSERT_TRUE(chosen.sa_handler != ownHandler && chosen.sa_handler != SIG_DFL && chosen.sa_handler != SIG_IGN)
        << "the loop takes the signal while it runs";
    ownHandlerRuns = 0;
    chosen.sa_handler(signalNumber);
    EXPECT_EQ(ownHandlerRuns.load(), 1);
  }
}

TEST_F(FrameworkProcessTest, ManagersRegisterBeforeTheMainLoopRuns) {
  rafdemo::DemoManager early(rafdemo::kApplication, "DEM0000300");
  ASSERT_EQ(early.RegisterWithManager(), 0);
  MainLoop loop;
  ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
  raf::RequestSpec spec = demoSpec();
  spec.table = "DEM0000300";
  // A handle of 0 means that the request was not opened.
  EXPECT_NE(raf::OpenRequest(spec), 0u);
  // The loop is declared after the manager and so is destroyed first; this call shuts the manager
  // down while the loop still runs.
  early.Shutdown(0);
}

// A name may have 1 to 32 characters: 32 are taken, 33 and none are refused. Deregistering only
// marks a subnode offline and keeps its entry; deleting removes it. Three entries therefore remain
// after the deregistration, in the order of their first registration, with the version of the
// repeated one updated in its place, and two after the deletion.
TEST_F(FrameworkProcessTest, SubnodesAreRegisteredDeregisteredAndDeleted) {
  EXPECT_EQ(RAF_Subnode_Register("src:APPL00", "AFF", "APPL", "03.00.00"), 0);
  EXPECT_EQ(RAF_Subnode_Register("src2:APPL00", "AFF", "APPL", "03.00.00"), 0);
  EXPECT_EQ(RAF_Subnode_Register("src:APPL00", "AFF", "APPL", "03.01.00"), 0) << "again: updated";
  EXPECT_EQ(RAF_Subnode_SendRequest(), 0);
  EXPECT_EQ(RAF_Subnode_Register(std::string(33, 'n').c_str(), "AFF", "APPL", "03.00.00"), RAF_SUBNODE_FAILED);
  EXPECT_EQ(RAF_Subnode_Register("", "AFF", "APPL", "03.00.00"), RAF_SUBNODE_FAILED);
  EXPECT_EQ(RAF_Subnode_Register(std::string(32, 'n').c_str(), "AFF", "APPL", "03.00.00"), 0);
  EXPECT_EQ(RAF_Subnode_Deregister("src2:APPL00"), 0);
  EXPECT_EQ(RAF_Subnode_Deregister("src2:APPL00"), RAF_SUBNODE_FAILED) << "offline already";
  EXPECT_EQ(RAF_Subnode_Deregister("nosuch"), RAF_SUBNODE_FAILED);
  std::vector<raf::Subnode> subnodes = raf::Subnodes();
  ASSERT_EQ(subnodes.size(), 3u);
  EXPECT_EQ(subnodes[0].name, "src:APPL00");
  EXPECT_EQ(subnodes[0].version, "03.01.00");
  EXPECT_TRUE(subnodes[0].online);
  EXPECT_FALSE(subnodes[1].online);
  EXPECT_EQ(RAF_Subnode_Delete("src2:APPL00"), 0);
  EXPECT_EQ(RAF_Subnode_Delete("src2:APPL00"), RAF_SUBNODE_FAILED);
  EXPECT_EQ(raf::Subnodes().size(), 2u);
}

// An injected failure is used up by the next call of its kind and leaves the subnodes as they
// were: nothing is entered by the failed registration, and the subnode is still there and online
// after the failed deregistration and deletion.
TEST_F(FrameworkProcessTest, InjectedSubnodeFailuresAnswerTheirFailureCodesOnce) {
  raf::InjectFailure(raf::Failure::SubnodeRegister);
  raf::InjectFailure(raf::Failure::SubnodeSendRequest);
  EXPECT_EQ(RAF_Subnode_Register("src:APPL00", "AFF", "APPL", "03.00.00"), RAF_SUBNODE_FAILED);
  EXPECT_TRUE(raf::Subnodes().empty());
  EXPECT_EQ(RAF_Subnode_SendRequest(), RAF_SEND_FAILED);
  EXPECT_EQ(RAF_Subnode_Register("src:APPL00", "AFF", "APPL", "03.00.00"), 0);
  EXPECT_EQ(RAF_Subnode_SendRequest(), 0);
  raf::InjectFailure(raf::Failure::SubnodeDeregister);
  raf::InjectFailure(raf::Failure::SubnodeDelete);
  EXPECT_EQ(RAF_Subnode_Deregister("src:APPL00"), RAF_SUBNODE_FAILED);
  EXPECT_EQ(RAF_Subnode_Delete("src:APPL00"), RAF_SUBNODE_FAILED);
  EXPECT_TRUE(raf::Subnodes().at(0).online);
}

TEST_F(FrameworkProcessTest, TheFrameworkKeepsTheIdentityMessagesAndLogEntriesItIsGiven) {
  RAF_SetNodeType("DV");
  RAF_SetAffinity("AFFINITY");
  RAF_SetProduct("EV", "03.50.00");
  RAF_RegisterAgentLoader(countingLoader);
  RAF_RegisterCommandCallback("*", rafdemo::DemoCommand);
  raf::Identity identity = raf::CurrentIdentity();
  EXPECT_EQ(identity.nodeType, "DV");
  EXPECT_EQ(identity.affinity, "AFFINITY");
  EXPECT_EQ(identity.productCode, "EV");
  EXPECT_EQ(identity.version, "03.50.00");
  EXPECT_TRUE(identity.agentLoader);
  EXPECT_EQ(identity.commandPatterns, std::vector<std::string>{"*"});
  EXPECT_EQ(PXRAF_insert_log("DVACTION", "7 owner node STATUS=ok name parms", "DV"), 0);
  // Null arguments still make an entry, with empty text, so the log holds two.
  PXRAF_insert_log(nullptr, nullptr, nullptr);
  std::vector<raf::LogEntry> log = raf::TakeOperationsLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].recordType, "DVACTION");
  EXPECT_EQ(log[0].text, "7 owner node STATUS=ok name parms");
  EXPECT_EQ(log[0].productCode, "DV");
  EXPECT_EQ(log[1].text, "");
  // Taking the log empties it.
  EXPECT_TRUE(raf::TakeOperationsLog().empty());
  RAF_CreateMessage("W", "SYS", "disk full", 0);
  EXPECT_EQ(raf::TakeConsoleMessages().at(0).text, "disk full");
  raf::Reset();
  identity = raf::CurrentIdentity();
  EXPECT_EQ(identity.nodeType, "");
  EXPECT_FALSE(identity.agentLoader);
}

TEST_F(FrameworkProcessTest, ASituationsCommandRunsThroughTheCallbackWithItsFiringRow) {
  RAF_RegisterCommandCallback("*", rafdemo::DemoCommand);
  raf::RequestSpec spec = demoSpec({"host1"});
  spec.situation = "Disk_Full";
  spec.sampleType = IntfSampleType_exception;
  uint32_t handle = raf::OpenRequest(spec);
  std::string first = Row("host1", "a", 1, 1);
  std::string second = Row("host2", "b", 2, 2);
  // The last argument is the index of the firing row, counted from 0: 1 picks the second row, and
  // that one alone reaches the callback. The demo callback returns the number after RESULT, here
  // 3.
  raf::CommandOutcome outcome = raf::FireCommand(handle, "RESULT 3 'RESTART' -f", {first, second}, 1);
  EXPECT_TRUE(outcome.ran);
  EXPECT_EQ(outcome.returned, 3);
  EXPECT_EQ(outcome.results, 3);
  EXPECT_TRUE(outcome.finished);
  std::vector<rafdemo::SeenCommand> seen = rafdemo::TakeSeenCommands();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].command, "RESULT 3 'RESTART' -f");
  EXPECT_EQ(seen[0].situation, "Disk_Full");
  EXPECT_EQ(seen[0].firingRow, second);
  EXPECT_EQ(seen[0].automation, 0);
  raf::CloseRequest(handle);
  // Once its request is closed, a situation's command no longer runs.
  EXPECT_FALSE(raf::FireCommand(handle, "RESULT 1", {}, 0).ran);
}

TEST_F(FrameworkProcessTest, APolicysCommandGoesToItsSubnodesThroughThePolicyTable) {
  raf::CommandOutcome outcome = raf::FirePolicyCommand({"host1"}, "LOG disk full");
  EXPECT_TRUE(outcome.ran);
  // With no callback registered the command still counts as run, and the status tells that nobody
  // took it.
  EXPECT_EQ(outcome.returned, RAF_STATUS_NO_CALLBACK);
  RAF_RegisterCommandCallback("*", rafdemo::DemoCommand);
  outcome = raf::FirePolicyCommand({"host1", "host2"}, "RESULT 9 NAME=P1 rest");
  EXPECT_EQ(outcome.returned, 9);
  EXPECT_TRUE(outcome.finished);
  std::vector<rafdemo::SeenCommand> seen = rafdemo::TakeSeenCommands();
  // Two subnodes but one call: the callback gets both names together. Automation is 1 here and 0
  // for a situation's command, and there is no firing row.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].table, "CLACTRMT");
  EXPECT_EQ(seen[0].subnodes, (std::vector<std::string>{"host1", "host2"}));
  EXPECT_EQ(seen[0].automation, 1);
  EXPECT_EQ(seen[0].firingRow, "");
}

}  // namespace
