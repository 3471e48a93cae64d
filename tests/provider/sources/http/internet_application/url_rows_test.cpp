// URL statuses and page objects as rows of the application Internet, read by a
// consumer parked at the agent's DCH server: the Status texts, the update task's
// Managed_URL rows per owner, and the URL_Objects rows.
#include "url_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dp_anchor.h"
#include "internet_road_fixture.h"
#include "url_activity.h"
#include "url_management.h"
#include "url_row_values.h"
#include "vmo1.h"
#include "zev0/storage.h"

namespace {

// A URL's status is followed from its code to the row a consumer reads. The first test needs no
// server: it turns codes and kept descriptions into Status texts. The fixture's tests play the
// client task instead, writing a status into a URL entry under its lock and then signalling the
// update task, which sends the rows. The consumer is set up before the signal. Object rows take a
// shorter way, by a direct call without the update task.
URLstatusDescription Described(int32_t code, const std::string& text) {
  URLstatusDescription description{};
  description.HTTPcode = code;
  description.TextLength = static_cast<int32_t>(text.size());
  std::memcpy(description.Text, text.data(), text.size());
  return description;
}

// As the subtask keeps a status that is not a reply's.
URLstatusDescription Kept(int32_t status) {
  // A zeroed entry is enough here, because only the description that the recording leaves in it is
  // used.
  URLrequestEntry entry{};
  zevp::RecordRequestStatus(&entry, status);
  return entry.RequestDescription;
}

// The description decides the text. A code up to 999 is put before it, as in "404: Not Found",
// while 1000 is left out and the text stands alone. An empty description falls back to the text
// for the status itself.
TEST(URLstatusValueTest, EachStatusOfTheLayerIsShownInTheRowsOwnWords) {
  const struct {
    const char* what;
    int32_t status;
    URLstatusDescription description;
    const char* value;
  } cases[] = {
      {"success", 0, Kept(0), "OK"},
      {"a reply's code", VMO1_HTTP_ERROR_REPLY, Described(404, "Not Found"), "404: Not Found"},
      {"a three-digit code", VMO1_HTTP_ERROR_REPLY, Described(999, "Unknown"), "999: Unknown"},
      {"no code past 999", VMO1_HTTP_ERROR_REPLY, Described(1000, "HTTP error reply"), "HTTP error reply"},
      {"connection lost", VMO1_CONNECTION_ABANDONED, Kept(VMO1_CONNECTION_ABANDONED),
       "Timeout occurred while obtaining URL status"},
      {"an unresolvable host", VMO1_UNKNOWN_AUTHORITY, Kept(VMO1_UNKNOWN_AUTHORITY),
       "Not a recognized network address"},
      {"too many redirections", VMO1_TOO_MANY_REDIRECTIONS, Kept(VMO1_TOO_MANY_REDIRECTIONS), "too many redirections"},
      {"nothing kept: the library's text", VMO1_CONNECTION_ABANDONED, URLstatusDescription{},
       "Timeout occurred while obtaining URL status"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share one check.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zevp::URLstatusValue(c.status, c.description), c.value);
  }
}

class URLrowsTest : public InternetRoadTest {
 protected:
  void SetUp() override {
    InternetRoadTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check
    // start() would go on with a fixture that is half set up.
    if (HasFatalFailure()) return;
    start();
  }
  void TearDown() override {
    // The update task works on the block, so it is ended before the base class takes its
    // surroundings down. The flag stays false in tests that never start the task, and then there
    // is nothing to end.
    if (updating_) zevp::EndURLupdateTask(block());
    InternetRoadTest::TearDown();
  }
  void startUpdates() { updating_ = zevp::StartURLupdateTask(anchor(), block()); }
  // A status as a client task leaves it: a page of 1234 bytes in 250 ms.
  static void LeaveStatus(URLrequestEntry* entry, int32_t status, int32_t outstanding = 0) {
    // The update task shares the entry, so the fields are filled in under its lock as one complete
    // status.
    BSV1_GetLock(&entry->EntryLock);
    zevp::RecordRequestStatus(entry, status);
    entry->PageLength = status == 0 ? 1234 : 0;
    std::strcpy(entry->PageTitle, status == 0 ? "Shop" : "    ");
    std::strcpy(entry->ServerType, "TestServer/1.0");
    entry->ServerTypeLength = 14;
    entry->PageObjectCount = 3;
    entry->TotalObjectSize = 900;
    // From 100.50 to 100.75 seconds, the second field being nanoseconds: a response time of 250
    // ms. A failed status gets the same two times.
    entry->RequestStartTime = BSV1_Time{100, 500000000};
    entry->ResponseEndTime = BSV1_Time{100, 750000000};
    entry->ObjRequestOutstanding = outstanding;
    // Marks the status as new. The update task clears it once the rows are sent.
    entry->ValidURLstat = 1;
    BSV1_ReleaseLock(&entry->EntryLock);
  }
  bool updating_ = false;
};

TEST_F(URLrowsTest, AStatusGivesARowPerOwnerDifferingInUserNameAndAlias) {
  URLrequestEntry* entry = add("http://shop.example/", "ops", "Front");
  ASSERT_NE(entry, nullptr);
  // The new owner is linked into the entry's list and has to live as long as the entry, so it is
  // taken from storage and not from the test's stack. Clearing it also ends the list, as its next
  // is null.
  auto* second = static_cast<URLownerEntry*>(ZEV0_GetStorage(sizeof(URLownerEntry)));
  std::memset(second, 0, sizeof *second);
  std::strcpy(second->User, "S");
  std::strcpy(second->Alias, "    ");
  second->UserLength = 1;
  second->AliasLength = 4;
  // The list of owners and its count change together under the list lock.
  BSV1_GetLock(&block()->URLListLock);
  entry->Owners->next = second;
  ++entry->OwnerCount;
  BSV1_ReleaseLock(&block()->URLListLock);
  RowWaiter rows("Internet", "Managed_URL");
  syncWithServer();
  startUpdates();
  LeaveStatus(entry, 0);
  zevp::SignalURLoutput(block());

  std::vector<std::string> first = NextRow(rows);
  std::vector<std::string> other = NextRow(rows);
  ASSERT_EQ(first.size(), 17u) << first[0];
  ASSERT_EQ(other.size(), 17u) << other[0];
  EXPECT_EQ(first[kURL], "http://shop.example/");
  EXPECT_EQ(first[kStatus], "OK");
  // The time itself differs from run to run, so only the length of its text is checked.
  EXPECT_EQ(first[kStatusTimestamp].size(), 23u) << first[kStatusTimestamp];
  EXPECT_EQ(first[kPageTitle], "Shop");
  EXPECT_EQ(CounterValue(first[kPageSize]), 1234);
  // With a single sample the current, maximum and average times are all the same 250 ms.
  EXPECT_EQ(CounterValue(first[kCurrentResponseTime]), 250);
  EXPECT_EQ(CounterValue(first[kMaximumResponseTime]), 250);
  EXPECT_EQ(CounterValue(first[kAverageResponseTime]), 250);
  EXPECT_EQ(CounterValue(first[kPageObjects]), 3);
  EXPECT_EQ(CounterValue(first[kTotalObjectSize]), 900);
  EXPECT_EQ(first[kISPname], "LAN");
  EXPECT_EQ(first[kServerType], "TestServer/1.0");
  EXPECT_EQ(CounterValue(first[kTotalSamplesTaken]), 1);
  EXPECT_EQ(CounterValue(first[kStatusInterval]), 300);
  EXPECT_EQ(first[kHTTPversion], "1.1");
  EXPECT_EQ(first[kUserName], "ops");
  EXPECT_EQ(first[kURLalias], "Front");
  EXPECT_EQ(other[kUserName], "S");
  EXPECT_EQ(other[kURLalias], "    ");
  // Once the two owner columns are made equal, the whole rows can be compared. Even the timestamp
  // must match, as both rows come from one status.
  other[kUserName] = first[kUserName];
  other[kURLalias] = first[kURLalias];
  EXPECT_EQ(other, first) << "the same but for the owner";
  BSV1_GetLock(&entry->EntryLock);
  EXPECT_EQ(entry->ValidURLstat, 0) << "presented once";
  // The successful check used up one sample place, so the index moved from 0 to 1.
  EXPECT_EQ(entry->CurrentSampleIndex, 1);
  BSV1_ReleaseLock(&entry->EntryLock);

  // A failed check: its status, no response time, the samples as they were.
  LeaveStatus(entry, VMO1_CONNECTION_ABANDONED);
  zevp::SignalURLoutput(block());
  std::vector<std::string> failed = NextRow(rows);
  ASSERT_EQ(failed.size(), 17u) << failed[0];
  EXPECT_EQ(failed[kStatus], "Timeout occurred while obtaining URL status");
  // The entry still holds times 250 ms apart, so the 0 comes from the failed status and not from
  // the clock values.
  EXPECT_EQ(CounterValue(failed[kCurrentResponseTime]), 0);
  // The maximum and the number of samples still come from the first check: a failure adds no
  // sample.
  EXPECT_EQ(CounterValue(failed[kMaximumResponseTime]), 250);
  EXPECT_EQ(CounterValue(failed[kTotalSamplesTaken]), 1);
  EXPECT_EQ(failed[kPageTitle], "    ");
  // The failed status gives a row for the second owner too, which is taken here.
  EXPECT_EQ(NextRow(rows)[kUserName], "S");
  BSV1_GetLock(&entry->EntryLock);
  EXPECT_EQ(entry->CurrentSampleIndex, 1) << "not advanced";
  BSV1_ReleaseLock(&entry->EntryLock);
}

TEST_F(URLrowsTest, AStatusWithObjectsOutstandingIsPresentedAfterTheLast) {
  URLrequestEntry* entry = add("http://shop.example/", "ops");
  RowWaiter rows("Internet", "Managed_URL");
  syncWithServer();
  startUpdates();
  // One object is still outstanding, so the signal that follows must not produce a row, although
  // the status is marked as new.
  LeaveStatus(entry, 0, 1);
  zevp::SignalURLoutput(block());
  EXPECT_EQ(NextRow(rows, kSilenceMs), std::vector<std::string>{"<no row>"});
  BSV1_GetLock(&entry->EntryLock);
  entry->ObjRequestOutstanding = 0;
  BSV1_ReleaseLock(&entry->EntryLock);
  // Setting the count to zero wakes nobody, so the task is signalled again. A row now also shows
  // that the first signal left the status marked as new.
  zevp::SignalURLoutput(block());
  EXPECT_EQ(NextRow(rows)[kURL], "http://shop.example/");
}

TEST_F(URLrowsTest, AnObjectRetrievedGivesAURLObjectsRowWhileTheirReportIsOn) {
  RowWaiter rows("Internet", "URL_Objects");
  syncWithServer();
  const std::string page = "http://shop.example/index.html";
  const std::string object = "http://shop.example/img/logo.gif";
  // The row is sent straight from this call: no update task runs in this test and no URL was
  // added.
  ZEVP_DoObjectUpdateDCH(page.c_str(), static_cast<int32_t>(page.size()), object.c_str(),
                         static_cast<int32_t>(object.size()), 4096);
  std::vector<std::string> row = NextRow(rows);
  ASSERT_EQ(row.size(), 3u) << row[0];
  EXPECT_EQ(row[0], page);
  EXPECT_EQ(row[1], object);
  EXPECT_EQ(CounterValue(row[2]), 4096);

  // With the report switched off in the block, the same call with the same values must send
  // nothing.
  block()->PageObjectsReport = 0;
  ZEVP_DoObjectUpdateDCH(page.c_str(), static_cast<int32_t>(page.size()), object.c_str(),
                         static_cast<int32_t>(object.size()), 4096);
  EXPECT_EQ(NextRow(rows, kSilenceMs), std::vector<std::string>{"<no row>"});
}

}  // namespace
