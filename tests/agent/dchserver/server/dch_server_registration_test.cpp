// Registration (0x1010) through the DCH server in its host program: what a data
// provider's register request leaves in the store, told by the status replies, by
// online requests for what was registered and by the library's get verbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dch/dch_api.h"
#include "dch_road_fixture.h"

namespace {

using rawdch::Group;
using rawdch::Message;

const Group kGroupOne{"G1", "group one", 'P', 300, kNameAndCount};

class RegistrationTest : public DCHroadTest {
 protected:
  int32_t registerStatus(const std::string& request) {
    rawdch::StatusReply reply = peer_.exchange(request, kAnswerWaitMs);
    EXPECT_TRUE(reply.valid);
    return reply.status;
  }
  int32_t onlineStatus(const std::string& applName, const std::string& attrGroup) {
    return peer_.exchange(rawdch::OnlineRequest(applName, attrGroup, "HOST1"), kAnswerWaitMs).status;
  }

  rawdch::UdpPeer peer_{port()};
};

TEST_F(RegistrationTest, ARegistrationAnswersZeroAndARepeatedOneAnswersOne) {
  std::vector<Group> groups = {kGroupOne, {"G2", "group two", 'S', 60, "$KEY,D,4, , ;"}};
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("APPL", "appl help", groups)), 0);
  EXPECT_EQ(Text(dc_getApplications, "APPL"), "APPL,G1,P,300:G2,S,60:;");
  EXPECT_EQ(Text(dc_getApplAttributes, "APPL"), "G1,NAME,D,8:CNT,C,4:;G2,$KEY,D,4:;");
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("APPL", "appl help", groups)), 1);
  EXPECT_EQ(Text(dc_getApplications, "APPL"), "APPL,G1,P,300:G2,S,60:;");
}

TEST_F(RegistrationTest, NamesAreUpperCasedAndTheirOtherCharactersReplaced) {
  const char* lengths[] = {"ABC", "ABCDEFGHIJKLMNOPQRST"};  // 3 and 20 characters
  for (const char* applName : lengths)
    EXPECT_EQ(registerStatus(rawdch::RegisterRequest(applName, "", {kGroupOne})), 0) << applName;
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("my appl", "", {{"the group", "", 'p', 30, kNameAndCount}})), 0);
  EXPECT_EQ(Text(dc_getApplications, "MY_APPL"), "MY_APPL,THE_GROUP,p,30:;");
  EXPECT_EQ(Text(dc_getApplHelp, "MY_APPL"),
            "No Application Help Defined,THE_GROUP,No attribute group Help Defined,NAME,the name, ,CNT,a count, :;");
  EXPECT_EQ(onlineStatus("MY_APPL", "THE_GROUP"), 0);
}

// Each request fails at one field; none leaves anything behind, so an online for the
// first group finds no application and the same application then registers afresh.
TEST_F(RegistrationTest, AFaultyRequestAnswersItsStatusAndLeavesNothingBehind) {
  auto head = [](const std::string& applName) {
    return Message::Request(rawdch::kRegister).text(rawdch::kApplName, applName).text(rawdch::kHelpText, "help");
  };
  auto groupUpToType = [](Message message) {
    return message.text(rawdch::kAttrGroup, "G1").text(rawdch::kHelpText, "h").character(rawdch::kAttributesType, 'P');
  };
  const struct {
    const char* what;
    std::string applName;
    std::string request;
    int32_t status;
    int32_t onlineAfter;  // of APPLNAME/G1: -1 for a name no request may have, 4 for no application
  } cases[] = {
      {"an application name of 2 characters", "AB", rawdch::RegisterRequest("AB", "h", {kGroupOne}), -1, -1},
      {"an application name of 21 characters", std::string(21, 'A'),
       rawdch::RegisterRequest(std::string(21, 'A'), "h", {kGroupOne}), -1, -1},
      {"no application help", "NOHELP",
       Message::Request(rawdch::kRegister).text(rawdch::kApplName, "NOHELP").text(rawdch::kAttrGroup, "G1").bytes(), -1,
       4},
      {"an attribute group of 33 characters", "LONGGRP",
       rawdch::RegisterRequest("LONGGRP", "h", {{std::string(33, 'G'), "h", 'P', 300, kNameAndCount}}), -1, 4},
      {"no time-to-live", "NOTTL", groupUpToType(head("NOTTL")).text(rawdch::kAttrRegister, kNameAndCount).bytes(), -1,
       4},
      {"no sample type", "NOTYPE",
       head("NOTYPE").text(rawdch::kAttrGroup, "G1").text(rawdch::kHelpText, "h").u32(rawdch::kTTL, 300).bytes(), -1,
       4},
      {"no register text", "NOREG", groupUpToType(head("NOREG")).u32(rawdch::kTTL, 300).bytes(), -1, 4},
      {"a second group without its fields", "HALF",
       rawdch::Message(groupUpToType(head("HALF")))
           .u32(rawdch::kTTL, 300)
           .text(rawdch::kAttrRegister, kNameAndCount)
           .text(rawdch::kAttrGroup, "G2")
           .bytes(),
       -1, 4},
      {"the same group twice", "TWICE", rawdch::RegisterRequest("TWICE", "h", {kGroupOne, kGroupOne}), 6, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(registerStatus(c.request), c.status);
    EXPECT_EQ(onlineStatus(c.applName, "G1"), c.onlineAfter);
    if (c.onlineAfter == 4) {
      EXPECT_EQ(registerStatus(rawdch::RegisterRequest(c.applName, "h", {kGroupOne})), 0);
    }
  }
}

// A repeated registration that is refused takes out the groups it added and leaves the
// application as it was.
TEST_F(RegistrationTest, ARefusedRepeatOfARegisteredApplicationLeavesItAsItWas) {
  ASSERT_EQ(registerStatus(rawdch::RegisterRequest("AGAIN", "h", {kGroupOne})), 0);
  const Group other{"G2", "group two", 'S', 60, kNameAndCount};
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("AGAIN", "h", {kGroupOne, other, other})), 1);
  EXPECT_EQ(onlineStatus("AGAIN", "G2"), 5);
  EXPECT_EQ(onlineStatus("AGAIN", "G1"), 0);
  EXPECT_EQ(Text(dc_getApplications, "AGAIN"), "AGAIN,G1,P,300:;");
}

