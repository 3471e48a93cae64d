// The HTTP data provider's threads in process, from the manager to the rows at a
// consumer parked at the agent's real DCH server, checking URLs of an HTTP server
// of the test.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "activity_fixture.h"
#include "dp_anchor.h"
#include "eventually.h"
#include "internet_road_fixture.h"
#include "test_http_server.h"
#include "trace_capture.h"
#include "url_management.h"
#include "url_management_fixture.h"
#include "url_monitoring_stop.h"

namespace {

const auto* const kConsole = ::testing::AddGlobalTestEnvironment(new ConsoleCommandOnPath);

class HTTPproviderRoadTest : public InternetRoadTest {
 protected:
  void TearDown() override {
    stop();
    InternetRoadTest::TearDown();
  }
  // The application and the block, under the settings.
  void startUnder(const Settings& settings) {
    ScopedSettings scope(settings);
    start();
  }
  void runManager() { manager_ = std::make_unique<RunningHTTPmanager>(anchor()); }
  void stop() {
    if (manager_ != nullptr) manager_->stop();
  }

  QuickSleeps clock_;
  std::unique_ptr<RunningHTTPmanager> manager_;
};

// The fault: a page completed and woke the update task before its client had left
// the status, so a URL checked alone reached the agent only at its next check.
TEST_F(HTTPproviderRoadTest, RegressionAURLCheckedAloneReachesTheAgentAtOnce) {
  TestHTTPServer server([](const HTTPrequest&) {
    return Page(200, "OK", "<title>Alone</title>", {"Server: TestServer/2.1 (loopback)"});
  });
  RowWaiter rows("Internet", "Managed_URL");
  syncWithServer();
  startUnder({});
  ASSERT_NE(add(server.url("/alone"), "ops", "Solo"), nullptr);
  runManager();
  // Its next check is minutes away: a row within the state wait came with this one.
  std::vector<std::string> row = NextRow(rows, kAnswerWaitMs);
  ASSERT_EQ(row.size(), 17u) << row[0];
  EXPECT_EQ(row[kURL], server.url("/alone"));
  EXPECT_EQ(row[kStatus], "OK");
  EXPECT_EQ(row[kPageTitle], "Alone");
  EXPECT_EQ(row[kUserName], "ops");
  EXPECT_EQ(row[kURLalias], "Solo");
  EXPECT_EQ(row[kServerType], "TestServer/2.1");
  EXPECT_EQ(CounterValue(row[kTotalSamplesTaken]), 1);
}

// A URL stopped while its check waits for a slow server: its removal row goes, and
// neither a row nor a console report of it comes after, also when the slow answer
// arrives. The answer is held until the stop, and the reply wait (the product's 45
// seconds) lies far beyond the stop's coming, however busy the machine: a check whose
// wait ran out first would send a time-out row. The check ends with the answer.
TEST_F(HTTPproviderRoadTest, AURLStoppedWhileItsCheckWaitsGetsItsRemovalRowAndNoRowAfter) {
  std::atomic<bool> stopped{false};
  TestHTTPServer server([&stopped](const HTTPrequest&) {
    Eventually([&stopped] { return stopped.load(); }, kStateWaitMs);
    return Page(200, "OK", "<title>Slow</title>");
  });
  RowWaiter rows("Internet", "Managed_URL");
  syncWithServer();
  startUnder({{"ZEVP_URL_MAX_REPLY_WAIT", "45"}});
  runManager();
  TraceCapture trace("*=0x90");
  ASSERT_NE(ZEVP_AllocateHTTPrequestBlock(anchor(), server.url("/slow").c_str(), nullptr, 0, "S", 0, nullptr),
            nullptr);
  manager_->wake();
  ASSERT_TRUE(Eventually([&] { return !server.requests().empty(); }, kStateWaitMs));

  ZEVP_StopSitHTTPrequest(anchor(), "S");
  stopped = true;
  uint16_t control = 0;
  std::vector<std::string> removal = NextRow(rows, kAnswerWaitMs, &control);
  ASSERT_EQ(removal.size(), 17u) << removal[0];
  EXPECT_EQ(control, 0xDD);
  EXPECT_EQ(removal[kURL], server.url("/slow"));
  EXPECT_EQ(removal[kUserName], "S");
  EXPECT_TRUE(Eventually(
      [&] { return trace.contains("URL <" + server.url("/slow") + "> no longer monitored: its check is dropped"); },
      kStateWaitMs));
  EXPECT_EQ(NextRow(rows, 2500), std::vector<std::string>{"<no row>"});
  EXPECT_EQ(ConsoleCommandOnPath::take(), "") << "no time-out is reported";
}

}  // namespace
