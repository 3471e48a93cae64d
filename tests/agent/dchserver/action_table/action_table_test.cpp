/*
 * Checks the ring that passes action records from the request thread to the action log, the table
 * of linked entries, and the texts for action types and statuses. A record goes in through a put,
 * either direct or by way of the table's addEntry and recordActionResults, and comes out through
 * get or cb_get_data, which wait while the ring is empty. Puts store only after a reader has been
 * announced as started, so the tests announce one first unless they check the drop. Where a fault
 * would show as an endless wait, the put runs on another thread under a time limit.
 */
#include "action_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dch/channel_functions.h"
#include "eventually.h"
#include "trace_capture.h"
#include "zev/action_codes.h"

namespace {

using namespace std::chrono_literals;

// A put that waits does so until a record is taken: the bound only ends that wait.
constexpr std::chrono::milliseconds kPutWait(kStateWaitMs);

// The braces start the members not set here from zero or their own defaults, so the texts are
// empty unless a test fills them.
ActionInfo_t routed(long actionID) {
  ActionInfo_t record{};
  record.requestType = ActionInfo_t::kActionRouted;
  record.actionID = actionID;
  record.actionType = ZEV_ACTION_AUTOMATION;
  record.actionStatus = ZEV_ACTION_STATUS_UNKNOWN;
  return record;
}

// The put on another thread, so that one that waited would fail the test, not hang it.
ActionRingPut putPromptly(actionRing& ring, long actionID) {
  // The future of std::async blocks in its destructor as well as in get until the task has ended,
  // so giving up on a late put is not enough: the loop below has to free room before this function
  // can return.
  auto put = std::async(std::launch::async, [&ring, actionID] { return ring.put(routed(actionID)); });
  if (put.wait_for(kPutWait) != std::future_status::ready) {
    ADD_FAILURE() << "the put of record " << actionID << " waited";
    // A waiting put has a full ring before it: taking lets it finish.
    ActionInfo_t record;
    while (put.wait_for(10ms) != std::future_status::ready) ring.get(&record);
  }
  return put.get();
}

// A get on an empty ring waits, so count must not be more than the records known to be stored, or
// the test hangs here.
std::vector<long> take(actionRing& ring, int count) {
  std::vector<long> ids;
  for (int i = 0; i < count; ++i) {
    ActionInfo_t record;
    EXPECT_EQ(ring.get(&record), 0);
    ids.push_back(record.actionID);
  }
  return ids;
}

// Both ends are included: range(8, 16) gives nine ids and range(4, 4) gives one.
std::vector<long> range(long first, long last) {
  std::vector<long> ids;
  for (long id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// --- The code tables ------------------------------------------------------

TEST(ActionCodesTest, TypeTextsFollowTheTypeTable) {
  // 4 and 7 lie above the last named type and -1 lies below the first, so both sides of the table
  // must fall back to "UNKNOWN" without an index outside it.
  const struct {
    short type;
    const char* text;
  } cases[] = {{0, "UNKNOWN"}, {1, "AUTOMATION"}, {2, "RULE"},    {3, "SNMP"},
               {4, "UNKNOWN"}, {7, "UNKNOWN"},    {-1, "UNKNOWN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(actionTable::actionTypeText(c.type), c.text);
  }
}

TEST(ActionCodesTest, StatusTextsFollowTheStatusTableUpToThirteen) {
  const char* const named[] = {"SUCCESS",       "UNKNOWN",         "EXEC_ERROR",      "PROTO_ERROR",    "DP_ERROR",
                               "DP_NOSUPPORT",  "NOSUPPORT",       "PARM_REQUIRED",   "SOURCE_OFFLINE", "SYNTAX_ERROR",
                               "NEVER_STARTED", "REQPARM_MISSING", "UNRECOG_REQUEST", "INPUTPARM_ERROR"};
  for (long status = 0; status <= 13; ++status) {
    SCOPED_TRACE(status);
    // The function and the bare array are compared with the same list, so a text changed in one
    // place only is noticed.
    EXPECT_STREQ(actionTable::actionStatusText(status), named[status]);
    EXPECT_STREQ(ActionStatusString[status], named[status]);
  }
  // The table has a 14th text, but the status text of 14 and above is "UNKNOWN".
  EXPECT_STREQ(ActionStatusString[ZEV_ACTION_EXECUTED_RETURN_STATUS], "EXECUTED - RETURN STATUS");
  EXPECT_STREQ(actionTable::actionStatusText(14), "UNKNOWN");
  EXPECT_STREQ(actionTable::actionStatusText(LONG_MAX), "UNKNOWN");
}

TEST(ActionCodesTest, NegativeStatusReadsAsInputParameterErrorWithItsAbsoluteValue) {
  EXPECT_STREQ(actionTable::actionStatusText(-3), "INPUTPARM_ERROR 3");
  // The absolute value of LONG_MIN is one more than LONG_MAX, so it cannot be had by negating a
  // signed long. The digits expected here are those of a 64-bit long.
  EXPECT_STREQ(actionTable::actionStatusText(LONG_MIN), "INPUTPARM_ERROR 9223372036854775808");
  // Each thread has its own text.
  std::string other;
  // The text is copied into a string inside the thread, because storage held per thread ends with
  // that thread. The join puts that write before the read below.
  std::thread([&other] { other = actionTable::actionStatusText(-7); }).join();
  EXPECT_EQ(other, "INPUTPARM_ERROR 7");
  EXPECT_STREQ(actionTable::actionStatusText(-3), "INPUTPARM_ERROR 3");
}

// --- The ring -----------------------------------------------------------

TEST(ActionRingTest, WithoutAnActionLogThreadARecordIsDroppedAtOnce) {
  TraceCapture capture("*=0x90");
  actionRing ring;
  // Twelve is more than the nine records the ring lets wait, so this also shows that dropped
  // records do not pile up and turn into the "buffers full" case: the last one is still refused
  // for want of a thread.
  for (long id = 1; id <= 12; ++id) EXPECT_EQ(putPromptly(ring, id), ActionRingPut::dropped);
  EXPECT_TRUE(capture.contains("No action-log thread: action record <12> requestType <1> not logged."));

  // Once the thread has stopped, records are dropped again.
  ring.readerStarted();
  EXPECT_EQ(putPromptly(ring, 13), ActionRingPut::stored);
  ring.readerStopped();
  EXPECT_EQ(putPromptly(ring, 14), ActionRingPut::dropped);
}

TEST(ActionRingTest, RecordsComeOutInTheOrderTheyWentInAcrossTheWrap) {
  actionRing ring;
  ring.readerStarted();
  // ASSERT and not EXPECT: take would wait for ever for a record that was not stored. Seven puts
  // and takes leave the ring empty with its next slot at 7, so the nine that follow must cross the
  // end.
  for (long id = 1; id <= 7; ++id) ASSERT_EQ(ring.put(routed(id)), ActionRingPut::stored);
  EXPECT_EQ(take(ring, 7), range(1, 7));
  // The next nine use slots 7, 8, 9, then 0 to 5.
  for (long id = 8; id <= 16; ++id) ASSERT_EQ(ring.put(routed(id)), ActionRingPut::stored);
  EXPECT_EQ(take(ring, 9), range(8, 16));
}

// A writer that found nine waiting would wait until a take left five; the request
// thread must not wait, so its records are dropped until then.
TEST(ActionRingTest, NineWaitingHoldsWritersOutUntilATakeLeavesFive) {
  TraceCapture capture("*=0x90");
  actionRing ring;
  ring.readerStarted();
  // These nine are stored because the check is made before each put: the ninth finds eight
  // waiting, and the tenth is the first to find nine.
  for (long id = 1; id <= 9; ++id) ASSERT_EQ(putPromptly(ring, id), ActionRingPut::stored);
  EXPECT_EQ(putPromptly(ring, 10), ActionRingPut::dropped);
  EXPECT_TRUE(capture.contains("Error: action buffers full: action record <10> requestType <1> dropped."));

  EXPECT_EQ(take(ring, 3), range(1, 3));  // six left
  EXPECT_TRUE(capture.contains("Not signalling waiting writer(s), more than half of the action buffers are in use."));
  // Six waiting is fewer than nine, yet the put is refused: once the limit has been met, writers
  // stay out until a take leaves five, not merely until a slot is free.
  EXPECT_EQ(putPromptly(ring, 11), ActionRingPut::dropped);

  // Empties the capture, so that the check for a missing "Not signalling" below sees only what the
  // next take traces.
  capture.take();
  EXPECT_EQ(take(ring, 1), range(4, 4));  // five left: writers are let in again
  EXPECT_FALSE(capture.contains("Not signalling"));
  EXPECT_EQ(putPromptly(ring, 12), ActionRingPut::stored);
  // 10 and 11 were dropped and not kept for later, so 12 follows directly on 9.
  EXPECT_EQ(take(ring, 6), (std::vector<long>{5, 6, 7, 8, 9, 12}));
}

// The fault: with nine records waiting and nobody taking, the request thread waited for ever.
TEST(ActionRingTest, RegressionRequestThreadNeverWaitsOnAStalledActionLog) {
  actionRing ring;
  ring.readerStarted();  // running, but busy elsewhere: it takes nothing
  auto puts = std::async(std::launch::async, [&ring] {
    int stored = 0;
    // A comparison per put counts only what was stored. With nothing taken, the first nine go in
    // and the other 41 must come back at once as dropped.
    for (long id = 1; id <= 50; ++id) stored += ring.put(routed(id)) == ActionRingPut::stored ? 1 : 0;
    return stored;
  });
  ASSERT_EQ(puts.wait_for(kPutWait), std::future_status::ready) << "the request thread waited on the ring";
  EXPECT_EQ(puts.get(), actionRing::kMaxWaiting);
}

// lastResult reads -1 before any get has returned, 0 after a record was taken and 1 after the ring
// was closed. The reader calls get twice, so one thread shows both ways in which the wait can end.
TEST(ActionRingTest, GetWaitsForARecordAndCloseEndsItAndWaitsForTheReader) {
  actionRing ring;
  ring.readerStarted();
  std::promise<void> tookOne;
  std::atomic<int> lastResult{-1};
  std::atomic<bool> stopped{false};
  std::thread reader([&] {
    ActionInfo_t record;
    lastResult = ring.get(&record);
    // Set after lastResult is stored, so the main thread reads 0 once the promise is kept. The
    // second get cannot overwrite it before close is called.
    tookOne.set_value();
    lastResult = ring.get(&record);  // waits until the ring is closed
    // Set before readerStopped, because that call is what lets close return: finding the flag true
    // after close proves that close waited.
    stopped = true;
    ring.readerStopped();
  });
  // Gives the reader time to be waiting inside get when the put comes. A late reader finds the
  // record already there, so the result does not depend on the length of the sleep.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(ring.put(routed(1)), ActionRingPut::stored);
  tookOne.get_future().wait();
  EXPECT_EQ(lastResult.load(), 0);

  ring.close();  // returns only once the reader has stopped
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(lastResult.load(), 1);
  reader.join();
  // A closed ring, like one without a reader, drops a record at once.
  EXPECT_EQ(ring.put(routed(2)), ActionRingPut::dropped);
}

// --- The table ----------------------------------------------------------

class ActionTableTest : public ::testing::Test {
 protected:
  // The test thread itself plays the action log. Without this call the puts would be dropped and
  // next() would wait for ever.
  void SetUp() override { table_.actionLogStarted(); }
  // Must come before table_ is destroyed, since its destructor waits for a started action log to
  // report that it has stopped.
  void TearDown() override { table_.actionLogStopped(); }

  // Waits when nothing is in the ring, so each call needs a put before it that was stored.
  ActionInfo_t next() {
    ActionInfo_t record{};
    EXPECT_EQ(table_.cb_get_data(&record), 0);
    return record;
  }

  // As the action log applies a routed-action record.
  actionTableEntry* link(long actionID, long status = ZEV_ACTION_STATUS_UNKNOWN) {
    // Not deleted here: once linked, the entry is reached through the table, and the tests use the
    // returned pointer only to remove it.
    auto* entry = new actionTableEntry(routed(actionID));
    entry->actionStatus(status);
    // The list is changed only under the table's lock, and the release names the same holder as
    // the get.
    EXPECT_EQ(ZEVA_GetLock(table_.lock(), this), 0);
    table_.linkEntry(entry);
    ZEVA_ReleaseLock(table_.lock(), this);
    return entry;
  }

  std::vector<long> walk() {
    std::vector<long> ids;
    actionTableIterator iterator(table_.entries());
    while (actionTableEntry* entry = iterator.Next()) ids.push_back(entry->actionID());
    return ids;
  }

  actionTable table_;
};

TEST_F(ActionTableTest, AnAutomationActionIsHandedToTheActionLogWithStatusUnknown) {
  ASSERT_EQ(table_.addEntry(ZEV_ACTION_AUTOMATION, "owner", "node", "RESTART", 41, "-now"), 0);
  ActionInfo_t record = next();
  EXPECT_EQ(record.requestType, ActionInfo_t::kActionRouted);
  EXPECT_EQ(record.actionID, 41);
  EXPECT_EQ(record.actionType, ZEV_ACTION_AUTOMATION);
  EXPECT_STREQ(record.actionOwner, "owner");
  EXPECT_STREQ(record.actionNode, "node");
  EXPECT_STREQ(record.actionName, "RESTART");
  EXPECT_STREQ(record.actionParms, "-now");
  EXPECT_EQ(record.actionStatus, ZEV_ACTION_STATUS_UNKNOWN);
  EXPECT_STREQ(record.actionResults, "");

  // Null parameters arrive as an empty text, so the reader of a record need not test for null.
  ASSERT_EQ(table_.addEntry(ZEV_ACTION_AUTOMATION, "owner", "node", "STOP", 42, nullptr), 0);
  EXPECT_STREQ(next().actionParms, "");
}

TEST_F(ActionTableTest, OtherActionTypesAreIgnoredWithoutFailure) {
  TraceCapture capture("*=0x90");
  // Three types are known but not handled, and 9 is outside the type table. Each call answers 0,
  // so only the trace text tells the caller's ignored action from one that was passed on.
  const struct {
    short type;
    const char* trace;
  } cases[] = {{ZEV_ACTION_RULE, "RULE START/STOP actionType ignored"},
               {ZEV_ACTION_SNMP, "SNMP actionType ignored"},
               {ZEV_ACTION_UNKNOWN, "actionType <0> ignored"},
               {9, "actionType <9> ignored"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(table_.addEntry(c.type, "owner", "node", "name", 1, nullptr), 0);
    EXPECT_TRUE(capture.contains(c.trace));
  }
  // Nothing went into the ring: the next record is the one put now.
  ASSERT_EQ(table_.recordActionResults(77, 0, nullptr), 0);
  EXPECT_EQ(next().actionID, 77);
}

TEST_F(ActionTableTest, AResultRecordCarriesIdStatusAndResultsOnly) {
  ASSERT_EQ(table_.recordActionResults(12, ZEV_ACTION_EXEC_ERROR, "exit 3"), 0);
  ActionInfo_t record = next();
  EXPECT_EQ(record.requestType, ActionInfo_t::kActionResult);
  EXPECT_EQ(record.actionID, 12);
  EXPECT_EQ(record.actionStatus, ZEV_ACTION_EXEC_ERROR);
  EXPECT_STREQ(record.actionResults, "exit 3");
  // Fields that recordActionResults is not given stay zero or empty, so the type in a result
  // record says nothing about the action. The id is what ties it to the routed record.
  EXPECT_EQ(record.actionType, ZEV_ACTION_UNKNOWN);
  EXPECT_STREQ(record.actionOwner, "");
  EXPECT_STREQ(record.actionName, "");
}

TEST_F(ActionTableTest, TextsLongerThanTheirHoldersAreCut) {
  // Each text is longer than its holder: 80 against 64, 40 against 32, 300 against 256, 1100
  // against 1024, and 300 against 256 for the results. The lengths measured below also show that a
  // cut text is still terminated.
  std::string owner(80, 'o'), node(40, 'n'), name(300, 'a'), parms(1100, 'p'), results(300, 'r');
  ASSERT_EQ(table_.addEntry(ZEV_ACTION_AUTOMATION, owner.c_str(), node.c_str(), name.c_str(), 1, parms.c_str()), 0);
  ActionInfo_t record = next();
  EXPECT_EQ(std::strlen(record.actionOwner), 64u);
  EXPECT_EQ(std::strlen(record.actionNode), 32u);
  EXPECT_EQ(std::strlen(record.actionName), 256u);
  EXPECT_EQ(std::strlen(record.actionParms), 1024u);
  ASSERT_EQ(table_.recordActionResults(1, 0, results.c_str()), 0);
  EXPECT_EQ(std::strlen(next().actionResults), 256u);
}

TEST_F(ActionTableTest, PutsWhileNoActionLogRunsOrTheRingIsFullAreDroppedNotFailed) {
  TraceCapture capture("*=0x90");
  // The ring takes ids 1 to 9 and drops 10 to 12, but addEntry answers 0 for all twelve: a lost
  // log record must not fail the action itself.
  for (long id = 1; id <= 12; ++id) EXPECT_EQ(table_.addEntry(ZEV_ACTION_AUTOMATION, "o", "n", "a", id, nullptr), 0);
  EXPECT_TRUE(capture.contains("action record <10> requestType <1> dropped."));
  table_.actionLogStopped();
  EXPECT_EQ(table_.recordActionResults(1, 0, nullptr), 0);
  EXPECT_TRUE(capture.contains("No action-log thread: action record <1> requestType <2> not logged."));
  // Started again so that the stop in TearDown has a start to match.
  table_.actionLogStarted();
}

TEST(ActionTableEntryTest, ANewEntryIsARoutedActionWaitingForItsResult) {
  actionTableEntry entry(routed(5));
  EXPECT_EQ(entry.actionStatus(), ZEV_ACTION_STATUS_UNKNOWN);
  // An entry holds a missing text as null, unlike a record, where it is an empty text. Code that
  // reads entries has to allow for that.
  EXPECT_EQ(entry.actionResults(), nullptr);
  EXPECT_EQ(entry.actionParms(), nullptr);
  EXPECT_EQ(entry.controlField(), 0x11);
  EXPECT_EQ(entry.getActionLogging(), 1);
  entry.actionResults("done");
  EXPECT_STREQ(entry.actionResults(), "done");
}

TEST_F(ActionTableTest, StatusOfAnActionIsItsEntrysOrUnknown) {
  // An id without an entry gives the same answer as an action still waiting for its result, so a
  // caller cannot tell the two apart by status.
  EXPECT_EQ(table_.getActionStatus(3), ZEV_ACTION_STATUS_UNKNOWN);
  link(3, ZEV_ACTION_SUCCESS);
  link(4, ZEV_ACTION_DP_ERROR);
  EXPECT_EQ(table_.getActionStatus(3), ZEV_ACTION_SUCCESS);
  EXPECT_EQ(table_.getActionStatus(4), ZEV_ACTION_DP_ERROR);
  EXPECT_EQ(table_.getActionStatus(5), ZEV_ACTION_STATUS_UNKNOWN);
}

TEST_F(ActionTableTest, EntriesAreWalkedFromTheHeadOldestFirst) {
  link(1);
  link(2);
  link(3);
  EXPECT_EQ(walk(), (std::vector<long>{1, 2, 3}));
  EXPECT_EQ(table_.noOfElements(), 3);
  EXPECT_EQ(table_.list()->actionID(), 1);
}

TEST_F(ActionTableTest, RemovingEntries) {
  actionTableEntry* only = link(1);
  EXPECT_EQ(table_.removeEntry(only), 0);
  EXPECT_EQ(table_.list(), nullptr);
  EXPECT_EQ(table_.noOfElements(), 0);

  // The head goes: its next entry, the newest, becomes the head.
  actionTableEntry* head = link(2);
  link(3);
  link(4);
  EXPECT_EQ(table_.removeEntry(head), 0);
  EXPECT_EQ(table_.list()->actionID(), 4);
  // After the head is removed the walk is no longer by age: 4 leads as the new head, and 3 follows
  // although it is older.
  EXPECT_EQ(walk(), (std::vector<long>{4, 3}));

  TraceCapture capture("*=0x80");
  // Never linked, so removeEntry must find it missing, answer 1 and leave the two linked entries
  // alone.
  actionTableEntry stranger(routed(9));
  EXPECT_EQ(table_.removeEntry(&stranger), 1);
  EXPECT_TRUE(capture.contains("not removed."));
  EXPECT_EQ(table_.noOfElements(), 2);
}

// The destructor must not free the ring under an action-log thread that waits on it.
TEST(ActionTableLifeTest, DestroyingTheTableEndsTheActionLogsWaitFirst) {
  auto* table = new actionTable;
  // Called before the thread exists, so the destructor knows of a reader to wait for even if the
  // thread is slow to start.
  table->actionLogStarted();
  std::atomic<int> result{-1};
  std::thread actionLog([table, &result] {
    ActionInfo_t record;
    result = table->cb_get_data(&record);
    // The thread's last use of the table. The destructor waits for this call, and after it the
    // table may be gone.
    table->actionLogStopped();
  });
  std::this_thread::sleep_for(20ms);
  delete table;
  actionLog.join();
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
