// The reply transport's senders of long replies, through ipcWrite on loopback: the
// pacing that no reader waits for another's, what one reader may have waiting (one
// long reply and a bounded queue behind it, each reply counted at what it costs, one
// trace line for the refusals of a long reply's time; a long reply is done once its
// last datagram is handed over), and the agent's own readers' bursts, which other
// readers cannot crowd out.
#include "long_replies.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dch/dch_protocol.h"
#include "dch/ipc_sock.h"
#include "eventually.h"
#include "gated_clock.h"
#include "sock_test_support.h"
#include "trace_capture.h"

namespace {

constexpr size_t kDatagram = DCH_DATAGRAM_SIZE;
// A wait that must see nothing come.
constexpr int kSilenceMs = 200;
constexpr char kRefusalLine[] = "is on its way there already";

class LongRepliesTest : public ::testing::Test {
 protected:
  // The reply transport's write of the message to the reader's socket.
  int write(int reader, const std::string& message) {
    sockaddr_in to = LoopbackAddress(LocalPort(reader));
    return writeTo(to, message);
  }
  int writeTo(const sockaddr_in& to, const std::string& message) {
    replies_.setClientAddr(&to, sizeof to);
    return replies_.ipcWrite(message.data(), static_cast<int>(message.size()), 0);
  }

  // Before the first transport reads the DCH settings.
  unsigned short port_ = UseLoopbackDCH();
  TraceCapture capture_{"*=0x90"};
  ipcSock replies_{DCHIPC_CLIENT, 1, 0};
  GatedClock clock_;  // after the transport: its end lets the pacing go first
};

// The first datagram of a long reply leaves at once, also while another reader's
// pause holds; a reader whose first datagram left during a second waits for the end of
// the next one.
TEST_F(LongRepliesTest, AnotherReadersLongReplyStartsAtOnceWhileTheFirstOnePauses) {
  int first = OpenLoopbackUdp(), second = OpenLoopbackUdp();
  const std::string one = DchMessage(2 * kDatagram + 50), two = DchMessage(kDatagram + 10);
  EXPECT_EQ(write(first, one), static_cast<int>(one.size()));
  EXPECT_EQ(ReceiveWithin(first, kStateWaitMs), one.substr(0, kDatagram));
  ASSERT_TRUE(clock_.waitForSleeper(kStateWaitMs));

  EXPECT_EQ(write(second, two), static_cast<int>(two.size()));
  EXPECT_EQ(ReceiveWithin(second, kStateWaitMs), two.substr(0, kDatagram)) << "while the first reader's pause holds";
  clock_.release();
  EXPECT_EQ(ReceiveWithin(first, kStateWaitMs), one.substr(kDatagram, kDatagram));
  EXPECT_EQ(ReceiveWithin(second, kSilenceMs), "") << "its pause began within that second";
  ASSERT_TRUE(clock_.waitForSleeper(kStateWaitMs));
  clock_.release();
  EXPECT_EQ(ReceiveWithin(first, kStateWaitMs), one.substr(2 * kDatagram));
  EXPECT_EQ(ReceiveWithin(second, kStateWaitMs), two.substr(kDatagram));
  close(first);
  close(second);
}

// While a long reply is on its way to a reader, a further long one is refused (also when
// the caller only asks) and short ones wait behind it, up to a bound; all the refusals of
// that time make one trace line, and their number one more.
// Once the long reply is out, what waited follows in order and the reader may have
// another.
TEST_F(LongRepliesTest, AReaderHasOneLongReplyOnItsWayAndABoundedQueueBehindIt) {
  int reader = OpenLoopbackUdp();
  const std::string longReply = DchMessage(kDatagram + 100);
  ASSERT_EQ(write(reader, longReply), static_cast<int>(longReply.size()));
  ASSERT_TRUE(clock_.waitForSleeper(kStateWaitMs));
  EXPECT_EQ(write(reader, DchMessage(kDatagram + 200)), -1);
  // A caller may ask before it builds a reply: the refusal counts as a write's.
  EXPECT_TRUE(replies_.refusesDatagrams(3 * kDatagram));
  EXPECT_FALSE(replies_.refusesDatagrams(14));
  std::vector<std::string> shortOnes;
  for (size_t length : {14, 300, 4000}) {
    shortOnes.push_back(DchMessage(length));
    EXPECT_EQ(write(reader, shortOnes.back()), static_cast<int>(length));
  }
  EXPECT_EQ(capture_.count(kRefusalLine), 1);

  clock_.release();
  EXPECT_EQ(ReceiveWithin(reader, kStateWaitMs), longReply.substr(0, kDatagram));
  EXPECT_EQ(ReceiveWithin(reader, kStateWaitMs), longReply.substr(kDatagram));
  for (const std::string& each : shortOnes) EXPECT_EQ(ReceiveWithin(reader, kStateWaitMs), each);
  const std::string refusals =
      "2 replies to 127.0.0.1:" + std::to_string(LocalPort(reader)) + " were not sent while a long reply went there";
  EXPECT_TRUE(Eventually([&] { return capture_.contains(refusals); }, kStateWaitMs));

  // The reader is served again: a new long reply, and as many status replies behind it
  // as their cost allows, far fewer than their bytes would.
  ASSERT_EQ(write(reader, longReply), static_cast<int>(longReply.size()));
  const std::string status = DchMessage(14);
  size_t taken = 0;
  while (write(reader, status) == static_cast<int>(status.size()))
    ASSERT_LT(++taken, LongReplies::kMostBehindALongReply);
  EXPECT_GT(taken, size_t{0});
  EXPECT_LT(taken * status.size() * 2, LongReplies::kMostBehindALongReply);
  for (int more = 0; more < 10; ++more) EXPECT_EQ(write(reader, status), -1);
  EXPECT_EQ(capture_.count(kRefusalLine), 2) << "one for each long reply's time";
  close(reader);
}

// How the send of a long reply's last datagram ends while a second long reply is offered.
enum class LastSend { kSent, kLater, kFailed };

const char* Named(LastSend lastSend) {
  return lastSend == LastSend::kSent ? "Sent" : lastSend == LastSend::kLater ? "TriedAgain" : "Failed";
}
void PrintTo(LastSend lastSend, std::ostream* out) { *out << Named(lastSend); }

// The test's own sender, which offers the second long reply while the first one's last
// datagram is on its way: outside the transport's lock, as the request thread would.
class LongReplyEndingTest : public ::testing::TestWithParam<LastSend> {
 protected:
  ~LongReplyEndingTest() override {
    clock_.open();
    replies_.reset();
    close(reader_);
    close(sender_);
  }

