// An operator's SNMP command, rewritten into the SNMP worker's own action.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "action_entry.h"
#include "bare_anchor.h"
#include "dp_log_recorder.h"
#include "host_name_table.h"
#include "network_manage_entry.h"
#include "routine_overrides.h"
#include "snmp_take_action.h"
#include "zev/action_codes.h"
#include "zev0/storage.h"

namespace {

char* Text(const char* text) {
  return text != nullptr ? ZEVP_CopyActionText(text, static_cast<uint32_t>(std::strlen(text))) : nullptr;
}

// Knows a single network name and returns null for others, so router1 in the tests can only be
// resolved through the host name table. The answer is a fresh copy, made like the entry's texts,
// not a literal.
char* Backbone(const char* name) { return std::strcmp(name, "backbone") == 0 ? Text("10.20.0.0") : nullptr; }

class SNMPtakeActionTest : public ::testing::Test {
 protected:
  SNMPtakeActionTest() { overrides_.routines().locateNetworkBySymbolicName = Backbone; }
  // Runs before the members are destroyed, so the anchor still exists when the last entry goes
  // back to it.
  ~SNMPtakeActionTest() override { ZEVP_ReleaseActionEntry(anchor_.get(), entry_); }

  // The operator's command to the source node, rewritten; its result.
  int rewrite(const char* parameters, const char* node = "host:APPGRP00", const char* name = "snmp",
              const char* owner = "SNMP Control") {
    // A test may rewrite many commands in a loop; the entry of the one before is released first,
    // so one entry at most is held.
    if (entry_ != nullptr) ZEVP_ReleaseActionEntry(anchor_.get(), entry_);
    entry_ = ZEVP_AllocateActionEntry(anchor_.get());
    entry_->ActionSourceNode = Text(node);
    entry_->ActionOwner = Text(owner);
    entry_->ActionName = Text(name);
    entry_->ActionParm = Text(parameters);
    return ZEVP_CheckSNMPtakeAction(anchor_.get(), entry_);
  }
  std::string name() const { return entry_->ActionName != nullptr ? entry_->ActionName : "<null>"; }
  std::string parameters() const { return entry_->ActionParm != nullptr ? entry_->ActionParm : "<null>"; }
  std::string network() const {
    char text[INET_ADDRSTRLEN] = "<none>";
    if (entry_->NetworkManage != nullptr) inet_ntop(AF_INET, &entry_->NetworkManage->NetworkAddress, text, sizeof text);
    return text;
  }

