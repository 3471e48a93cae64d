// The HTTP manager: the decisions of its cycle (client tasks, the rewrite of the
// URL configuration file, the next walk and the pause), and the manager thread in
// process on a URL management block of its own, against an HTTP server of the test.
#include "http_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "action_entry.h"
#include "activity_fixture.h"
#include "bare_anchor.h"
#include "dp_anchor.h"
#include "eventually.h"
#include "process_entry.h"
#include "test_http_server.h"
#include "trace_capture.h"
#include "url_config_file.h"
#include "url_management.h"
#include "url_management_fixture.h"
#include "url_rule_start.h"
#include "zev0/storage.h"
#include "zev0/text.h"

namespace {

TEST(HTTPmanagerCycleTest, OneClientTaskServesUpToItsNumberOfURLs) {
  // The expected number is urls / perTask + 1 in whole numbers: 249 / 250 + 1 = 1 and 250 / 250 +
  // 1 = 2. A full client task thus already brings the next one, and with no URLs there is still
  // one.
  const struct {
    int32_t urls, perTask, wanted;
  } cases[] = {{0, 250, 1}, {249, 250, 1}, {250, 250, 2}, {499, 250, 2}, {500, 250, 3}, {2, 2, 2}};
  for (const auto& c : cases) EXPECT_EQ(zevp::ClientTasksWanted(c.urls, c.perTask), c.wanted) << c.urls;
}

// One URL of a case. With isNew set, nextCheckIn is not used.
struct PlannedURL {
  int32_t interval;
  int64_t nextCheckIn;  // seconds from now; unset: a new URL (NextCheckTime 0)
  bool isNew;
};

TEST(HTTPmanagerCycleTest, ADueURLBeginsAWalkAndThePauseIsTheTimeToTheNextOrTheShortestInterval) {
  constexpr int64_t kNow = 1000000;
  // When a walk begins the pause is the shortest interval: 60 for intervals 60 and 300, whatever
  // the time left to the second URL. With nothing due it is the nearest check time, so 45 and 80
  // seconds ahead give 45, although the shortest interval is 120. With no URLs it is 300.
  const struct {
    const char* what;
    std::vector<PlannedURL> urls;
    bool begun;
    int32_t pause;
  } cases[] = {
      {"no URLs", {}, false, 300},
      {"a new URL", {{120, 0, true}}, true, 120},
      {"intervals 60 and 300, one due", {{60, 0, false}, {300, 200, false}}, true, 60},
      {"due a while ago", {{300, -40, false}}, true, 300},
      {"none due: the time to the next", {{300, 45, false}, {120, 80, false}}, false, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    URLmanagement urls;
    int n = 0;
    for (const PlannedURL& planned : c.urls) {
      // The running number makes each URL of a case different, so that each gets an entry of its
      // own.
      URLrequestEntry* entry = urls.add("http://h/" + std::to_string(n++), "u", planned.interval);
      ASSERT_NE(entry, nullptr);
      // A check time equal to kNow counts as due, and so does the 0 of a new URL, which lies far
      // before it.
      entry->NextCheckTime = planned.isNew ? 0 : kNow + planned.nextCheckIn;
    }
    URLmanagementBlock* block = urls.block();
    const int64_t walkBefore = block->Walk.load();
    zevp::WalkPlan plan = zevp::PlanNextWalk(block, kNow);
    EXPECT_EQ(plan.begun, c.begun);
    EXPECT_EQ(plan.pause, c.pause);
    // The walk number rises only when a walk begins; otherwise the cursor stays null too.
    EXPECT_EQ(block->Walk.load(), walkBefore + (c.begun ? 1 : 0));
    EXPECT_EQ(block->CurrentURL, c.begun ? block->URLs : nullptr) << "a walk begins at the head";
  }
}

TEST(HTTPmanagerCycleTest, TwoChangesOfTheConfigurationGiveOneRewrite) {
  const ScratchDirectory& work = HTTPworkDirectory();
  URLmanagement urls;
  URLmanagementBlock* block = urls.block();
  // The block's own name is freed before the test's replaces it, so that the rewrite goes to a
  // file only this test uses.
  ZEV0_FreeStorage(&block->ConfigFileName);
  block->ConfigFileName = ZEV0_ConstructFullyQualifiedName(nullptr, "URLS.CYCLE");
  ASSERT_NE(urls.add("http://shop.example/", "ops", 120), nullptr);
  EXPECT_FALSE(zevp::RewriteChangedURLconfiguration(block)) << "nothing changed yet";
  // The mark is set without naming a block. Setting it twice leaves one mark, and the rewrite that
  // follows takes it away.
  ZEVP_SetURLconfigurationUpdate();
  ZEVP_SetURLconfigurationUpdate();
  EXPECT_TRUE(zevp::RewriteChangedURLconfiguration(block));
  EXPECT_EQ(work.read("URLS.CYCLE"), "http://shop.example/ INTERVAL=120 CACHE=0 USER=ops\n");
  // With the file gone, a second rewrite would show as new contents; a missing file reads as an
  // empty string.
  work.remove("URLS.CYCLE");
  EXPECT_FALSE(zevp::RewriteChangedURLconfiguration(block));
  EXPECT_EQ(work.read("URLS.CYCLE"), "") << "not written again";
}

// The manager thread on a block of its own; its default interval one second, its
// clock the test's (sleeps pass at once).
class HTTPmanagerTest : public ::testing::Test {
 protected:
  // Keeps the settings for start(), which a test calls itself once its trace and server are ready.
  explicit HTTPmanagerTest(Settings settings = {}, bool shortCycle = true)
      : settings_(shortCycle ? WithShortCycle(settings) : settings) {}
  void TearDown() override { stop(); }
  void start() {
    // The management comes first, as the manager runs on its anchor. The members are declared in
    // the same order, so the manager is destroyed before it.
    urls_ = std::make_unique<URLmanagement>(settings_);
    manager_ = std::make_unique<RunningHTTPmanager>(anchor());
  }
  // May run twice, once from a test and again from TearDown, since manager_ stays set.
  void stop() {
    if (manager_ != nullptr) manager_->stop();
  }
  DPAB* anchor() { return urls_->anchor(); }
  // Read from the anchor at each call, because the manager frees the block as it ends. After
  // stop() this is null, and clientTasks() must not be called.
  URLmanagementBlock* block() { return anchor()->urlManagement; }
  int clientTasks() {
    BSV1_GetLock(&block()->ClientTaskLock);
    int count = 0;
    for (ProcessEntry* client = block()->ClientTasks; client != nullptr; client = client->next) ++count;
    BSV1_ReleaseLock(&block()->ClientTaskLock);
    return count;
  }
  // A URL added at run time, as a situation's start asks for it, waking the manager.
  void addAtRunTime(const std::string& url) {
    ASSERT_NE(ZEVP_AllocateHTTPrequestBlock(anchor(), url.c_str(), nullptr, 0, "S", 0, nullptr), nullptr);
    // The wake follows the allocation, so the cycle it brings on finds the URL in the list.
    manager_->wake();
  }

  // Declared before the management and the manager, so it is in place before the thread starts and
  // outlives it.
  QuickSleeps clock_;

 private:
  static Settings WithShortCycle(Settings settings) {
    // A period of 3 with at least 3 samples gives the default interval of one second.
    settings.insert(settings.end(), {{"ZEVP_URL_DATASET_PERIOD", "3"}, {"ZEVP_URL_DATASET_MIN_SAMPLES", "3"}});
    return settings;
  }
  Settings settings_;
  std::unique_ptr<URLmanagement> urls_;
  std::unique_ptr<RunningHTTPmanager> manager_;
};

TEST_F(HTTPmanagerTest, WithNoURLsOneClientTaskRunsAndTheEndWaitsForEveryHTTPthread) {
  // Opened before the start, so that the update task's early end is caught as well.
  TraceCapture trace("*=0x90");
  start();
  ASSERT_TRUE(Eventually([&] { return clientTasks() == 1; }, kStateWaitMs));
  ASSERT_TRUE(Eventually([&] { return trace.count(">>>>> Condition Wait pause interval 1") >= 2; }, kStateWaitMs))
      << "each cycle waits the default interval";
  stop();
  // Taken after stop(), when the whole run down to the freeing of the block is in the trace. The
  // positions in the text then give the order of events.
  const std::string text = trace.take();
  const size_t clientEnded = text.find(">>>>> HTTP client task ended");
  const size_t updateEnded = text.find("Error: HTTP Managed URL application has not been initialized.");
  const size_t blockFreed = text.find("Freeing URLmanagementBlock @");
  ASSERT_NE(clientEnded, std::string::npos) << text;
  ASSERT_NE(updateEnded, std::string::npos) << "no Managed_URL source here: the update task ends at once";
  ASSERT_NE(blockFreed, std::string::npos);
  EXPECT_LT(clientEnded, blockFreed);
  size_t subtasksFreed = 0;
  // Counts only the subtask blocks freed before the management block; one freed later would leave
  // the count below 3.
  for (size_t at = text.find("Freeing URLactivityTaskBlock @"); at != std::string::npos && at < blockFreed;
       at = text.find("Freeing URLactivityTaskBlock @", at + 1))
    ++subtasksFreed;
  EXPECT_EQ(subtasksFreed, 3u) << "every subtask ended before the block went";
  EXPECT_EQ(anchor()->urlManagement, nullptr);
  EXPECT_EQ(anchor()->httpManagerEntry.load(), nullptr);
}

TEST_F(HTTPmanagerTest, AURLAddedAtRunTimeIsCheckedInTheFirstCycleAfterTheCurrentOne) {
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "<title>new</title>"); });
  start();
  // Waiting for the client task shows that the manager is already running, so the URL is really
  // one added at run time.
  ASSERT_TRUE(Eventually([&] { return clientTasks() == 1; }, kStateWaitMs));
  addAtRunTime(server.url("/new"));
  EXPECT_TRUE(Eventually([&] { return !server.requests().empty(); }, kStateWaitMs));
}

