// The status monitor, the application probes and the user tables, end to end: each case
// is one agent process (agent_road.h) with its DCH server, a data provider as a raw peer
// and the management server played by the framework stand-in's driver.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "agent_road.h"
#include "application_probe_list.h"
#include "eventually.h"
#include "manual_clock.h"
#include "pinned_agent.h"
#include "user_data_list.h"
#include "zev0/prodspec.h"

namespace {

// Two groups make two tables, each with its own data thread. ExpectApplicationEnded relies on this
// when it asks for two ended threads, so it fits only applications registered with this list.
const std::vector<rawdch::Group> kPolledAndEvents = {{"PGRP", "polled rows", 'P', 300, kNameAndCount},
                                                     {"EGRP", "event rows", 'E', 300, kNameAndCount}};
const std::vector<rawdch::Group> kPolled = {{"PGRP", "polled rows", 'P', 300, kNameAndCount}};

// The text must not exceed 32 characters, since the subtraction is unsigned and would wrap.
// "peerhost:MYAPP00" has 16 characters and so gets 16 spaces.
std::string Padded(const std::string& text) { return text + std::string(32 - text.size(), ' '); }

// The application registered and its source of PGRP online: the subnode registered and
// the tables' data threads parked.
void BringOnline(AgentRoad& road, RoadProvider& provider, uint32_t* polled) {
  provider.registerApplication("MYAPP", kPolledAndEvents);
  *polled = provider.online("MYAPP", "PGRP", "peerhost");
  // A failed ASSERT leaves only this helper, not the test, which is why callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
  // Both groups are awaited although only PGRP has a source so far, so that a caller can bring
  // EGRP online and send its rows without another wait for the definition.
  ASSERT_TRUE(road.definitionReady("MYAPP", {"PGRP", "EGRP"}));
}

// Both groups of the application online for the source.
void BringBothOnline(AgentRoad& road, RoadProvider& provider, uint32_t* polled, uint32_t* events) {
  ASSERT_NO_FATAL_FAILURE(BringOnline(road, provider, polled));
  *events = provider.online("MYAPP", "EGRP", "peerhost");
  // The second group belongs to the same subnode, so no new subnode appears that could be awaited.
  // This trace line is the sign that the status monitor has handled the EGRP online.
  ASSERT_TRUE(road.traced("Note: Ignoring subnode <peerhost:MYAPP00>"));
}

// The application has gone: its subnode offline, its probe and both its tables' data
// threads ended.
void ExpectApplicationEnded(AgentRoad& road) {
  EXPECT_TRUE(road.subnodeOffline("peerhost:MYAPP00"));
  // The error count tells this ordinary end from that of a probe whose definition failed, which
  // leaves with errors=1.
  EXPECT_TRUE(road.traced("Leaving startNewProbe for applName <MYAPP> errors=0"));
  // One line is expected for each of the two tables, PGRP and EGRP.
  EXPECT_TRUE(road.traced("Ending waitOnDP thread for applKey<MYA>", 2));
}

// A later online builds the application again (the provider has it registered).
void ExpectBuiltAgain(AgentRoad& road, RoadProvider& provider) {
  provider.online("MYAPP", "PGRP", "peerhost");
  // This proves a new registration only if the subnode was seen offline before, so
  // ExpectApplicationEnded has to come first.
  EXPECT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
  // The count covers the whole scenario: one start from the first online and one from this one.
  // The helper therefore fits only scenarios that started the probe exactly once before.
  EXPECT_EQ(road.trace().count("Starting probe for application <MYAPP>"), 2);
}

TEST(StatusMonitorRoad, ANewApplicationGetsOneProbeAndItsSourceOneSubnode) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", kPolledAndEvents);
    provider.online("MYAPP", "PGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
    std::vector<raf::Subnode> subnodes = raf::Subnodes();
    ASSERT_EQ(subnodes.size(), 1u);
    // The expected affinity is 43 characters long: the first 32 of the product's own code, then
    // the eleven-character feature code that buildSubnodeAffinity gives a product that is not
    // packaged.
    std::string affinityCode = ZEV0_QueryProductSpec(7);
    EXPECT_EQ(subnodes[0].affinity, affinityCode.substr(0, 32) + "00000000071");
    EXPECT_EQ(subnodes[0].application, "MYAPP");
    EXPECT_EQ(subnodes[0].version, "03.00.00");
    userDataList* definition = startedProbes()->getUDLPtr("MYAPP");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->status(), 1) << "marked built";

