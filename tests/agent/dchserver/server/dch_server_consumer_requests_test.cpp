// The consumer requests (0x2040, 0x2045, 0x2050, 0x2060, 0x2070) through the DCH
// server in its host program: consumers are raw UDP peers here where the test must
// see exactly what arrives, and the library's verbs where the text is what counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dch/dch_api.h"
#include "dch_road_fixture.h"

namespace {

using rawdch::Group;
using rawdch::UdpPeer;

const Group kGroupOne{"G1", "group one", 'P', 300, kNameAndCount};
constexpr uint32_t kDatagramSize = 8192;

// A status notice as a raw consumer receives it: "appl,group,source,code".
std::string NoticeText(const std::string& message) {
  std::vector<rawdch::Field> fields;
  if (!rawdch::SplitFields(message, &fields) || fields.size() != 4) return "<not a notice>";
  return rawdch::FromNetworkCode(fields[0].value) + "," + rawdch::FromNetworkCode(fields[1].value) + "," +
         rawdch::FromNetworkCode(fields[2].value) + "," + std::to_string(rawdch::Big16(fields[3].value, 0));
}

// The text of a response message; "<not a response>" when it is none.
std::string ResponseText(const std::string& message) {
  std::vector<rawdch::Field> fields;
  if (!rawdch::SplitFields(message, &fields) || fields.size() != 1 || fields[0].type != rawdch::kResponse)
    return "<not a response>";
  return fields[0].value;
}

class ConsumerRequestsTest : public DCHroadTest {
 protected:
  UdpPeer provider_{port()};
};

// What the server sends is in the consumer's socket before the server takes the next
// request: after a sync, a receive that does not wait sees all of it.
TEST_F(ConsumerRequestsTest, ARequestForAnApplicationNotYetRegisteredIsAnsweredOnceAtItsOnline) {
  UdpPeer attributes1(port()), attributes2(port()), applications(port());
  ASSERT_TRUE(attributes1.send(rawdch::GetRequest(rawdch::kGetAttrInfo, "LATE")));
  ASSERT_TRUE(attributes2.send(rawdch::GetRequest(rawdch::kGetAttrInfo, "LATE")));
  ASSERT_TRUE(applications.send(rawdch::GetRequest(rawdch::kGetAppl, "LATE")));
  syncWithServer();
  EXPECT_EQ(attributes1.receive(0), "");

  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "LATE", {kGroupOne}));
  syncWithServer();
  EXPECT_EQ(attributes1.receive(0), "") << "registered, but no source online yet";
  online(provider_, "LATE", "G1", "HOST1");
  EXPECT_EQ(ResponseText(attributes1.receive(0)), "G1,NAME,D,8:CNT,C,4:;");
  EXPECT_EQ(ResponseText(attributes2.receive(0)), "G1,NAME,D,8:CNT,C,4:;");
  EXPECT_EQ(ResponseText(applications.receive(0)), "LATE,G1,P,300:;");

  online(provider_, "LATE", "G1", "HOST2");
  for (UdpPeer* consumer : {&attributes1, &attributes2, &applications})
    EXPECT_EQ(consumer->receive(0), "") << "the waiters went with their answer";
}

// The fault: every request for an application not yet registered stayed parked, so a
// peer asking for one name after the other grew the server without end.
TEST_F(ConsumerRequestsTest, RegressionARequesterWaitsForItsLatestRequestOnly) {
  UdpPeer consumer(port());
  for (const char* applName : {"LATE1", "LATE2"})
    ASSERT_TRUE(consumer.send(rawdch::GetRequest(rawdch::kGetAttrInfo, applName)));
  for (const char* applName : {"LATE1", "LATE2"}) {
    Group group{std::string("G_") + applName, "group", 'P', 300, kNameAndCount};
    ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, applName, {group}));
    online(provider_, applName, group.name, "HOST1");
  }
  EXPECT_EQ(ResponseText(consumer.receive(kAnswerWaitMs)), "G_LATE2,NAME,D,8:CNT,C,4:;");
  syncWithServer();
  EXPECT_EQ(consumer.receive(0), "") << "one answer: to the latest request";
}

