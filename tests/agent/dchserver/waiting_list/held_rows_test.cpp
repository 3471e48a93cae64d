/*
 * Holds rows for an application and group until a waiter asks for them, then checks which rows are
 * handed over, in what order and how many bytes remain. Time is passed in as seconds, so most
 * tests age rows with plain numbers instead of waiting. Rows leave by hand-over, by age, by the
 * count and byte bounds, or when their source or application goes. Expiry and drop counts are
 * checked through the trace.
 */
#include "held_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manual_clock.h"
#include "trace_capture.h"

namespace {

// The rows handed over at `now`.
std::vector<std::string> HandOver(HeldRows& held, const std::string& applName, const std::string& attrGroup,
                                  int64_t now) {
  // Handing over also empties the group, so a second call at the same time returns nothing, and a
  // test must hold a row again before it can ask for it again.
  std::vector<std::string> sent;
  held.handOver(applName, attrGroup, now, [&sent](const std::string& row) { sent.push_back(row); });
  return sent;
}

// By default a row arrives at second 1000 and lives 60 seconds, so a hand-over at 1000 finds it
// with age zero.
void Hold(HeldRows& held, const std::string& applName, const std::string& attrGroup, uint32_t handle,
          const std::string& row, int32_t TTL = 60, int64_t now = 1000) {
  held.hold(applName, attrGroup, handle, row.data(), row.size(), TTL, now);
}

TEST(HeldRowsTest, RowsGoToTheirGroupsNextWaiterOldestFirstAndOnce) {
  HeldRows held;
  for (const char* row : {"r1", "r2", "r3"}) Hold(held, "APPL", "G1", 7, row);
  Hold(held, "APPL", "G2", 8, "other");
  Hold(held, "OTHER", "G1", 9, "application");
  EXPECT_EQ(HandOver(held, "APPL", "G1", 1000), (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_TRUE(HandOver(held, "APPL", "G1", 1000).empty());
  EXPECT_EQ(held.rows("APPL", "G2"), 1u);
  EXPECT_EQ(held.rows("OTHER", "G1"), 1u);
  // Only the row data counts, not the names: "other" is 5 bytes and "application" 11, and the
  // three rows handed over no longer count.
  EXPECT_EQ(held.bytes(), 16u);
}

TEST(HeldRowsTest, RowsPastTheGroupsTimeToLiveAreNotHandedOver) {
  TraceCapture capture("*=0x80");
  HeldRows held;
  Hold(held, "APPL", "G1", 7, "old", 60, 1000);
  Hold(held, "APPL", "G1", 7, "young", 60, 1030);
  // At 1060 the first row is exactly 60 seconds old, which already counts as expired; the second
  // is 30 seconds old.
  EXPECT_EQ(HandOver(held, "APPL", "G1", 1060), (std::vector<std::string>{"young"})) << "60 seconds old: expired";
  EXPECT_TRUE(capture.contains("1 sent, 1 past their time to live of 60 seconds, 0 dropped beyond the bounds."));
  EXPECT_EQ(held.bytes(), 0u);

  Hold(held, "APPL", "G1", 7, "forever", 0, 1000);
  EXPECT_EQ(HandOver(held, "APPL", "G1", 1000000), (std::vector<std::string>{"forever"})) << "no time limit";
}

// The server ages held rows by HeldRows::now(), the steady clock: the basic services'
// real-time clock set an hour on (or back) neither expires a row nor keeps it longer.
TEST(HeldRowsTest, RowsAgeByTheSteadyClockWhateverTheRealTimeClockSays) {
  HeldRows held;
  ManualClock clock;
  Hold(held, "APPL", "G1", 7, "row", 60, HeldRows::now());
  for (int64_t step : {3600, -7200}) {
    clock.advance(step);
    EXPECT_EQ(HandOver(held, "APPL", "G1", HeldRows::now()), (std::vector<std::string>{"row"})) << step;
    // The hand-over above took the row out, so it is put back for the next step and for the final
    // check after the loop.
    Hold(held, "APPL", "G1", 7, "row", 60, HeldRows::now());
  }
  EXPECT_TRUE(HandOver(held, "APPL", "G1", HeldRows::now() + 60).empty()) << "60 steady seconds on";
}

TEST(HeldRowsTest, BeyondTheCountTheOldestGoWithOneTraceForTheRun) {
  TraceCapture capture("*=0x80");
  HeldRows held;
  const size_t extra = 5;
  for (size_t i = 0; i < HeldRows::kMostRowsPerGroup + extra; ++i) Hold(held, "APPL", "G1", 7, std::to_string(i));
  EXPECT_EQ(held.rows("APPL", "G1"), HeldRows::kMostRowsPerGroup);
  EXPECT_EQ(capture.count("reach their bounds"), 1) << "no flood";
  std::vector<std::string> sent = HandOver(held, "APPL", "G1", 1000);
  ASSERT_EQ(sent.size(), HeldRows::kMostRowsPerGroup);
  // The rows are numbered from 0 and five too many are held, so "0" to "4" are dropped and "5" is
  // now the oldest.
  EXPECT_EQ(sent.front(), std::to_string(extra));
  EXPECT_EQ(sent.back(), std::to_string(HeldRows::kMostRowsPerGroup + extra - 1));
  EXPECT_TRUE(capture.contains("0 past their time to live of 60 seconds, 5 dropped beyond the bounds."));
}

TEST(HeldRowsTest, BeyondTheBytesOfAGroupOrOfAllTheOldestGo) {
  TraceCapture capture("*=0x80");
  HeldRows held;
  // With its mark each row is a quarter of the bound plus one byte. Four would be four bytes over,
  // so three fit, and of the five held only c, d and e remain.
  const std::string quarter(HeldRows::kMostBytesPerGroup / 4, 'x');
  for (char mark : {'a', 'b', 'c', 'd', 'e'}) Hold(held, "APPL", "G1", 7, std::string(1, mark) + quarter);
  std::vector<std::string> sent = HandOver(held, "APPL", "G1", 1000);
  ASSERT_EQ(sent.size(), 3u) << "four quarters and their marks do not fit";
  EXPECT_EQ(sent.front()[0], 'c');

  EXPECT_EQ(held.bytes(), 0u);
  const std::string big(HeldRows::kMostBytesPerGroup, 'x');
  Hold(held, "APPL", "G1", 7, big + "y");
  EXPECT_EQ(held.rows("APPL", "G1"), 0u) << "one row beyond a group's bytes is not held";
  const size_t groups = HeldRows::kMostBytesInAll / big.size();
  // The loop runs once more than the number of full groups that fit in all. The last group's row
  // finds no room and is not held.
  for (size_t group = 0; group <= groups; ++group) Hold(held, "APPL", "G" + std::to_string(group), 7, big);
  EXPECT_LE(held.bytes(), HeldRows::kMostBytesInAll);
  EXPECT_EQ(held.rows("APPL", "G" + std::to_string(groups)), 0u);
  EXPECT_TRUE(capture.contains("bytes are held for all groups"));
}

TEST(HeldRowsTest, AnOfflineTakesItsSourcesRowsAndAnUnregisterItsApplications) {
  TraceCapture capture("*=0x80");
  HeldRows held;
  Hold(held, "APPL", "G1", 7, "ended");
  Hold(held, "APPL", "G1", 8, "other source");
  Hold(held, "APPL", "G2", 7, "ended too");
  Hold(held, "KEEP", "G1", 9, "kept");
  // The handle is matched across groups: both rows of 7 go, in G1 and G2, while the row of 8 in G1
  // stays.
  held.dropSource(7);
  EXPECT_EQ(held.rows("APPL", "G2"), 0u);
  EXPECT_EQ(HandOver(held, "APPL", "G1", 1000), (std::vector<std::string>{"other source"}));

  Hold(held, "APPL", "G1", 8, "unregistered");
  held.dropApplication("APPL");
  EXPECT_EQ(held.rows("APPL", "G1"), 0u);
  EXPECT_TRUE(capture.contains("Warning: 1 rows held for <APPL/G1> go: the application is unregistered"));
  EXPECT_EQ(held.rows("KEEP", "G1"), 1u);
  // Only "kept" remains, so the byte total must also have been reduced for rows that were dropped
  // and not sent.
  EXPECT_EQ(held.bytes(), 4u);
}

}  // namespace