    provider.online("MYAPP", "EGRP", "peerhost");
    // Waiting for this line first gives the two counts below their meaning: read earlier, they
    // would hold simply because the second online had not been handled yet.
    EXPECT_TRUE(road.traced(
        "Note: Ignoring subnode <peerhost:MYAPP00> registration request.  Subnode already registered."));
    EXPECT_EQ(road.trace().count("Starting probe for application <MYAPP>"), 1);
    EXPECT_EQ(raf::Subnodes().size(), 1u);
  });
}

TEST(StatusMonitorRoad, RequestsGetTheRowsOfTheirOnlineSources) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    uint32_t polled;
    ASSERT_NO_FATAL_FAILURE(BringOnline(road, provider, &polled));
    const std::string table = TableOf("MYAPP", "PGRP");

    // A report ignores the thresholds; a P table keeps only its latest row.
    raf::RequestSpec report = Request("MYAPP", "PGRP", {"peerhost:MYAPP00"});
    // Operator 6 is "greater than" and DV2 is the Count column. The rows sent below count 7 and 8,
    // so neither would pass a threshold of 100 if the report applied it.
    report.predicates = {{"DV2", 6, "100"}};
    uint32_t reportHandle = raf::OpenRequest(report);
    ASSERT_NE(reportHandle, 0u);
    provider.sendNameAndCount(polled, "abc", 7);
    provider.sendNameAndCount(polled, "xyz", 8);
    // Sending does not wait for the table. Without this wait for both rows, the sample could still
    // find "abc" or nothing at all.
    ASSERT_TRUE(road.filed(table, "peerhost", 2));
    std::vector<NameAndCountRow> rows = SampleRows(reportHandle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].originNode, Padded("peerhost:MYAPP00"));
    EXPECT_EQ(rows[0].name, "xyz");
    EXPECT_EQ(rows[0].count, 8);

    WithAgent(reportHandle, [](zev_dorvan_agent& agent) {
      // The origin node in column 0 is not part of the number of columns. With two attributes the
      // valid indexes are thus 0 to 2, and 3 is the first one refused.
      EXPECT_EQ(agent.NumColumns(), 2);
      const char* expected[][2] = {{"ORIGINNODE", "ORIGINNODE"}, {"DV1", "Name"}, {"DV2", "Count"}};
      for (int column = 0; column <= 2; ++column) {
        ColumnInfo info{};
        ASSERT_EQ(agent.GetColumnInfo(&info, column), 0);
        EXPECT_STREQ(info.name, expected[column][0]);
        EXPECT_STREQ(info.attributeName, expected[column][1]);
      }
      ColumnInfo beyond{};
      EXPECT_EQ(agent.GetColumnInfo(&beyond, 3), RAF_STATUS_BAD_COLUMN);
    });

    // An event row reaches an open event request at once.
    uint32_t events = provider.online("MYAPP", "EGRP", "peerhost");
    ASSERT_TRUE(road.traced("Note: Ignoring subnode <peerhost:MYAPP00>"));
    uint32_t eventHandle = raf::OpenRequest(Request("MYAPP", "EGRP", {"peerhost:MYAPP00"}, 4, "SIT_EVENT"));
    ASSERT_NE(eventHandle, 0u);
    provider.sendNameAndCount(events, "evt", 1);
    std::vector<std::vector<std::string>> batches;
    // The batches are gathered outside the polled lambda, so that what any one poll takes is kept
    // for the checks after it.
    ASSERT_TRUE(Eventually(
        [&] {
          for (auto& batch : raf::TakeEventBatches(eventHandle)) batches.push_back(batch);
          return !batches.empty();
        },
        kStateWaitMs));
    ASSERT_EQ(batches[0].size(), 1u);
    EXPECT_EQ(RowsOf(batches[0])[0].name, "evt");
    EXPECT_EQ(RowsOf(batches[0])[0].originNode, Padded("peerhost:MYAPP00"));

    // A request made before its source is online is deferred, and emits after the online;
    // another application's subnode is neither emitted nor deferred.
    uint32_t deferred = raf::OpenRequest(Request("MYAPP", "PGRP", {"later:MYAPP00", "peerhost:OTHER00"}));
    EXPECT_TRUE(SampleRows(deferred).empty());
    EXPECT_TRUE(road.traced("for <MYA/later:MYAPP00/" + table + "> added to defer queue."));
    EXPECT_TRUE(road.traced("HIST subnode<peerhost:OTHER00> not part of applKey<MYA>."));
    // The absence is checked without a wait, which is sound only because the line that turns this
    // subnode down has already been seen.
    EXPECT_EQ(road.trace().count("peerhost:OTHER00/" + table + "> added to defer queue."), 0);
    uint32_t later = provider.online("MYAPP", "PGRP", "later");
    ASSERT_TRUE(road.subnodeOnline("later:MYAPP00"));
    EXPECT_TRUE(road.traced("subnode<later:MYAPP00> table<" + table + "> kind 0"));
    provider.sendNameAndCount(later, "new", 5);
    // Filed rows are counted per source: the table has already taken two rows from peerhost, yet
    // the first row of "later" is number 1.
    ASSERT_TRUE(road.filed(table, "later", 1));
    // The same handle is sampled as before the online. The deferred request picks up its source
    // without being opened again.
    rows = SampleRows(deferred);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].originNode, Padded("later:MYAPP00"));
    EXPECT_EQ(rows[0].name, "new");
  });
}