// A request for every application is answered also when none is registered: no online
// could answer it later.
TEST_F(ConsumerRequestsTest, ARegisteredApplicationIsAnsweredAtOnceAndANameOutOfItsLimitsNotAtAll) {
  UdpPeer consumer(port());
  ASSERT_TRUE(consumer.send(rawdch::Message::Request(rawdch::kGetAppl).bytes()));
  EXPECT_EQ(consumer.receive(kAnswerWaitMs), rawdch::Hex("00 00 00 0A  00 00 00 06  00 12")) << "none registered";
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne}));
  ASSERT_TRUE(consumer.send(rawdch::GetRequest(rawdch::kGetApplHelp, "APPL")));
  EXPECT_EQ(ResponseText(consumer.receive(kAnswerWaitMs)), "appl help,G1,group one,NAME,the name, ,CNT,a count, :;");
  ASSERT_TRUE(consumer.send(rawdch::Message::Request(rawdch::kGetAppl).bytes()));
  EXPECT_EQ(ResponseText(consumer.receive(kAnswerWaitMs)), "APPL,G1,P,300:;") << "every application";

  for (const std::string& applName : {std::string("AP"), std::string(21, 'A')})
    ASSERT_TRUE(consumer.send(rawdch::GetRequest(rawdch::kGetAppl, applName)));
  ASSERT_TRUE(consumer.send(rawdch::Message::Request(rawdch::kGetAttrInfo).bytes()));  // no name at all
  syncWithServer();
  EXPECT_EQ(consumer.receive(0), "");
  std::string trace = host().traceText();
  EXPECT_NE(trace.find("Error: applName length 2 > 20"), std::string::npos);
  EXPECT_NE(trace.find("Error: applName length 21 > 20"), std::string::npos);
  EXPECT_NE(trace.find("Error: dataType of DCH_applName missing: 0"), std::string::npos);
}

// The fault: the answer was built in a 4096-byte buffer, so a longer text could not go.
class LongAnswerTest : public ConsumerRequestsTest {
 protected:
  std::vector<std::string> hostSettings() const override { return {"ZEVA_MAX_ATTRGROUPS_PER_APPL=200"}; }
};

TEST_F(LongAnswerTest, RegressionAnAnswerOfMoreThan4096BytesIsSentWhole) {
  std::vector<Group> groups;
  std::string applInfo = "MANY,";
  std::string attrInfo;
  for (int i = 0; i < 120; ++i) {
    std::string name = "GROUP_OF_A_LONG_NAME_NUMBER_" + std::to_string(1000 + i);  // 32 characters
    groups.push_back({name, "h", 'P', 300, kNameAndCount});
    applInfo += name + ",P,300:";
    attrInfo += name + ",NAME,D,8:CNT,C,4:;";
  }
  applInfo += ";";
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "MANY", groups));
  ASSERT_GT(applInfo.size(), 4096u);
  EXPECT_EQ(Text(dc_getApplications, "MANY"), applInfo);
  EXPECT_EQ(Text(dc_getApplications, nullptr), applInfo);
  EXPECT_EQ(Text(dc_getApplAttributes, "MANY"), attrInfo);
}