class HTTPmanagerOfTwoURLsATaskTest : public HTTPmanagerTest {
 protected:
  // Two URLs to a client task: one URL gives 1 / 2 + 1 = 1 task, the second gives 2 / 2 + 1 = 2.
  HTTPmanagerOfTwoURLsATaskTest() : HTTPmanagerTest({{"ZEVP_URL_PER_CLIENT_TASK", "2"}}) {}
};

TEST_F(HTTPmanagerOfTwoURLsATaskTest, TheURLThatFillsAClientTaskStartsAnotherInTheNextCycle) {
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "x"); });
  start();
  addAtRunTime(server.url("/1"));
  // The request proves that a cycle has run with the first URL, so the count of 1 below is not
  // just the state before it.
  ASSERT_TRUE(Eventually([&] { return !server.requests().empty(); }, kStateWaitMs));
  EXPECT_EQ(clientTasks(), 1);
  addAtRunTime(server.url("/2"));
  EXPECT_TRUE(Eventually([&] { return clientTasks() == 2; }, kStateWaitMs));
}

TEST_F(HTTPmanagerTest, AChangedConfigurationIsRewrittenWithinACycle) {
  const ScratchDirectory& work = HTTPworkDirectory();
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "x"); });
  start();
  // The manager thread is already running and may be using the name, so it is exchanged under the
  // configuration lock.
  BSV1_GetLock(&block()->ConfigurationLock);
  ZEV0_FreeStorage(&block()->ConfigFileName);
  block()->ConfigFileName = ZEV0_ConstructFullyQualifiedName(nullptr, "URLS.RUN");
  BSV1_ReleaseLock(&block()->ConfigurationLock);
  // The URL is added before the change is marked, so the rewrite that the mark sets off has it to
  // write.
  addAtRunTime(server.url("/kept"));
  ZEVP_SetURLconfigurationUpdate();
  EXPECT_TRUE(Eventually([&] { return !work.read("URLS.RUN").empty(); }, kStateWaitMs));
  // A file that is not empty may still be in the middle of being written. With the manager
  // stopped, its contents are final. The URL was added with interval 0 and is written with the
  // default, 1.
  stop();
  EXPECT_EQ(work.read("URLS.RUN"), server.url("/kept") + " INTERVAL=1 CACHE=0 USER=S\n");
  work.remove("URLS.RUN");
}