TEST(StatusMonitorRoad, APolledSituationHandsItsPredicateToTheDataProviders) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    uint32_t polled;
    ASSERT_NO_FATAL_FAILURE(BringOnline(road, provider, &polled));
    const std::string table = TableOf("MYAPP", "PGRP");
    RoadProvider& rules = road.newProvider();
    // The wait for actions of type 2 is set up before the request is opened, because the RULESTART
    // goes out when the request is created.
    rules.waitForActions(2, "peerhost");

    raf::RequestSpec situation = Request("MYAPP", "PGRP", {"peerhost:MYAPP00"}, 1, "SIT_P");
    // Each predicate is a column, an operator number and a value. The providers get them in their
    // own terms: {"DV2", 6, "5"} becomes "(Count GT 5)" and {"DV1", 1, "abc"} becomes "(Name EQ
    // abc)".
    situation.predicates = {{"DV2", 6, "5"}, {"DV1", 1, "abc"}};
    uint32_t handle = raf::OpenRequest(situation);
    ASSERT_NE(handle, 0u);
    rawdch::ActionMessage start = rules.nextAction(kStateWaitMs);
    ASSERT_TRUE(start.valid);
    EXPECT_EQ(start.name, "RULESTART");
    EXPECT_EQ(start.actionType, 2);
    EXPECT_EQ(start.owner, "SIT_P");
    // Unlike the subnode's name, the node of an action also carries the group: "MYAPP", then
    // "PGRP", then the release digits "00".
    EXPECT_EQ(start.node, "peerhost:MYAPPPGRP00");
    EXPECT_EQ(start.parms, "INTERVAL=60 APPLNAME=MYAPP ATTRGROUP=PGRP ATTRIBUTES=(Count GT 5) (Name EQ abc)");

    // Samples return only the rows that meet the predicate.
    provider.sendNameAndCount(polled, "abc", 7);
    // The filed count goes up by one with each row below, and the P table keeps only the latest,
    // so each sample judges a single row: abc/7 meets both predicates, abc/3 fails on the count
    // and abd/9 on the name.
    ASSERT_TRUE(road.filed(table, "peerhost", 1));
    EXPECT_EQ(SampleRows(handle).size(), 1u);
    provider.sendNameAndCount(polled, "abc", 3);
    ASSERT_TRUE(road.filed(table, "peerhost", 2));
    EXPECT_TRUE(SampleRows(handle).empty());
    provider.sendNameAndCount(polled, "abd", 9);
    ASSERT_TRUE(road.filed(table, "peerhost", 3));
    EXPECT_TRUE(SampleRows(handle).empty());

    ASSERT_TRUE(raf::CloseRequest(handle));
    rawdch::ActionMessage stop = rules.nextAction(kStateWaitMs);
    ASSERT_TRUE(stop.valid);
    EXPECT_EQ(stop.name, "RULESTOP");
    // The stop carries no parameters, so the action ID is what ties it to the rule that was
    // started.
    EXPECT_EQ(stop.actionID, start.actionID);
    EXPECT_FALSE(stop.hasParms);

    // An operator the data providers do not know sends no RULESTART: at creation the
    // request goes on, at a sample it goes in error.
    raf::RequestSpec unknown = Request("MYAPP", "PGRP", {"peerhost:MYAPP00"}, 1, "SIT_UNKNOWN");
    unknown.predicates = {{"DV2", 7, "5"}};
    uint32_t atCreation = raf::OpenRequest(unknown);
    // An absence can only be shown by waiting, so this gives a RULESTART the whole silence period
    // to arrive.
    EXPECT_FALSE(rules.nextAction(kRoadSilenceMs).valid);
    SampleRows(atCreation);
    WithAgent(atCreation, [](zev_dorvan_agent& agent) { EXPECT_EQ(agent.status(), 0); });
    // This source is not online yet, so opening the request does not reach the predicate. The
    // operator is met only at the sample after the online, which turns the status from 0 to 1.
    unknown.subnodes = {"second:MYAPP00"};
    uint32_t atSample = raf::OpenRequest(unknown);
    WithAgent(atSample, [](zev_dorvan_agent& agent) { EXPECT_EQ(agent.status(), 0); });
    provider.online("MYAPP", "PGRP", "second");
    ASSERT_TRUE(road.subnodeOnline("second:MYAPP00"));
    SampleRows(atSample);
    WithAgent(atSample, [](zev_dorvan_agent& agent) { EXPECT_EQ(agent.status(), 1); });
    // One error comes from each request: the first at its creation, the second at its sample.
    // Sampling the first request adds none.
    EXPECT_EQ(road.trace().count("Error: Unrecognized triplet operator<7>"), 2);
  });
}