// The fault: a reader that asked for a long text again while the last one was still on
// its way got no answer, and the library's verb, which waits again after each time-out
// without asking again, waited for ever. The reader is answered with no text behind the
// long one (the verb then fails: "Error: dc_getApplHelp failed."); one line says why.
TEST_F(ConsumerRequestsTest, RegressionAReaderThatAsksForALongTextWhileOneIsOnItsWayIsAnsweredWithNone) {
  // A help of three datagrams: the last leaves two pacing rounds after the first, long
  // after the server has taken the second request.
  std::string attributes;
  for (int attribute = 0; attribute < 40; ++attribute)
    attributes += "A" + std::to_string(attribute) + ",D,8, ," + std::string(230, 'h') + ";";
  rawdch::TcpPeer provider(port());
  ASSERT_TRUE(provider.connected());
  const std::vector<Group> groups = {{"G1", "group one", 'P', 300, attributes},
                                     {"G2", "group two", 'P', 300, attributes}};
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider, "LONG", groups));
  UdpPeer reader(port());
  for (int ask = 0; ask < 2; ++ask) ASSERT_TRUE(reader.send(rawdch::GetRequest(rawdch::kGetApplHelp, "LONG")));
  std::string help = reader.receive(kAnswerWaitMs);
  ASSERT_GT(rawdch::Big32(help, 0), 2 * kDatagramSize);
  while (help.size() < rawdch::Big32(help, 0)) {
    const std::string more = reader.receive(kAnswerWaitMs);
    ASSERT_NE(more, "") << help.size() << " bytes of the help came";
    help += more;
  }
  EXPECT_NE(ResponseText(help).find(std::string(230, 'h')), std::string::npos);
  EXPECT_EQ(reader.receive(kAnswerWaitMs), rawdch::Hex("00 00 00 0A  00 00 00 06  00 12")) << "the second ask";
  syncWithServer();
  EXPECT_EQ(reader.receive(0), "");
  const std::string trace = host().traceText();
  const size_t refusal = trace.find("is on its way there already");
  EXPECT_NE(refusal, std::string::npos);
  EXPECT_EQ(trace.find("is on its way there already", refusal + 1), std::string::npos);
}

TEST_F(ConsumerRequestsTest, AWaitOnDataInLowerCaseParksUnderTheUpperCaseNames) {
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne}));
  RowWaiter lowerCase("appl", "g1");
  syncWithServer();
  uint32_t handle = online(provider_, "APPL", "G1", "HOST1");
  ASSERT_EQ(sendNameAndCount(provider_, handle, "alpha", 3), 0);
  Row row;
  ASSERT_TRUE(ReadRow(lowerCase.next(kAnswerWaitMs), &row));
  EXPECT_EQ(row.values.at(0), "alpha");
}

// Rows are sent to a parked consumer as their provider's requests are answered, not as
// the consumer takes them: one held up meanwhile finds the whole burst waiting. The
// provider sends its rows a window at a time and then takes the window's replies: the
// burst comes quickly, and no socket on the way holds more than a window.
TEST_F(ConsumerRequestsTest, AConsumerHeldUpWhileABurstOfRowsComesLosesNone) {
  constexpr int kBurst = 600;  // more than twice the rows the system's default buffer holds (256)
  constexpr int kWindow = 50;
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne}));
  RowWaiter rows("APPL", "G1");
  syncWithServer();
  uint32_t handle = online(provider_, "APPL", "G1", "HOST1");
  for (int first = 0; first < kBurst; first += kWindow) {
    for (int count = first; count < first + kWindow; ++count)
      ASSERT_TRUE(provider_.send(NameAndCountRequest(handle, "burst", count)));
    for (int count = first; count < first + kWindow; ++count) {
      rawdch::StatusReply reply = rawdch::ReadStatusReply(provider_.receive(kAnswerWaitMs));
      ASSERT_TRUE(reply.valid && reply.status == 0) << "the reply to row " << count;
    }
  }
  std::vector<std::string> taken = rows.next(kBurst, kAnswerWaitMs);
  ASSERT_EQ(taken.size(), static_cast<size_t>(kBurst));
  for (int count = 0; count < kBurst; ++count) {
    Row row;
    ASSERT_TRUE(ReadRow(taken[count], &row)) << "row " << count;
    ASSERT_EQ(CounterValue(row.values.at(1)), count);
  }
}

