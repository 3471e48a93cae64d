// The requests of a MIB table walk against a scripted agent of the test's own: the
// row step's GetNext and a column's Get, each reply as the agent sends it (well
// formed or not), as tables of cases. Where a reply must come, the first reply wait
// (five seconds) lasts the state wait, since a busy machine may hold the agent's thread
// back for seconds; for a silent agent one second of it lasts a tenth of one, so that
// silence costs little.
#include "mib_row_step.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attribute_entry.h"
#include "eventually.h"
#include "pdu_exchange.h"
#include "snmp_messages.h"
#include "snmp_pdu.h"
#include "snmp_responder.h"

namespace {

constexpr int32_t kAnswerWaitSecondMs = kStateWaitMs / 5;
constexpr int32_t kSilenceWaitSecondMs = 100;
constexpr char kColumn[] = "1.3.6.1.2.1.2.2.1.2";  // ifDescr

// The ID comes from the request itself, so with `shift` 0 the reply matches, -1 makes it look like
// the answer to an older request and 1 like that to a newer one. A non-zero status also sets the
// index to 1, which points at the only VarBind here.
SnmpBytes Reply(const SnmpBytes& request, const SnmpBytes& oidField, const SnmpBytes& value, int shift = 0,
                int status = 0) {
  SnmpReply reply;
  reply.id = ParsedRequest(request).id + shift;
  reply.status = status;
  reply.index = status != 0 ? 1 : 0;
  reply.varBinds = {VarBindBytes(oidField, value)};
  return ResponseBytes(reply);
}

// `stale` replies to an older request first, then the reply.
std::vector<ScriptedReply> AfterStale(const SnmpBytes& request, int stale, const SnmpBytes& reply) {
  std::vector<ScriptedReply> replies;
  // Each stale reply carries an OID and a text that no case expects, so one taken by mistake would
  // show in the instance or the value.
  for (int i = 0; i < stale; ++i)
    replies.push_back({Reply(request, OIDfieldBytes("1.3.6.1.2.1.1.1.0"), TextBytes("old"), -1)});
  // The true reply always goes out last: with `stale` 5 it is the sixth datagram, one more than
  // the code under test reads before it gives up.
  replies.push_back({reply});
  return replies;
}

// A hand-made attribute of an SNMP table: D 32 with the column's OID text.
class ColumnAttribute {
 public:
  // The vector zeroes its storage, so ActualValSize starts at 0 and value() is empty until
  // something is loaded.
  ColumnAttribute() : storage_(static_cast<size_t>(ZEVP_AttributeEntrySize(32))) {
    attribute_ = reinterpret_cast<AttributeEntry*>(storage_.data());
    std::strcpy(attribute_->AttrName, "ifDescr");
    attribute_->AttrType = 'D';
    attribute_->MaxValSize = 32;
    // This points into the object itself, as attribute_ points into storage_, so an instance must
    // stay where it was built and not be copied.
    attribute_->AttrOIDstring = oidText_;
  }
  AttributeEntry* get() { return attribute_; }
  std::string value() const { return std::string(attribute_->Value(), attribute_->ActualValSize); }

 private:
  std::vector<char> storage_;
  // The literal repeats kColumn because an array member cannot be initialised from another array.
  // Change both together: a longer text would not compile, but a shorter one would pass unnoticed.
  char oidText_[sizeof kColumn] = "1.3.6.1.2.1.2.2.1.2";
  AttributeEntry* attribute_;
};

class MibRowStepTest : public ::testing::Test {
 protected:
  MibRowStepTest() {
    zevp::SetPDUwaitSecondForTests(kAnswerWaitSecondMs);
    // The wait and its counters are shared by all exchanges, so each test starts them afresh: a
    // wait of 5, a ceiling of 25, judged from 50 requests, none sent or answered yet. Otherwise
    // the time-outs of one test could lengthen the wait of the next.
    zevp::PresetPDUexchangeStatistics({5, 25, 50, 0, 0});
  }
  ~MibRowStepTest() override { zevp::SetPDUwaitSecondForTests(0); }