TEST(StatusMonitorRoad, OfflineDeregistersWithTheLastGroupAndEndsTheProbeWithTheLastSource) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    uint32_t polled, events;
    ASSERT_NO_FATAL_FAILURE(BringBothOnline(road, provider, &polled, &events));

    provider.offline(polled);
    EXPECT_TRUE(road.traced(
        "Note: Subnode <peerhost:MYAPP00> not Deregistered because it had other sources still online."));
    // No waiting time is needed, as the line above shows that the offline has been handled. The
    // subnode must still be online because EGRP's source is.
    EXPECT_TRUE(road.subnodeOnline("peerhost:MYAPP00", 0));
    // The shortened text matches the end of any probe, whatever its application or error count.
    EXPECT_EQ(road.trace().count("Leaving startNewProbe"), 0);

    provider.offline(events);
    ExpectApplicationEnded(road);
    EXPECT_TRUE(road.traced("Application <MYAPP> removed. Number of applications currently active: 0"));
    ExpectBuiltAgain(road, provider);
  });
}

// The action log's source (its name ends in ACT) gets no subnode, and its offline takes
// none back: no failed deregistration at every end of the agent.
TEST(StatusMonitorRoad, TheActionNodeIsNeitherRegisteredNorDeregistered) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("DVAGENT", {{"ACTION", "actions", 'P', 300, kNameAndCount}});
    uint32_t handle = provider.online("DVAGENT", "ACTION", "peerhostACT");
    ASSERT_TRUE(road.traced("Skipping subnode registration of Action Node Name <peerhostACT:DVAGENT00>"));
    provider.offline(handle);
    EXPECT_TRUE(road.traced("Skipping subnode deregistration of Action Node Name <peerhostACT:DVAGENT00>"));
    EXPECT_EQ(road.trace().count("deregister failed"), 0);
    EXPECT_TRUE(raf::Subnodes().empty());
  });
}