// A wake that comes while the manager is not waiting (between two cycles) is kept
// for its next pause, which it then does not wait out; with no manager there is
// nothing to wake.
TEST(HTTPmanagerWakeTest, AWakeIsKeptUntilTheManagerLooks) {
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "a manager that is not waiting" : "no manager");
    URLmanagement urls;
    // A process entry with no thread behind it plays the manager, so nothing takes the request
    // away before it is looked at.
    ProcessEntry* manager = ZEVP_InitializeProcessEntry(urls.anchor());
    ASSERT_NE(manager, nullptr);
    if (running) {
      urls.anchor()->httpManagerEntry = manager;
      urls.block()->Manager = manager;
    }
    ZEVP_WakeHTTPmanagerThread(urls.anchor());
    EXPECT_EQ(urls.block()->ManagerWakeRequested, running ? 1 : 0);
    // Both pointers are cleared before the entry is destroyed, so that the end of the management
    // does not meet an entry that is gone.
    urls.anchor()->httpManagerEntry = nullptr;
    urls.block()->Manager = nullptr;
    ZEVP_DestroyProcessEntry(manager);
  }
}

// The manager's pause is the default interval of five minutes here.
class HTTPmanagerOfLongPausesTest : public HTTPmanagerTest {
 protected:
  HTTPmanagerOfLongPausesTest() : HTTPmanagerTest({}, false) {}
};

// A situation's rule for a URL of a long interval, while the manager pauses: the URL
// is checked within seconds, not at the end of the pause.
TEST_F(HTTPmanagerOfLongPausesTest, ARuleStartsURLIsCheckedWithinSecondsOfTheRule) {
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "<title>rule</title>"); });
  TraceCapture trace("*=0x90");
  start();
  // The rule must arrive during the pause; given earlier, the URL could be picked up by the first
  // cycle without any wake.
  ASSERT_TRUE(Eventually([&] { return trace.contains(">>>>> Condition Wait pause interval 300"); }, kStateWaitMs))
      << trace.take();
  const std::string parameters = "INTERVAL=3600 ATTRIBUTES=(URL EQ " + server.url("/rule") + ")";
  ActionEntry* rule = ZEVP_AllocateActionEntry(anchor());
  ASSERT_NE(rule, nullptr);
  // The length 7 is that of the text without its terminating null.
  rule->ActionOwner = ZEVP_CopyActionText("Web_Sit", 7);
  rule->ActionParm = ZEVP_CopyActionText(parameters.c_str(), static_cast<uint32_t>(parameters.size()));
  ZEVP_StartURLmonitoringByRule(anchor(), rule);
  // The rule is released before the request is waited for, so the monitoring it started has to go
  // on without it.
  ZEVP_ReleaseActionEntry(anchor(), rule);
  EXPECT_TRUE(Eventually([&] { return !server.requests().empty(); }, kStateWaitMs));
}

}  // namespace
