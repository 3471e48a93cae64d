// A source that goes offline and at once online again, end to end: the agent's DCH server,
// the status monitor with the probes that rebuild the application's tables, the tables'
// data threads and the row store, a raw data provider that sends with no pause, and the
// management server played by the framework stand-in's driver (agent_road.h).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent_road.h"
#include "eventually.h"
#include "gated_clock.h"
#include "held_open_file.h"

namespace {

const rawdch::Group kSampled{"SGRP", "sampled rows", 'S', 300, kNameAndCount};
const rawdch::Group kSampledToo{"TGRP", "more sampled rows", 'S', 300, kNameAndCount};
const rawdch::Group kEvents{"EGRP", "event rows", 'E', 300, kNameAndCount};
// A group whose definition cannot be built (no attribute type O). Its probe is held before
// it finds out, in the open of its work file (a pipe, held_open_file.h), so that the status
// monitor waits for the definition, in vain, on the basic services' clock.
const rawdch::Group kUnbuildable{"PGRP", "polled rows", 'P', 300, "Name,D,8, ,the name;Odd,O,4, ,odd;"};
const char kUnbuildableWorkFile[] = "/zevawUNB";
const std::string kSubnode = "peerhost:MYAPP00";

using Names = std::set<std::string>;

// "name:count" of every row that samples of the group's table for the subnode give, once
// the status monitor has handled the provider's notices, until they are `expected` (or the
// wait ends); a sample is a new request each time, so that it sees every row the table
// holds.
Names SampledUntil(AgentRoad& road, const std::string& attrGroup, const Names& expected,
                   int waitMs = kStateWaitMs, const std::string& subnode = kSubnode) {
  EXPECT_TRUE(road.noticesHandled(waitMs));
  Names seen;
  Eventually(
      [&] {
        uint32_t request = raf::OpenRequest(Request("MYAPP", attrGroup, {subnode}));
        if (request == 0) return false;
        seen.clear();
        for (const NameAndCountRow& row : SampleRows(request)) seen.insert(row.name + ":" + std::to_string(row.count));
        raf::CloseRequest(request);
        return seen == expected;
      },
      waitMs);
  return seen;
}

// The fault: the offline of the application's last source ends its tables' data threads
// and the online starts new ones; the row sent right after the online found no thread
// parked at the server, which dropped it though it had answered status 0. Each round's
// row is sampled, and none of an earlier round's.
TEST(SourceRestartRoad, RegressionARowSentRightAfterAnOfflineAndOnlineIsSampledEveryTime) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", {kSampled});
    uint32_t source = provider.online("MYAPP", "SGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline(kSubnode));
    ASSERT_TRUE(road.definitionReady("MYAPP", {"SGRP"}));
    ASSERT_EQ(provider.sendNameAndCount(source, "round", 0), 0);
    ASSERT_EQ(SampledUntil(road, "SGRP", {"round:0"}), Names{"round:0"});

    for (uint32_t round = 1; round <= 5; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      provider.offline(source);
      source = provider.online("MYAPP", "SGRP", "peerhost");
      ASSERT_EQ(provider.sendNameAndCount(source, "round", round), 0);
      const std::string row = "round:" + std::to_string(round);
      EXPECT_EQ(SampledUntil(road, "SGRP", {row}), Names{row});
    }
  });
}

// The fault: the removal of a stopping data thread deleted the first waiter of its group
// in the server's visiting order, which is not the oldest once the head has gone or a
// waiter found behind 20 others has moved to the front: it could be the new thread's, and
// the table's rows then went to the ended thread's socket. Two tables restart together
// behind more than 20 other waiters; every row of both is sampled.
TEST(SourceRestartRoad, RegressionTwoTablesRestartingTogetherBehindManyWaitersGetEveryRow) {
  RunScenario({}, [](AgentRoad& road) {
    std::vector<std::unique_ptr<rawdch::UdpPeer>> others;
    for (int i = 0; i < 24; ++i) {
      others.push_back(std::make_unique<rawdch::UdpPeer>(road.port()));
      ASSERT_TRUE(others.back()->send(rawdch::WaitOnDataRequest("OTHER", "G" + std::to_string(i), 1)));
    }
    road.syncWithServer();
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", {kSampled, kSampledToo});
    uint32_t sampled = provider.online("MYAPP", "SGRP", "peerhost");
    uint32_t sampledToo = provider.online("MYAPP", "TGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline(kSubnode));
    ASSERT_TRUE(road.definitionReady("MYAPP", {"SGRP", "TGRP"}));
    ASSERT_EQ(provider.sendNameAndCount(sampled, "before", 0), 0);
    ASSERT_EQ(provider.sendNameAndCount(sampledToo, "before", 0), 0);
    ASSERT_EQ(SampledUntil(road, "TGRP", {"before:0"}), Names{"before:0"});

    for (int restart = 1; restart <= 3; ++restart) {
      SCOPED_TRACE("restart " + std::to_string(restart));
      provider.offline(sampled);
      provider.offline(sampledToo);
      sampled = provider.online("MYAPP", "SGRP", "peerhost");
      sampledToo = provider.online("MYAPP", "TGRP", "peerhost");
      Names expected;
      const std::string name = "after" + std::to_string(restart);
      for (uint32_t count = 1; count <= 10; ++count) {
        ASSERT_EQ(provider.sendNameAndCount(sampled, name, count), 0);
        ASSERT_EQ(provider.sendNameAndCount(sampledToo, name, count), 0);
        expected.insert(name + ":" + std::to_string(count));
      }
      EXPECT_EQ(SampledUntil(road, "SGRP", expected), expected);
      EXPECT_EQ(SampledUntil(road, "TGRP", expected), expected);
    }
    road.syncWithServer();
    for (auto& other : others) EXPECT_EQ(other->receive(0), "") << "no row went astray";
  });
}

// The fault: an offline left the source's row list aside and its next online took it
// over, so a sample showed the rows of the ended online beside the new ones, those of an
// event table without any limit. It shows the new online's rows only.
TEST(SourceRestartRoad, RegressionASampleAfterAnOfflineAndANewOnlineShowsTheNewOnlinesRowsOnly) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", {kSampled, kEvents});
    uint32_t sampled = provider.online("MYAPP", "SGRP", "peerhost");
    uint32_t events = provider.online("MYAPP", "EGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline(kSubnode));
    ASSERT_TRUE(road.definitionReady("MYAPP", {"SGRP", "EGRP"}));
    for (uint32_t count = 1; count <= 3; ++count) {
      ASSERT_EQ(provider.sendNameAndCount(sampled, "earlier", count), 0);
      ASSERT_EQ(provider.sendNameAndCount(events, "earlier", count), 0);
    }
    const Names earlier{"earlier:1", "earlier:2", "earlier:3"};
    ASSERT_EQ(SampledUntil(road, "SGRP", earlier), earlier);
    ASSERT_EQ(SampledUntil(road, "EGRP", earlier), earlier);

    provider.offline(sampled);
    provider.offline(events);
    sampled = provider.online("MYAPP", "SGRP", "peerhost");
    events = provider.online("MYAPP", "EGRP", "peerhost");
    ASSERT_EQ(provider.sendNameAndCount(sampled, "new", 1), 0);
    ASSERT_EQ(provider.sendNameAndCount(events, "new", 1), 0);
    EXPECT_EQ(SampledUntil(road, "SGRP", {"new:1"}), Names{"new:1"});
    EXPECT_EQ(SampledUntil(road, "EGRP", {"new:1"}), Names{"new:1"});
    EXPECT_EQ(road.trace().count("Warning: Maximum number of attribute keys"), 0);
  });
}