TEST(StatusMonitorRoad, AClosedConnectionDuringSamplesEndsTheApplication) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    uint32_t polled, events;
    ASSERT_NO_FATAL_FAILURE(BringBothOnline(road, provider, &polled, &events));
    uint32_t report = raf::OpenRequest(Request("MYAPP", "PGRP", {"peerhost:MYAPP00"}));
    provider.sendNameAndCount(polled, "abc", 7);
    // A row has to be in the table before the connection closes, or the empty sample at the end
    // would prove nothing.
    ASSERT_TRUE(road.filed(TableOf("MYAPP", "PGRP"), "peerhost", 1));

    std::atomic<bool> stop{false};
    std::atomic<int> samples{0};
    // The loop also ends when a sample fails, so a count that keeps rising shows that samples
    // still succeed, not merely that the thread is alive.
    std::thread sampler([&] {
      while (!stop && raf::Sample(report, nullptr)) ++samples;
    });
    // At least one sample must have run before the close, so that the connection ends while
    // sampling is under way.
    ASSERT_TRUE(Eventually([&] { return samples > 0; }, kStateWaitMs));
    provider.close();
    ExpectApplicationEnded(road);
    int before = samples;
    // More than two further samples are asked for, because one that was already running when the
    // count was read could finish without showing that new ones still work.
    EXPECT_TRUE(Eventually([&] { return samples > before + 2; }, kStateWaitMs)) << "samples go on";
    stop = true;
    // The thread uses the local variables by reference and samples the same request, so it has to
    // be finished before the test samples the request itself.
    sampler.join();
    EXPECT_TRUE(SampleRows(report).empty()) << "the source's rows went with it";

    RoadProvider& again = road.newProvider();
    // The registration went with the closed connection's provider object. ExpectBuiltAgain only
    // sends an online, so the new provider must register the application first.
    again.registerApplication("MYAPP", kPolledAndEvents);
    ExpectBuiltAgain(road, again);
  });
}

TEST(StatusMonitorRoad, ANewReleaseRegistersItsSubnodeAndDeletesThePriorOne) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& first = road.newProvider();
    first.registerApplication("MYAPP", kPolled);
    first.online("MYAPP", "PGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
    first.close();
    ASSERT_TRUE(road.subnodeOffline("peerhost:MYAPP00"));
    // The first release has to be gone completely, probe included, so that the second registration
    // is built from its own definition and does not meet one still in use.
    ASSERT_TRUE(road.probesEnded());

    // The attributes in another order: a new release of the application.
    RoadProvider& second = road.newProvider();
    second.registerApplication("MYAPP", {{"PGRP", "polled rows", 'P', 300, "Count,C,4, ,a count;Name,D,8, ,the name;"}});
    second.online("MYAPP", "PGRP", "peerhost");
    // The changed definition raises the release by one: the subnode's last two digits go from 00
    // to 01, and its version from 03.00.00 to 03.01.00.
    EXPECT_TRUE(road.subnodeOnline("peerhost:MYAPP01"));
    EXPECT_TRUE(road.subnodeGone("peerhost:MYAPP00"));
    // If the subnode is not in the list, the version stays empty and the comparison below fails.
    std::string version;
    for (const raf::Subnode& subnode : raf::Subnodes())
      if (subnode.name == "peerhost:MYAPP01") version = subnode.version;
    EXPECT_EQ(version, "03.01.00");
  });
}