  // One socket serves all cases of a test while each case has its own agent, so datagrams a case
  // left unread may still lie here when the next begins.
  ClientSocket client_;
  char buffer_[ZEVP_SNMP_BUFFER_SIZE] = {};
  int32_t id_ = 10;
};

// A step that finds a row returns 1 and replaces the instance; in every other case it returns 0
// and ".1" must stay. An instance equal to or before the one asked has to end the walk, or an
// agent could keep it going round for ever. The column check must also respect the dot: ".1.20.1"
// starts with the text ".1.2" but belongs to column 20.
TEST_F(MibRowStepTest, TheRowStepFollowsTheColumnAndEndsWhereTheWalkMustEnd) {
  // Fifty times six characters make 300, over the limit of 256, while each 99999 takes only three
  // bytes in the OID, so the reply itself stays small.
  const std::string longInstance = [] {
    std::string text;
    for (int i = 0; i < 50; ++i) text += ".99999";
    return text;
  }();
  const struct Case {
    const char* what;
    SnmpResponder::Script script;
    int found;
    std::string instance;
    bool silent = false;
  } cases[] = {
      {"the next row", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("eth1"))); }, 1, ".2"},
      {"a two-part instance", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(std::string(kColumn) + ".7.3"), TextBytes("x"))); }, 1, ".7.3"},
      {"four stale replies first", [](const SnmpBytes& r) { return AfterStale(r, 4, Reply(r, OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("eth1"))); }, 1, ".2"},
      {"five stale replies", [](const SnmpBytes& r) { return AfterStale(r, 5, Reply(r, OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("eth1"))); }, 0, ".1"},
      {"the next column", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes("1.3.6.1.2.1.2.2.1.3.1"), TextBytes("x"))); }, 0, ".1"},
      {"a column whose number begins alike", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes("1.3.6.1.2.1.2.2.1.20.1"), TextBytes("x"))); }, 0, ".1"},
      {"the instance asked, again", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(std::string(kColumn) + ".1"), TextBytes("x"))); }, 0, ".1"},
      {"an instance before it", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(std::string(kColumn) + ".0.5"), TextBytes("x"))); }, 0, ".1"},
      {"an instance over 256 characters", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(kColumn + longInstance), TextBytes("x"))); }, 0, ".1"},
      {"noSuchName at the end of the MIB", [](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(kColumn), TlvBytes(0x05, {}), 0, 2)); }, 0, ".1"},
      {"a truncated reply", [](const SnmpBytes& r) {
         SnmpBytes reply = Reply(r, OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("eth1"));
         // This leaves only the "e" of "eth1", while the lengths in the headers still claim the
         // whole text.
         reply.resize(reply.size() - 3);
         return AfterStale(r, 0, reply);
       }, 0, ".1"},
      {"a trap in place of the reply", [](const SnmpBytes& r) {
         SnmpReply trap;
         trap.id = ParsedRequest(r).id;
         // Only the PDU tag differs from a reply that would be taken as the next row, so the
         // refusal has to come from the tag.
         trap.pduTag = 0xA4;
         trap.varBinds = {VarBindBytes(OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("x"))};
         return AfterStale(r, 0, ResponseBytes(trap));
       }, 0, ".1"},
      {"silence", [](const SnmpBytes&) { return std::vector<ScriptedReply>{}; }, 0, ".1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zevp::SetPDUwaitSecondForTests(c.silent ? kSilenceWaitSecondMs : kAnswerWaitSecondMs);
    SnmpResponder agent(c.script);
    SnmpBytes oid = OIDfieldBytes(std::string(kColumn) + ".1");
    // A new ID keeps a leftover reply from counting here. The case with five stale replies runs
    // under ID 14 and may leave its true reply unread; the next case asks with 15, so that reply
    // is merely stale.
    ++id_;
    // The step sends a request that is already built, so the test builds it, unlike the column get
    // below, which gets the buffer only as work space.
    int32_t length = ZEVP_SNMPconstructPDUbuffer(buffer_, sizeof buffer_, ZEVP_SNMP_GETNEXT_REQUEST,
                                                 reinterpret_cast<const char*>(oid.data()),
                                                 static_cast<int32_t>(oid.size()), nullptr, 0, id_, "public");
    // The instance is both input and output, so the array has the full size although the text is
    // short.
    char instance[ZEVP_SNMP_INSTANCE_SIZE] = ".1";
    EXPECT_EQ(ZEVP_SNMPretrieveCurrentVarInstance(client_.fd(), buffer_, length, sizeof buffer_, instance, id_,
                                                  &agent.address(), kColumn),
              c.found);
    EXPECT_EQ(std::string(instance), c.instance);
    EXPECT_EQ(agent.requests(), 1) << "nothing is resent";
    // The buffer held the request, whose first byte is 0x30, so zeros here can only come from
    // clearing after the exchange.
    EXPECT_EQ(std::string(buffer_, 8), std::string(8, '\0')) << "the buffer is cleared";
  }
}