TEST_F(RegistrationTest, MoreGroupsThanTheLimitAnswerMinusOneAndRegisterNone) {
  std::vector<Group> groups;
  for (int i = 1; i <= 65; ++i) groups.push_back({"G" + std::to_string(i), "h", 'P', 300, kNameAndCount});
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("MANY", "h", groups)), -1);
  EXPECT_EQ(onlineStatus("MANY", "G64"), 4);
  EXPECT_NE(host().traceText().find("Error: Maximum of 64 attribute groups per application exceeded. "
                                    "Application <MANY> failed to register "),
            std::string::npos);
  groups.pop_back();
  EXPECT_EQ(registerStatus(rawdch::RegisterRequest("MANY", "h", groups)), 0);
  EXPECT_EQ(onlineStatus("MANY", "G64"), 0);
}

// The fault: when the first group of a new application was refused by the store, the
// registration answered 0 and left an application without groups behind; registering
// it again then answered "already registered".
TEST_F(RegistrationTest, RegressionARefusedFirstGroupLeavesNoApplicationBehind) {
  const struct {
    const char* what;
    Group group;
  } cases[] = {
      {"a sample type the store does not know", {"G1", "h", 'X', 300, kNameAndCount}},
      {"a register text without lengths", {"G1", "h", 'P', 300, "NAME,D;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(registerStatus(rawdch::RegisterRequest("REFUSED", "h", {c.group})), -1);
    EXPECT_EQ(onlineStatus("REFUSED", "G1"), 4);
    EXPECT_EQ(registerStatus(rawdch::RegisterRequest("REFUSED", "h", {kGroupOne})), 0);
    EXPECT_EQ(peer_.exchange(rawdch::UnregisterRequest("REFUSED"), kAnswerWaitMs).status, 0);
  }
}

// Every text the server takes can be read back whole: one that would pass the bound of a
// reply is refused with the registration, which leaves nothing behind. The request of some
// 2 MB may take a busy machine more than the host's usual second to send.
class LongRegistrationTest : public RegistrationTest {
 protected:
  std::vector<std::string> hostSettings() const override { return {"ZEVA_DCH_TIMEOUT=30"}; }
};

TEST_F(LongRegistrationTest, AnApplicationWhoseHelpWouldPassTheBoundOfAReplyIsRefused) {
  const std::string enumerations(2100, 'E');
  std::string attributes;
  for (int n = 0; n < 63; ++n) attributes += "A" + std::to_string(10 + n) + ",D,8," + enumerations + ",help;";
  std::vector<Group> groups;
  for (int n = 0; n < 16; ++n) groups.push_back({"G" + std::to_string(n), "h", 'P', 300, attributes});
  rawdch::TcpPeer provider(port());
  ASSERT_TRUE(provider.connected());
  rawdch::StatusReply reply = provider.exchange(rawdch::RegisterRequest("HUGE", "h", groups), kAnswerWaitMs);
  ASSERT_TRUE(reply.valid);
  EXPECT_EQ(reply.status, -1);
  EXPECT_EQ(onlineStatus("HUGE", "G0"), 4);
  EXPECT_NE(host().traceText().find("Error: application <HUGE> failed to register: its help text of "),
            std::string::npos)
      << host().traceText();
  EXPECT_NE(host().traceText().find(" bytes would not fit in a reply of 2097152 bytes"), std::string::npos);
  groups.resize(4);
  EXPECT_EQ(provider.exchange(rawdch::RegisterRequest("HUGE", "h", groups), kAnswerWaitMs).status, 0);
}

}  // namespace