  ssize_t send(const char* datagram, int length, const sockaddr_in& to) {
    if (std::string(datagram, static_cast<size_t>(length)) == first_.substr(kDatagram) && lastSends_++ == 0) {
      secondHandover_ = replies_->offer(second_.data(), static_cast<int>(second_.size()), to);
      if (GetParam() != LastSend::kSent) {
        errno = GetParam() == LastSend::kLater ? EAGAIN : EPERM;
        return -1;
      }
    }
    return sendto(sender_, datagram, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  TraceCapture capture_{"*=0x90"};
  int reader_ = OpenLoopbackUdp();
  int sender_ = OpenLoopbackUdp();
  const std::string first_ = DchMessage(kDatagram + 100);
  const std::string second_ = DchMessage(kDatagram + 200);
  std::atomic<int> lastSends_{0};
  std::atomic<LongReplies::Handover> secondHandover_{LongReplies::Handover::kNotTaken};
  std::unique_ptr<LongReplies> replies_ = std::make_unique<LongReplies>(
      [this](const char* datagram, int length, const sockaddr_in& to) { return send(datagram, length, to); });
  GatedClock clock_;  // after the transport: its end lets the pacing go first
};

// The fault: a long reply counted as on its way until its sender had the lock back after
// the last datagram, so that a reader that had it whole and asked again at once was
// refused, and its verb waited for ever. The reply counts as done once its last datagram
// is handed over; should that send have to wait or fail, the second waits behind it and
// the counts stay right: the reader may have one more long reply, and no two.
TEST_P(LongReplyEndingTest, RegressionALongReplyOfferedWhileTheLastOneEndsIsTakenBehindIt) {
  const sockaddr_in to = LoopbackAddress(LocalPort(reader_));
  ASSERT_EQ(replies_->offer(first_.data(), static_cast<int>(first_.size()), to), LongReplies::Handover::kTaken);
  // What each pacing round sends, the first one's at once; in the second, the first
  // reply's last datagram is tried, and the second reply offered.
  std::vector<std::vector<std::string>> rounds = {{first_.substr(0, kDatagram)}};
  if (GetParam() == LastSend::kLater) rounds.push_back({});
  rounds.push_back({first_.substr(kDatagram), second_.substr(0, kDatagram)});
  if (GetParam() == LastSend::kFailed) rounds.back().erase(rounds.back().begin());
  rounds.push_back({second_.substr(kDatagram)});
  for (size_t round = 0; round < rounds.size(); ++round) {
    if (round > 0) {
      ASSERT_TRUE(clock_.waitForSleeper(kStateWaitMs)) << "round " << round;
      clock_.release();
    }
    if (round == 1) {
      ASSERT_TRUE(Eventually([&] { return secondHandover_ != LongReplies::Handover::kNotTaken; }, kStateWaitMs));
      ASSERT_EQ(secondHandover_.load(), LongReplies::Handover::kTaken) << "the second long reply was not taken";
    }
    for (const std::string& datagram : rounds[round])
      EXPECT_EQ(ReceiveWithin(reader_, kStateWaitMs), datagram) << "round " << round;
  }
  EXPECT_EQ(capture_.count(kRefusalLine), 0);

  EXPECT_EQ(replies_->offer(first_.data(), static_cast<int>(first_.size()), to), LongReplies::Handover::kTaken);
  EXPECT_EQ(replies_->offer(second_.data(), static_cast<int>(second_.size()), to), LongReplies::Handover::kRefused);
  EXPECT_EQ(capture_.count(kRefusalLine), 1);
}

INSTANTIATE_TEST_SUITE_P(LastSends, LongReplyEndingTest,
                         ::testing::Values(LastSend::kSent, LastSend::kLater, LastSend::kFailed),
                         [](const ::testing::TestParamInfo<LastSend>& info) { return Named(info.param); });

// The other readers' replies wait within their own bound: with it full of the longest
// replies, a burst to one of this process's pooled sockets is taken and goes whole.
TEST_F(LongRepliesTest, TheOwnReadersAreNeverRefusedForWhatOtherReadersHold) {
  const std::string longest = DchMessage(DCH_MAX_REPLY_SIZE);
  std::vector<int> others;
  int taken = 0;
  for (;;) {
    others.push_back(OpenLoopbackUdp());
    if (write(others.back(), longest) < 0) break;
    ASSERT_LT(++taken, 64);
  }
  EXPECT_EQ(taken, static_cast<int>(LongReplies::kMostOthersCost / DCH_MAX_REPLY_SIZE) - 1);
  EXPECT_TRUE(capture_.contains("wait for other readers already"));

  ipcSock own(DCHIPC_DCHCLIENT, 0, 1);
  ASSERT_EQ(own.ipcGetError(), 0);
  sockaddr_in pooled{};
  socklen_t length = sizeof pooled;
  ASSERT_EQ(getsockname(own.sockUDP(), reinterpret_cast<sockaddr*>(&pooled), &length), 0);
  const std::string burst = DchMessage(3 * kDatagram + 100);
  EXPECT_EQ(writeTo(pooled, burst), static_cast<int>(burst.size()));
  std::string received;
  for (std::string datagram; received.size() < burst.size(); received += datagram) {
    datagram = ReceiveWithin(own.sockUDP(), kStateWaitMs);
    ASSERT_FALSE(datagram.empty()) << received.size() << " bytes received";
  }
  EXPECT_EQ(received, burst);
  EXPECT_EQ(own.releaseIPC(), 0);
  for (int each : others) close(each);
}

}  // namespace