// The fault: a source's first row reached its table's data thread before the status monitor
// had recorded the source, and waited for the entry in the thread's retry; meanwhile the
// source was recorded, went offline with no row list in its entry to end, and came online
// again, and the thread hung its list, with that row, into the next online's entry: samples
// showed the ended online's row beside the new one. Each round holds the monitor (in its
// wait for a definition that cannot be built) and the thread's retry in the clock's gate
// while the source comes online, sends, goes offline and online again and sends; the
// monitor then handles the notices, and only after them the thread its retry. Another
// source keeps the application's tables.
TEST(SourceRestartRoad, RegressionAFirstRowThatWaitedForItsEntryIsNotShownInTheSourcesNextOnline) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", {kSampled});
    provider.online("MYAPP", "SGRP", "keeper");
    ASSERT_TRUE(road.subnodeOnline("keeper:MYAPP00"));
    ASSERT_TRUE(road.definitionReady("MYAPP", {"SGRP"}));
    const std::string table = TableOf("MYAPP", "SGRP");
    HeldOpenFile unbuildableWorkFile(road.workDirectory() + kUnbuildableWorkFile);
    ASSERT_TRUE(unbuildableWorkFile.made());
    GatedClock clock;
    auto sleepsReach = [&clock](int sleeps) {
      return Eventually([&] { return clock.sleeps() >= sleeps; }, kStateWaitMs);
    };

    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const std::string source = "late" + std::to_string(round);
      const std::string unbuildable = "UNB" + std::to_string(round);
      const int sleeps = clock.sleeps();
      provider.registerApplication(unbuildable, {kUnbuildable});
      provider.online(unbuildable, "PGRP", source);
      ASSERT_TRUE(sleepsReach(sleeps + 1)) << "the monitor waits for the definition";

      uint32_t handle = provider.online("MYAPP", "SGRP", source);
      ASSERT_EQ(provider.sendNameAndCount(handle, "ended", round), 0);
      ASSERT_TRUE(road.traced("No samplesListEntry[MYA/SGRP/" + source + "] yet.", 1, kStateWaitMs));
      ASSERT_TRUE(sleepsReach(sleeps + 2)) << "the thread waits for the source's entry";
      provider.offline(handle);
      handle = provider.online("MYAPP", "SGRP", source);
      ASSERT_EQ(provider.sendNameAndCount(handle, "new", round), 0);

      // The gate lets its sleepers go in turn: the thread tries again and sleeps again, the
      // monitor waits again, until it gives the definition up and handles the notices.
      auto monitorGaveUp = [&] { return road.trace().count("Error: WaitForUDL failed") >= round; };
      while (!monitorGaveUp()) {
        const int before = clock.sleeps();
        clock.release();
        ASSERT_TRUE(Eventually([&] { return clock.sleeps() > before || monitorGaveUp(); }, kStateWaitMs));
      }
      ASSERT_TRUE(road.noticesHandled());
      ASSERT_TRUE(road.subnodeOnline(source + ":MYAPP00"));
      clock.release();
      ASSERT_TRUE(road.filed(table, source, 2));
      EXPECT_TRUE(road.traced("Record of source <" + source + "> for table <" + table + "> dropped", 1, kStateWaitMs));
      const Names row{"new:" + std::to_string(round)};
      EXPECT_EQ(SampledUntil(road, "SGRP", row, kStateWaitMs, source + ":MYAPP00"), row);
    }
  });
}

}  // namespace
