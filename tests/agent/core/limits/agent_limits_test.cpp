#include "agent_limits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "prodspec_directory.h"
#include "run_in_child.h"
#include "trace_capture.h"
#include "zev0/prodspec.h"

// The limits are read once per process: each case runs in a fresh child.
namespace {

const char* const kAllVariables[] = {
    "ZEVA_MAX_EVENT_ENTRIES", "ZEVA_MAX_APPLICATIONS", "ZEVA_MAX_ATTRGROUPS_PER_APPL", "ZEVA_CLEANUP_TRIGGER",
    "ZEVA_GENERATE_ODI",      "ZEVA_GENERATE_SQL",     "ZEVA_WRITE_OPTLOG",            "ZEVA_STARTUP_DP",
    "ZEVA_ACTION_TABLE_NAME", "ZEVA_WAIT_UDL",         "ZEVA_VALUES_BUF_SIZE",         "WJD_MAXCOLS",
    "ZEVA_EMIT_DUP_REC",      "ZEVA_CLIENT_PROCESS",   "ZEVA_MAX_DEFERRED_REQUEST",    "ZEVA_ATOMIC_SITUATIONS",
    "ZEVA_DMC_COMMAND"};

void unsetAll() {
  for (const char* variable : kAllVariables) unsetenv(variable);
}

// The values every variable is tried with; null: unset.
const char* const kValues[] = {nullptr, "12", "abc", "yes", "ABCDEFGHIJKL", "-5", "99999999999999999999", "", "+3"};
constexpr int kValueCount = sizeof kValues / sizeof kValues[0];

struct IntegerLimit {
  const char* variable;
  int (*getter)();
  int expected[kValueCount];  // by kValues
};

// Plain limits are atoi's reading (0 without digits), held to int's range; limits that
// size storage take the default for anything below 1 or beyond int's range. Empty is
// unset for both: the default.
const IntegerLimit kIntegerLimits[] = {
    {"ZEVA_MAX_EVENT_ENTRIES", Max_Event_Entries, {100, 12, 0, 0, 0, -5, INT_MAX, 100, 3}},
    {"ZEVA_MAX_APPLICATIONS", Max_Applications, {64, 12, 0, 0, 0, -5, INT_MAX, 64, 3}},
    {"ZEVA_MAX_ATTRGROUPS_PER_APPL", Max_AttrGroup_Per_Appl, {64, 12, 64, 64, 64, 64, 64, 64, 3}},
    {"ZEVA_WAIT_UDL", Max_Wait_UDL, {5, 12, 0, 0, 0, -5, INT_MAX, 5, 3}},
    {"ZEVA_VALUES_BUF_SIZE", Max_Values_Buf_Size, {8192, 12, 8192, 8192, 8192, 8192, 8192, 8192, 3}},
    {"ZEVA_MAX_DEFERRED_REQUEST", Max_Deferred_Request, {512, 12, 512, 512, 512, 512, 512, 512, 3}},
    {"ZEVA_CLEANUP_TRIGGER", cleanUpTrigger, {10, 12, 0, 0, 0, -5, INT_MAX, 10, 3}},
    {"WJD_MAXCOLS", Max_IB_Columns, {64, 12, 64, 64, 64, 64, 64, 64, 3}},
    {"ZEVA_EMIT_DUP_REC", Emit_Dup_Rec, {1, 12, 0, 0, 0, -5, INT_MAX, 1, 3}},
};

struct SwitchLimit {
  const char* variable;
  char (*getter)();
  char defaultValue;
};

// A switch is the value's first character; empty counts as unset.
const SwitchLimit kSwitches[] = {
    {"ZEVA_GENERATE_ODI", generateODI, 'Y'},
    {"ZEVA_GENERATE_SQL", generateSQL, 'N'},
    {"ZEVA_WRITE_OPTLOG", writeOptLog, 'Y'},
    {"ZEVA_DMC_COMMAND", dmcCommand, 'N'},
};

std::string shown(const char* value) { return value != nullptr ? std::string("\"") + value + "\"" : "(unset)"; }

// One round per value, each in a child with every other variable unset: in round r
// the variable at index j takes the value r + j places on, so that each variable is
// tried with every value and, with no more variables than values, no two hold the same
// one in a round (a getter that read another's variable would show). The limits are
// filled as start-up does, and check(j, value index) runs then and again once every
// variable has changed, which must not be seen.
template <typename Check>
void inRounds(const std::vector<const char*>& variables, Check check) {
  ASSERT_LE(variables.size(), static_cast<size_t>(kValueCount));
  for (int round = 0; round < kValueCount; ++round) {
    auto valueAt = [round](size_t at) { return (round + static_cast<int>(at)) % kValueCount; };
    RunInChild([&] {
      unsetAll();
      for (size_t at = 0; at < variables.size(); ++at)
        if (kValues[valueAt(at)] != nullptr) setenv(variables[at], kValues[valueAt(at)], 1);
      readAgentEnvironment();
      fillAgentLimits();
      for (size_t at = 0; at < variables.size(); ++at) check(at, valueAt(at));
      for (const char* variable : variables) setenv(variable, "77", 1);
      for (size_t at = 0; at < variables.size(); ++at) check(at, valueAt(at));
    });
  }
}

TEST(AgentLimitsTest, EveryIntegerLimitReadsItsVariableOnceAsAtoiWithoutOverflow) {
  std::vector<const char*> variables;
  for (const IntegerLimit& limit : kIntegerLimits) variables.push_back(limit.variable);
  inRounds(variables, [](size_t at, int value) {
    const IntegerLimit& limit = kIntegerLimits[at];
    EXPECT_EQ(limit.getter(), limit.expected[value]) << limit.variable << "=" << shown(kValues[value]);
  });
}

TEST(AgentLimitsTest, EverySwitchIsTheFirstCharacterOfItsVariable) {
  std::vector<const char*> variables;
  for (const SwitchLimit& limit : kSwitches) variables.push_back(limit.variable);
  inRounds(variables, [](size_t at, int value) {
    const SwitchLimit& limit = kSwitches[at];
    const char* text = kValues[value];
    char expected = text != nullptr && text[0] != '\0' ? text[0] : limit.defaultValue;
    EXPECT_EQ(limit.getter(), expected) << limit.variable << "=" << shown(text);
  });
}

TEST(AgentLimitsTest, TheActionTableNameIsAtMostTenCharactersOfItsVariable) {
  const char* expected[kValueCount] = {"DVA6034300", "12", "abc",        "yes",       "ABCDEFGHIJ",
                                       "-5",         "9999999999", "DVA6034300", "+3"};
  inRounds({"ZEVA_ACTION_TABLE_NAME"}, [&](size_t, int value) {
    EXPECT_STREQ(ACTIONtableName(), expected[value]) << "ZEVA_ACTION_TABLE_NAME=" << shown(kValues[value]);
  });
}

TEST(AgentLimitsTest, StartUpTracesEveryValueInItsOrder) {
  RunInChild([] {
    unsetAll();
    TraceCapture capture("*=0x10");
    fillAgentLimits();
    std::string traced = capture.take();
    size_t at = 0;
    for (const char* line :
         {"MAX_EVENT_ENTRIES=100", "MAX_APPLICATIONS=64", "MAX_WAIT_UDL=5", "EMIT_DUP_REC=1", "MAX_ATTRS_PER_TABLE=64",
          "MAX_VALUES_BUF_SIZE=8192", "MAX_DEFERRED_REQUEST=512", "MAX_ATTRGROUP_PER_APPL=64", "DV_CLEANUP_TRIGGER=10",
          "GENERATE_ODI=Y", "GENERATE_SQL=N", "WRITE_OPTLOG=Y", "DMC_COMMAND=N", "ACTIONtableName <DVA6034300>"}) {
      size_t found = traced.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << traced;
      if (found != std::string::npos) at = found;
    }
  });
}

TEST(AgentLimitsTest, AStorageLimitBelowOneIsWarnedAboutAndTakesItsDefault) {
  RunInChild([] {
    unsetAll();
    setenv("ZEVA_MAX_DEFERRED_REQUEST", "0", 1);
    TraceCapture capture("*=0x80");
    EXPECT_EQ(Max_Deferred_Request(), 512);
    EXPECT_TRUE(capture.contains("Warning: ZEVA_MAX_DEFERRED_REQUEST <0> is not a positive number. Using 512."));
  });
}

TEST(AgentLimitsTest, AttributeGroupsDefaultTo256ForAPackagedProduct) {
  RunInChild([] {
    unsetAll();
    ProdSpecDirectory directory;
    directory.use();
    directory.write({"PRODUCT_CODE=AB", "NODE_TYPE=AB", "PRODUCT_NAME=Packaged", "AGENT_AFF_NAME=AFF_DORVANE",
                     "SUBNODE_AFF_NAME=AFF_DORVANE_DATA", "DP_TO_START=FILE", "DCH_PORT_NUMBER=2020",
                     "DP_PORT_OFFSET=5", "INITCNFG_FILE_NAME=ABCNFG", "ZEVATBLS_FILE_NAME=ABTBLS"});
    readAgentEnvironment();
    ASSERT_EQ(ZEV0_InitializeProductSpec(), 1);
    fillAgentLimits();
    EXPECT_EQ(Max_AttrGroup_Per_Appl(), 256);
  });
}

// A program without the agent's start-up (the DCH server's host) reads no product
// file: its first getter fills the limits without the logic-error trace.
TEST(AgentLimitsTest, AGetterBeforeStartUpFillsTheLimitsWithoutAProductSpecification) {
  RunInChild([] {
    unsetAll();
    setenv("WJD_MAXCOLS", "20", 1);
    TraceCapture capture("*=0x80");
    EXPECT_EQ(Max_IB_Columns(), 20);
    EXPECT_EQ(Max_AttrGroup_Per_Appl(), 64);
    EXPECT_EQ(capture.take(), "");
  });
}

TEST(AgentLimitsTest, StartUpVariablesAreKeptAsTheyWereRead) {
  RunInChild([] {
    unsetAll();
    setenv("ZEVA_STARTUP_DP", "file,sock", 1);
    setenv("ZEVA_ATOMIC_SITUATIONS", "SIT_A:3", 1);
    readAgentEnvironment();
    setenv("ZEVA_CLIENT_PROCESS", "/bin/later", 1);
    EXPECT_STREQ(startupDataProviders(), "file,sock");
    EXPECT_STREQ(atomicSituationsSetting(), "SIT_A:3");
    EXPECT_EQ(clientProcess(), nullptr);
  });
}

// Set but empty, the startup variable started no data provider at all, without a word:
// it is unset, and the agent starts its standard ones.
TEST(AgentLimitsTest, AnEmptyStartUpVariableIsAnUnsetOne) {
  RunInChild([] {
    unsetAll();
    setenv("ZEVA_STARTUP_DP", "", 1);
    readAgentEnvironment();
    EXPECT_EQ(startupDataProviders(), nullptr);
  });
}

TEST(AgentLimitsTest, ActionNumbersStartAtOneAndFollowEachOther) {
  RunInChild([] {
    EXPECT_EQ(ActionID(), 1);
    EXPECT_EQ(ActionID(), 2);
    EXPECT_EQ(ActionID(), 3);
  });
}

}  // namespace