TEST(StatusMonitorRoad, TheApplicationLimitRefusesASecondApplication) {
  RunScenario({"ZEVA_MAX_APPLICATIONS=1"}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("MYAPP", kPolled);
    provider.registerApplication("OTHAP", kPolled);
    // Registering takes up no place under the limit, since both applications are registered by
    // now. MYAPP must be online first to take the only place, which leaves OTHAP as the one
    // refused.
    provider.online("MYAPP", "PGRP", "peerhost");
    ASSERT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
    provider.online("OTHAP", "PGRP", "peerhost");
    // The refusal is awaited before the two checks below, which look at the state as it stands and
    // would otherwise pass too early.
    EXPECT_TRUE(road.traced("Error: Maximum<1> number of applications allowed have been started."));
    EXPECT_EQ(road.trace().count("Starting probe for application"), 1);
    EXPECT_TRUE(road.subnodeGone("peerhost:OTHAP00", 0));
  });
}

// The definition's waits run on the basic services' clock: a test's clock lets them run
// out at once.
TEST(StatusMonitorRoad, ADefinitionThatCannotBeBuiltEndsItsProbeAndRefusesLaterNotices) {
  RunScenario({}, [](AgentRoad& road) {
    ManualClock clock;
    RoadProvider& provider = road.newProvider();
    // The group's Name attribute is valid; the type O of Odd is what makes the definition fail.
    provider.registerApplication("BADAP", {{"PGRP", "polled rows", 'P', 300, "Name,D,8, ,the name;Odd,O,4, ,odd;"}});
    provider.online("BADAP", "PGRP", "peerhost");
    EXPECT_TRUE(road.traced("Error: WaitForUDL failed, rc: 1"));
    EXPECT_TRUE(road.traced("Leaving startNewProbe for applName <BADAP> errors=1"));
    // The probe has left by now, so a signal that the definition is ready could no longer come
    // after this check.
    EXPECT_EQ(road.trace().count("Signaling for userDataList[BADAP]"), 0);

    // Another source of the same application meets the failure that was kept: its online is
    // refused as well, which makes two errors in all, and no second probe is started.
    provider.online("BADAP", "PGRP", "second");
    EXPECT_TRUE(road.traced("CASE - PROBE_ENDED_IN_ERRORS for application <BADAP>"));
    EXPECT_TRUE(road.traced("Error: processing ONLINE request", 2));
    EXPECT_EQ(road.trace().count("Starting probe for application <BADAP>"), 1);
    EXPECT_TRUE(raf::Subnodes().empty());
  });
}

// The fault: a probe whose definition failed never told the status monitor, which waited out
// the definition's retries (some 75 s on the real clock) before it served the online of
// any other application; and the failure said only "Error: in userDataList".
TEST(StatusMonitorRoad, RegressionADefinitionThatCannotBeBuiltSaysWhyAndHoldsUpNoOtherApplication) {
  RunScenario({}, [](AgentRoad& road) {
    RoadProvider& provider = road.newProvider();
    provider.registerApplication("BADAP", {{"PGRP", "polled rows", 'P', 300, "Name,D,8, ,the name;Odd,O,4, ,odd;"}});
    provider.registerApplication("MYAPP", kPolled);
    // The faulty application goes online first, so that its failure stands between the monitor and
    // MYAPP's notice. The case runs on the real clock: with a manual one the retries would run out
    // at once, and a hold-up would not show.
    provider.online("BADAP", "PGRP", "peerhost");
    provider.online("MYAPP", "PGRP", "peerhost");
    EXPECT_TRUE(road.traced("Error: in userDataList for <BADAP>: the application cannot be defined: its attributes "
                            "could not be described from its attribute and help texts"));
    EXPECT_TRUE(road.subnodeOnline("peerhost:MYAPP00"));
    EXPECT_TRUE(road.traced("Error: WaitForUDL failed, rc: 1"));
    EXPECT_TRUE(road.subnodeGone("peerhost:BADAP00", 0));
  });
}

}  // namespace