// Rows go to the first waiter of the application and group; a status other than 0 and 1
// changes nothing. A removal takes the requester's own waiter (a stopping table thread's
// removal took its successor's waiter, and the table's rows went to the ended thread's
// socket), and is not answered.
//
// The fault: a removal was answered with a status reply, which the wire never did: a
// consumer that speaks it as documented found a message it never asked for where it
// waits for rows. A consumer that stops learns that no row follows from the answer to a
// request it sends right after the removal: the server takes one request after the other.
// That request is the unregister of the empty name, answered at once with a status reply
// and no error line, whatever is registered.
TEST_F(ConsumerRequestsTest, RegressionARemoveRequestTakesTheRequestersOwnWaiterAndIsNotAnswered) {
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne}));
  uint32_t handle = online(provider_, "APPL", "G1", "HOST1");
  UdpPeer first(port()), second(port()), stranger(port());
  ASSERT_TRUE(first.send(rawdch::WaitOnDataRequest("APPL", "G1", 1)));
  ASSERT_TRUE(second.send(rawdch::WaitOnDataRequest("APPL", "G1", 1)));
  ASSERT_TRUE(first.send(rawdch::WaitOnDataRequest("APPL", "G1", 2)));
  ASSERT_EQ(sendNameAndCount(provider_, handle, "one", 1), 0);
  Row row;
  EXPECT_TRUE(ReadRow(first.receive(0), &row));
  EXPECT_EQ(second.receive(0), "");

  ASSERT_TRUE(second.send(rawdch::WaitOnDataRequest("APPL", "G1", 0)));
  ASSERT_TRUE(stranger.send(rawdch::WaitOnDataRequest("APPL", "G1", 0)));
  syncWithServer();
  EXPECT_EQ(second.receive(0), "") << "a removal has no answer";
  EXPECT_EQ(stranger.receive(0), "") << "nor one that finds nothing to remove";
  ASSERT_EQ(sendNameAndCount(provider_, handle, "two", 2), 0);
  ASSERT_TRUE(ReadRow(first.receive(0), &row)) << "the first waiter stays";
  EXPECT_EQ(row.values.at(0), "two");
  EXPECT_EQ(second.receive(0), "");

  // The answer to the next request comes after every row sent to the waiter before the
  // removal, and no row after it.
  ASSERT_EQ(sendNameAndCount(provider_, handle, "three", 3), 0);
  ASSERT_TRUE(first.send(rawdch::WaitOnDataRequest("APPL", "G1", 0)));
  ASSERT_TRUE(first.send(rawdch::UnregisterRequest("")));
  ASSERT_EQ(sendNameAndCount(provider_, handle, "four", 4), 0);
  ASSERT_TRUE(ReadRow(first.receive(kAnswerWaitMs), &row));
  EXPECT_EQ(row.values.at(0), "three");
  rawdch::StatusReply answer = rawdch::ReadStatusReply(first.receive(kAnswerWaitMs));
  EXPECT_TRUE(answer.valid && answer.status == -1 && !answer.hasHandle);
  syncWithServer();
  EXPECT_EQ(first.receive(0), "") << "nothing after the answer";
  EXPECT_EQ(host().traceText().find("Error: applName length 0"), std::string::npos);
}