// Time-outs, unreadable replies and noSuchName (2) leave just this column empty, while other error
// statuses such as 5 and 9 end the row. The outcome and the count are separate: a value for
// another OID gives Loaded, yet the count stays 0 and nothing is stored.
TEST_F(MibRowStepTest, AColumnGetLoadsItsValueOrSaysHowTheRowGoesOn) {
  const SnmpBytes field = OIDfieldBytes(std::string(kColumn) + ".1");
  const struct Case {
    const char* what;
    SnmpResponder::Script script;
    ColumnOutcome outcome;
    int32_t loaded;
    std::string value;
    bool silent = false;
  } cases[] = {
      {"a value", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, field, TextBytes("eth0"))); }, ColumnOutcome::Loaded, 1, "eth0"},
      {"four stale replies first", [&](const SnmpBytes& r) { return AfterStale(r, 4, Reply(r, field, TextBytes("eth0"))); }, ColumnOutcome::Loaded, 1, "eth0"},
      {"five stale replies: timed out", [&](const SnmpBytes& r) { return AfterStale(r, 5, Reply(r, field, TextBytes("eth0"))); }, ColumnOutcome::Empty, 0, ""},
      {"noSuchName", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, field, TlvBytes(0x05, {}), 0, 2)); }, ColumnOutcome::Empty, 0, ""},
      {"genErr", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, field, TlvBytes(0x05, {}), 0, 5)); }, ColumnOutcome::EndRow, 0, ""},
      {"an error status above the named ones", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, field, TlvBytes(0x05, {}), 0, 9)); }, ColumnOutcome::EndRow, 0, ""},
      {"the value of another OID", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, OIDfieldBytes(std::string(kColumn) + ".2"), TextBytes("eth1"))); }, ColumnOutcome::Loaded, 0, ""},
      {"a newer request ID", [&](const SnmpBytes& r) { return AfterStale(r, 0, Reply(r, field, TextBytes("eth0"), 1)); }, ColumnOutcome::Empty, 0, ""},
      {"a truncated reply", [&](const SnmpBytes& r) {
         SnmpBytes reply = Reply(r, field, TextBytes("eth0"));
         reply.resize(reply.size() / 2);
         return AfterStale(r, 0, reply);
       }, ColumnOutcome::Empty, 0, ""},
      {"silence", [](const SnmpBytes&) { return std::vector<ScriptedReply>{}; }, ColumnOutcome::Empty, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zevp::SetPDUwaitSecondForTests(c.silent ? kSilenceWaitSecondMs : kAnswerWaitSecondMs);
    SnmpResponder agent(c.script);
    // A new attribute for each case keeps a value loaded earlier from satisfying a later check.
    ColumnAttribute attribute;
    int32_t loaded = 0;
    EXPECT_EQ(ZEVP_SNMPgetColumnValue(client_.fd(), buffer_, &agent.address(), "public", &id_, attribute.get(), ".1",
                                      "127.0.0.1", &loaded),
              c.outcome);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(attribute.value(), c.value);
    EXPECT_EQ(agent.requests(), 1) << "nothing is resent";
    // The request must ask for the attribute's OID text joined with the instance ".1", which is
    // what `field` encodes.
    EXPECT_EQ(RequestOIDfield(agent.lastRequest()), field);
  }
}

}  // namespace