  RoutineOverrides overrides_;
  DPlogRecorder log_;
  HostNameTable names_{{{"10.9.8.7", "router1"}}};
  // Declared after the overrides, the log and the host names, and therefore destroyed before them.
  BareAnchor anchor_;
  ActionEntry* entry_ = nullptr;
};

TEST_F(SNMPtakeActionTest, MonitorCommandsBecomeTheWorkersStartAndStopOfACollection) {
  struct Case {
    const char* parameters;
    const char* node;
    const char* name;
    const char* rewritten;
    DPlogMessage logged;
  };
  // The key after the colon loses its last two characters and is then split after three:
  // ABCGROUP00 becomes ABCGROUP, then application ABC and group GROUP. When the command names a
  // group itself, the key is not split and APPGRP00 gives the application APPGRP. The qualifier is
  // matched by its beginning, so "starting" counts as start.
  const Case cases[] = {
      {"monitor start ATTRGROUP=x AGENTINFO=(host1)", "host:APPGRP00", "SNMPSTARTGET",
       "          X AGENTINFO=(HOST1) APPLNAME=APPGRP", {110, {"HOST1"}, true}},
      {"MONITOR  STOP AGENTINFO=(h2)", "n:ABCGROUP00", "SNMPSTOPGET", "AGENTINFO=(h2) APPLNAME=ABC ATTRGROUP=GROUP",
       {111, {"h2"}, true}},
      {"monitor starting AGENTINFO=", "n:ABCGROUP00", "SNMPSTARTGET",
       "AGENTINFO= APPLNAME=ABC ATTRGROUP=GROUP", {110, {"AGENTINFO="}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // Each case expects exactly one message, so those of the case before have to go.
    log_.clear();
    EXPECT_EQ(rewrite(c.parameters, c.node), 1);
    EXPECT_EQ(entry_->ActionStatus, ZEV_ACTION_SUCCESS);
    EXPECT_EQ(entry_->ActionType, ZEV_ACTION_SNMP);
    EXPECT_EQ(entry_->SnmpRequest, 1);
    EXPECT_EQ(name(), c.name);
    EXPECT_EQ(parameters(), c.rewritten);
    EXPECT_EQ(log_.messages(), std::vector<DPlogMessage>{c.logged});
  }
}

// The command word is dropped from the parameters and becomes part of the name. The rest keeps its
// case, and the application is added from the source node, APPGRP00 without its last two
// characters.
TEST_F(SNMPtakeActionTest, ASetNamesItsApplication) {
  EXPECT_EQ(rewrite("set ATTR=sysContact VALUE=me"), 1);
  EXPECT_EQ(name(), "SNMPSET");
  EXPECT_EQ(parameters(), "ATTR=sysContact VALUE=me APPLNAME=APPGRP");
}

TEST_F(SNMPtakeActionTest, AnIncompleteOrUnknownCommandKeepsItsNameWithTheStatusThatSaysWhy) {
  struct Case {
    const char* what;
    const char* parameters;
    const char* node;
    int32_t status;
    int32_t type;
  };
  // The type shows how far the check came: it stays at automation when nothing follows the
  // command, and is already SNMP when a later step fails. Of the short keys, AB has nothing left
  // once two characters are cut, and ABC01 leaves ABC, with nothing for a group after the first
  // three.
  const Case cases[] = {
      {"SET without more", "SET", "host:APPGRP00", ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_AUTOMATION},
      {"no parameters", nullptr, "host:APPGRP00", ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_AUTOMATION},
      {"an unknown command", "walk 1.3.6", "host:APPGRP00", ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_SNMP},
      {"an unknown monitor qualifier", "monitor pause x", "host:APPGRP00", ZEV_ACTION_UNRECOG_REQUEST, ZEV_ACTION_SNMP},
      {"regression: a source node without ':'", "set ATTR=x", "nocolon", ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_SNMP},
      {"regression: a key too short to cut", "set ATTR=x", "host:AB", ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_SNMP},
      {"regression: a key too short to split", "monitor start AGENTINFO=(h)", "host:ABC01",
       ZEV_ACTION_REQPARM_MISSING, ZEV_ACTION_SNMP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rewrite(c.parameters, c.node), 0);
    EXPECT_EQ(entry_->ActionStatus, c.status);
    EXPECT_EQ(entry_->ActionType, c.type);
    EXPECT_EQ(name(), "snmp");
    // A refused command keeps its parameters as the operator typed them.
    EXPECT_EQ(parameters(), c.parameters != nullptr ? c.parameters : "<null>");
  }
}

TEST_F(SNMPtakeActionTest, OnlyTheOperatorsSNMPcommandIsRewritten) {
  // A result of 1 does not mean that the command was rewritten: an action that is not the
  // operator's SNMP command passes through unchanged with the same result. The owner differs here
  // only in the case of one letter.
  EXPECT_EQ(rewrite("monitor start x", "host:APPGRP00", "snmp", "SNMP control"), 1) << "the owner compares exactly";
  EXPECT_EQ(name(), "snmp");
  EXPECT_EQ(rewrite("-now", "host:APPGRP00", "restart", "SNMP Control"), 1);
  EXPECT_EQ(entry_->ActionStatus, ZEV_ACTION_SUCCESS);
  EXPECT_EQ(entry_->ActionType, ZEV_ACTION_AUTOMATION);
  EXPECT_EQ(rewrite("x", "host:APPGRP00", "", "SNMP Control"), 1) << "no name";
}

TEST_F(SNMPtakeActionTest, AManageCommandBuildsTheNetworkRequest) {
  struct Case {
    const char* parameters;
    std::string network;
    int32_t operation;
    int32_t interval;
  };
  // A partial address is filled up with zeros, so 10.1 becomes 10.1.0.0. A start without POLL, or
  // with POLL = 0, gets 300; a value of 30 is raised to 60 and 600 is kept, while a stop without
  // POLL has 0. For an exclude the interval field carries the option instead: 0 for No, 1 when
  // none is given. Blanks around the equals sign are accepted.
  const Case cases[] = {
      {"manage start NETADDR=10.1", "10.1.0.0", ZEVP_MANAGE_START, 300},
      {"manage stop NETADDR=10.1.2 POLL=30", "10.1.2.0", ZEVP_MANAGE_STOP, 60},
      {"manage stop NETADDR=10.1.2.3", "10.1.2.3", ZEVP_MANAGE_STOP, 0},
      {"manage start NETADDR = 10.1.2.3 POLL = 0", "10.1.2.3", ZEVP_MANAGE_START, 300},
      {"manage start NETADDR=10.1.2.3 POLL=600", "10.1.2.3", ZEVP_MANAGE_START, 600},
      {"manage exclude NETADDR=10.2 OPTION=No", "10.2.0.0", ZEVP_MANAGE_EXCLUDE, 0},
      {"manage exclude NETADDR=10.2", "10.2.0.0", ZEVP_MANAGE_EXCLUDE, 1},
      {"manage start NETADDR=router1", "10.9.8.7", ZEVP_MANAGE_START, 300},
      {"manage start NETADDR=backbone", "10.20.0.0", ZEVP_MANAGE_START, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(rewrite(c.parameters), 1);
    EXPECT_EQ(name(), "SNMPMANAGE");
    EXPECT_EQ(entry_->ActionType, ZEV_ACTION_SNMP);
    // Stops the test here, because the lines below follow the pointer.
    ASSERT_NE(entry_->NetworkManage, nullptr);
    EXPECT_EQ(network(), c.network);
    EXPECT_EQ(entry_->NetworkManage->ManageAction, c.operation);
    EXPECT_EQ(entry_->NetworkManage->PollInterval, c.interval);
  }
}

TEST_F(SNMPtakeActionTest, AManageCommandThatCannotBeBuiltSaysWhy) {
  struct Case {
    const char* parameters;
    int32_t status;
  };
  // A keyword that is absent, one without its equals sign, an unknown operation and an address
  // that cannot be resolved each have a status of their own. 999.1 fails like an unknown name,
  // since no part of an address can exceed 255.
  const Case cases[] = {
      {"manage start POLL=30", ZEV_ACTION_REQPARM_MISSING},
      {"manage start NETADDR 10.1", ZEV_ACTION_SYNTAX_ERROR},
      {"manage start NETADDR=10.1 POLL 5", ZEV_ACTION_SYNTAX_ERROR},
      {"manage restart NETADDR=10.1", ZEV_ACTION_UNRECOG_REQUEST},
      {"manage start NETADDR=nowhere", ZEV_ACTION_INPUTPARM_ERROR},
      {"manage start NETADDR=999.1", ZEV_ACTION_INPUTPARM_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(rewrite(c.parameters), 0);
    EXPECT_EQ(entry_->ActionStatus, c.status);
    EXPECT_EQ(name(), "snmp");
    // No half-built request may stay on a refused entry.
    EXPECT_EQ(entry_->NetworkManage, nullptr);
  }
  // The loop ended with a different command, so the unresolved name is sent once more to read the
  // text given to the operator.
  rewrite("manage start NETADDR=nowhere");
  EXPECT_STREQ(entry_->ActionResult, "Network resource address unresolved");
}

}  // namespace