// The fault: a row that found no parked waiter was dropped, though its provider was told
// status 0: a source taken offline and at once online again lost the row it sent next,
// while its table's data thread made way for the next. The row is held for the group's
// next waiter, oldest first; the rows of an online that ended, and of an application that
// is unregistered, go.
TEST_F(ConsumerRequestsTest, RegressionRowsWithoutAWaiterAreHeldForTheNextOneOfTheirGroup) {
  const Group groupTwo{"G2", "group two", 'P', 300, kNameAndCount};
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne, groupTwo}));
  uint32_t ended = online(provider_, "APPL", "G1", "HOST1");
  ASSERT_EQ(sendNameAndCount(provider_, ended, "ended", 0), 0);
  ASSERT_EQ(provider_.exchange(rawdch::OfflineRequest(ended), kAnswerWaitMs).status, 0);
  uint32_t handle = online(provider_, "APPL", "G1", "HOST1");
  uint32_t other = online(provider_, "APPL", "G2", "HOST1");
  for (uint32_t count = 1; count <= 3; ++count) ASSERT_EQ(sendNameAndCount(provider_, handle, "held", count), 0);
  ASSERT_EQ(sendNameAndCount(provider_, other, "other", 9), 0);

  UdpPeer waiter(port());
  ASSERT_TRUE(waiter.send(rawdch::WaitOnDataRequest("APPL", "G1", 1)));
  syncWithServer();
  for (uint32_t count = 1; count <= 3; ++count) {
    Row row;
    ASSERT_TRUE(ReadRow(waiter.receive(0), &row)) << "row " << count;
    EXPECT_EQ(row.values.at(0), "held");
    EXPECT_EQ(CounterValue(row.values.at(1)), static_cast<int>(count));
  }
  EXPECT_EQ(waiter.receive(0), "") << "not the ended online's row, nor the other group's";
  ASSERT_TRUE(waiter.send(rawdch::WaitOnDataRequest("APPL", "G1", 0)));
  ASSERT_TRUE(waiter.send(rawdch::WaitOnDataRequest("APPL", "G1", 1)));
  syncWithServer();
  EXPECT_EQ(waiter.receive(0), "") << "handed over once";

  // Another online of the source without an offline gives it a new handle; the row held
  // under the earlier one stays until the application goes.
  uint32_t again = online(provider_, "APPL", "G2", "HOST1");
  ASSERT_NE(again, other);
  for (uint32_t source : {handle, again})
    ASSERT_EQ(provider_.exchange(rawdch::OfflineRequest(source), kAnswerWaitMs).status, 0);
  ASSERT_EQ(provider_.exchange(rawdch::UnregisterRequest("APPL"), kAnswerWaitMs).status, 0);
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne, groupTwo}));
  UdpPeer late(port());
  ASSERT_TRUE(late.send(rawdch::WaitOnDataRequest("APPL", "G2", 1)));
  syncWithServer();
  EXPECT_EQ(late.receive(0), "") << "gone with the application";
}

TEST_F(ConsumerRequestsTest, AStatusWaiterHearsEveryKnownSourceWhenItParksAndEveryChangeAfter) {
  ASSERT_NO_FATAL_FAILURE(registerApplication(provider_, "APPL", {kGroupOne}));
  online(provider_, "APPL", "G1", "HOST1");
  online(provider_, "APPL", "G1", "HOST2");
  uint32_t gone = online(provider_, "APPL", "G1", "HOST3");
  ASSERT_EQ(provider_.exchange(rawdch::OfflineRequest(gone), kAnswerWaitMs).status, 0);

  UdpPeer waiter(port());
  ASSERT_TRUE(waiter.send(rawdch::WaitForStatusRequest(2)));
  syncWithServer();
  EXPECT_EQ(waiter.receive(0), "") << "status 2 parks nothing";
  ASSERT_TRUE(waiter.send(rawdch::WaitForStatusRequest(1)));
  syncWithServer();
  std::vector<std::string> replay;
  for (std::string notice = waiter.receive(0); !notice.empty(); notice = waiter.receive(0))
    replay.push_back(NoticeText(notice));
  EXPECT_EQ(replay, (std::vector<std::string>{"APPL,G1,HOST1,4117", "APPL,G1,HOST2,4117", "APPL,G1,HOST3,4133"}));

  online(provider_, "APPL", "G1", "HOST4");
  EXPECT_EQ(NoticeText(waiter.receive(0)), "APPL,G1,HOST4,4117");
  ASSERT_TRUE(waiter.send(rawdch::WaitForStatusRequest(0)));
  online(provider_, "APPL", "G1", "HOST5");
  EXPECT_EQ(waiter.receive(0), "") << "removed";
}

}  // namespace
