// The socket transport's server: the DCH port on loopback, read through the request ring.
// Readiness first; datagrams whole and only when they are as long as they declare; TCP
// messages joined from pieces; short, surplus, stalled and oversized TCP messages; 64 clients
// and a 65th, whose refusals are said once while the table stays full; destruction while
// flooded; a second server on the port; replies only onto the connection of their
// generation, never waited for: what a connection does not take at once is held, in order,
// each reply counted at its cost, and a connection that would hold too much or takes
// nothing for the time-out is ended.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connection_replies.h"
#include "dch/ipc_sock.h"
#include "eventually.h"
#include "sock_test_support.h"
#include "trace_capture.h"
#include "trc1.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

class SockServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = UseLoopbackDCH();
    setenv("ZEVA_DCH_TIMEOUT", std::to_string(dchTimeOutSeconds_).c_str(), 1);
    server_ = std::make_unique<ipcSock>(DCHIPC_SERVER, 0, 1);
    ASSERT_EQ(server_->ipcGetError(), 0);
    ready_ = TakeFromRing(*server_);
  }
  void TearDown() override {
    server_.reset();
    for (int sockFD : peers_) close(sockFD);
  }

  int connectPeer() {
    int sockFD = ConnectLoopbackTcp(port_);
    if (sockFD >= 0) peers_.push_back(sockFD);
    return sockFD;
  }
  int udpPeer() {
    int sockFD = OpenLoopbackUdp();
    if (sockFD >= 0) peers_.push_back(sockFD);
    return sockFD;
  }
  void sendDatagram(int sockFD, const std::string& bytes) {
    sockaddr_in server = LoopbackAddress(port_);
    ASSERT_EQ(sendto(sockFD, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server),
              static_cast<ssize_t>(bytes.size()));
  }
  RingEntry take() { return TakeFromRing(*server_); }
  // A peer connected and served one message: its entry (*peer the peer, unless null).
  RingEntry servedPeer(int* peer) {
    int sockFD = connectPeer();
    if (peer != nullptr) *peer = sockFD;
    EXPECT_TRUE(SendAll(sockFD, DchMessage(20)));
    return take();
  }
  // Replies of 256 kB onto the connection of the entry until the system's buffers for it
  // are full and the transport holds the rest (all added to *written); each is taken at
  // once. Nothing but the last write comes between the first hold and the return.
  void writeUntilHeld(ipcSock& replies, const RingEntry& entry, std::string* written) {
    // As much as the system commonly buffers: no copy of the whole on the way.
    written->reserve(written->size() + (16u << 20));
    for (size_t n = 0; !capture_.contains("at once: they are held"); ++n) {
      ASSERT_LT(n * kHeldReply.size(), kMostBufferedByTheSystem);
      ASSERT_EQ(writeOn(replies, entry, kHeldReply), static_cast<int>(kHeldReply.size())) << n;
      *written += kHeldReply;
    }
  }
  int writeOn(ipcSock& replies, const RingEntry& entry, const std::string& reply) {
    return replies.ipcWriteConnection(reply.data(), static_cast<int>(reply.size()), entry.sockFD, entry.generation);
  }

  // The DCH time-out that the transports made here read: the longest a held reply waits
  // for its connection to take something.
  int dchTimeOutSeconds_ = 1;

  // More than the system buffers for one connection of its own accord.
  static constexpr size_t kMostBufferedByTheSystem = 64u << 20;
  const std::string kHeldReply = DchMessage(256u << 10);
  // Every client slot taken by a peer that was served a message: the peers and the
  // sockets the server knows them by, in slot order.
  void fillClientSlots(std::vector<int>* clients, std::vector<unsigned int>* serverSockets) {
    for (int n = 0; n < IPCSOCK_MAX_CLIENTS; ++n) {
      int client = connectPeer();
      ASSERT_GE(client, 0) << n;
      std::string message = DchMessage(20 + static_cast<size_t>(n));
      ASSERT_TRUE(SendAll(client, message));
      RingEntry entry = take();
      ASSERT_EQ(entry.body, message) << n;
      clients->push_back(client);
      serverSockets->push_back(entry.sockFD);
    }
  }

  TraceCapture capture_{"*=0x90"};
  unsigned short port_ = 0;
  std::unique_ptr<ipcSock> server_;
  RingEntry ready_;
  std::vector<int> peers_;
};

TEST_F(SockServerTest, ReadinessIsTheFirstEntry) {
  EXPECT_EQ(ready_.kind, DCHmessageKind::serverReady);
  EXPECT_EQ(ready_.body, "IPC-SERVER_READY");
  EXPECT_EQ(ready_.sockFD, 0u);
  EXPECT_EQ(ready_.generation, 0u);
  EXPECT_EQ(ready_.clientName, std::string(255, ' '));
  EXPECT_TRUE(capture_.contains("Successfully opened Dorvane Agent DCH port " + std::to_string(port_)));
  EXPECT_EQ(server_->sockPortNo(), port_);
  EXPECT_EQ(server_->sockPortUDP(), port_);
  EXPECT_EQ(server_->sockPortTCP(), port_);
}

TEST_F(SockServerTest, DatagramArrivesAsOneMessageWithItsSender) {
  int peer = udpPeer();
  for (size_t size : {size_t{300}, size_t{60000}}) {
    SCOPED_TRACE(size);
    std::string message = DchMessage(size);
    sendDatagram(peer, message);
    RingEntry entry = take();
    EXPECT_EQ(entry.kind, DCHmessageKind::message);
    EXPECT_EQ(entry.body, message);
    EXPECT_EQ(entry.sockFD, 0u);
    EXPECT_EQ(entry.clientName, "127.0.0.1");
    EXPECT_EQ(ntohs(entry.address.sin_port), LocalPort(peer));
  }
}

// Among them a datagram of the 13 bytes "DP-DISCONNECT": only the transport marks a
// disconnection, never a peer's bytes.
TEST_F(SockServerTest, DatagramNotAsLongAsItDeclaresIsDropped) {
  int peer = udpPeer();
  const std::string misstated[] = {"DP-DISCONNECT", DchBytes(300, 200), DchBytes(100, 300), std::string("\0\2", 2)};
  for (const std::string& datagram : misstated) sendDatagram(peer, datagram);
  std::string proper = DchMessage(40);
  sendDatagram(peer, proper);
  RingEntry entry = take();
  EXPECT_EQ(entry.kind, DCHmessageKind::message);
  EXPECT_EQ(entry.body, proper);
  EXPECT_EQ(capture_.count("Error: UDP datagram of "), 4);
  EXPECT_TRUE(capture_.contains("Error: UDP datagram of 13 bytes from 127.0.0.1 declares 1146105156 bytes: dropped"));
}

TEST_F(SockServerTest, TcpMessageInPiecesArrivesWhole) {
  const struct {
    const char* name;
    std::vector<size_t> pieces;
  } cases[] = {
      {"three pieces", {4096, 4096, 808}},
      {"length word split", {2, 8998}},
      {"one write", {9000}},
  };
  int peer = connectPeer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = DchMessage(9000);
    size_t at = 0;
    for (size_t piece : c.pieces) {
      ASSERT_TRUE(SendAll(peer, message.substr(at, piece)));
      at += piece;
      std::this_thread::sleep_for(milliseconds(20));
    }
    RingEntry entry = take();
    EXPECT_EQ(entry.kind, DCHmessageKind::message);
    EXPECT_EQ(entry.body, message);
    EXPECT_GT(entry.sockFD, 0u);
    EXPECT_NE(entry.generation, 0u);
    EXPECT_EQ(entry.clientName, "127.0.0.1");
  }
}

TEST_F(SockServerTest, ShortMessageThenCloseGivesResendThenDisconnect) {
  int peer = connectPeer();
  ASSERT_TRUE(SendAll(peer, DchBytes(100, 60)));
  std::this_thread::sleep_for(milliseconds(20));
  shutdown(peer, SHUT_WR);
  RingEntry resend = take();
  RingEntry disconnect = take();
  EXPECT_EQ(resend.kind, DCHmessageKind::resend);
  EXPECT_EQ(resend.body, "RESEND_MESSAGE");
  EXPECT_EQ(resend.clientName, "127.0.0.1");
  EXPECT_EQ(disconnect.kind, DCHmessageKind::disconnect);
  EXPECT_EQ(disconnect.body, "DP-DISCONNECT");
  EXPECT_EQ(disconnect.clientName, std::string(255, ' '));
  EXPECT_EQ(disconnect.sockFD, resend.sockFD);
  EXPECT_EQ(disconnect.generation, resend.generation);
  EXPECT_TRUE(capture_.contains("Error: TCP received 60 bytes, expected 100 bytes"));
}

TEST_F(SockServerTest, TwoMessagesReadTogetherAreAskedForAgainOnAKeptConnection) {
  int peer = connectPeer();
  ASSERT_TRUE(SendAll(peer, DchMessage(50) + DchMessage(50)));
  RingEntry resend = take();
  EXPECT_EQ(resend.kind, DCHmessageKind::resend);
  EXPECT_TRUE(capture_.contains("Error: TCP received 100 bytes, expected 50 bytes"));
  std::string next = DchMessage(50);
  ASSERT_TRUE(SendAll(peer, next));
  RingEntry entry = take();
  EXPECT_EQ(entry.kind, DCHmessageKind::message);
  EXPECT_EQ(entry.body, next);
  EXPECT_EQ(entry.sockFD, resend.sockFD);
}

// A peer's declaration alone once ended the agent (too many pieces) or left the server
// reading for ever; now only that connection goes.
TEST_F(SockServerTest, DeclaredTotalOutsideTheLimitsClosesOnlyThatConnection) {
  const uint32_t declared[] = {0xFFFFFFFFu, 1023u * 4096u + 1u, 11u, 0u};
  int bystander = connectPeer();
  for (uint32_t total : declared) {
    SCOPED_TRACE(total);
    int peer = connectPeer();
    ASSERT_TRUE(SendAll(peer, DchBytes(total, 4096)));
    RingEntry disconnect = take();
    EXPECT_EQ(disconnect.kind, DCHmessageKind::disconnect);
    EXPECT_TRUE(PeerClosed(peer, kStateWaitMs));
  }
  EXPECT_EQ(capture_.count("declares a message of "), 4);
  std::string message = DchMessage(30);
  ASSERT_TRUE(SendAll(bystander, message));
  EXPECT_EQ(take().body, message);
}

// The rest of a message is due within the DCH time-out; here it is long enough that the
// other client's message comes well within it however busy the machine, and that the
// resend is told apart from a server that looks for stalled messages only at some later
// wake-up, or never. The settings are read once a process: the bounds follow the time-out
// in effect, which a run of every test in one process takes from its first.
class SockServerStallTest : public SockServerTest {
 protected:
  SockServerStallTest() { dchTimeOutSeconds_ = 10; }
};

TEST_F(SockServerStallTest, StalledMessageDoesNotHoldUpOtherClients) {
  const milliseconds due(server_->DCHtimeout() * 1000);
  int stalled = connectPeer();
  int other = connectPeer();
  auto start = steady_clock::now();
  ASSERT_TRUE(SendAll(stalled, DchBytes(100, 10)));
  std::this_thread::sleep_for(milliseconds(20));
  std::string message = DchMessage(40);
  ASSERT_TRUE(SendAll(other, message));
  RingEntry served = take();
  EXPECT_EQ(served.kind, DCHmessageKind::message) << "served before the stalled message was given up";
  EXPECT_EQ(served.body, message);
  EXPECT_LT(steady_clock::now() - start, due / 2);
  RingEntry resend = take();
  EXPECT_EQ(resend.kind, DCHmessageKind::resend);
  EXPECT_NE(resend.sockFD, served.sockFD);
  EXPECT_GE(steady_clock::now() - start, due) << "the rest was awaited the whole time-out";
  EXPECT_LT(steady_clock::now() - start, due * 2) << "and asked for again once it had passed";
  EXPECT_TRUE(capture_.contains("Error: TCP received 10 bytes, expected 100 bytes"));
  std::string again = DchMessage(100);
  ASSERT_TRUE(SendAll(stalled, again));
  EXPECT_EQ(take().body, again);
}

TEST_F(SockServerTest, SixtyFourClientsAreServedAndASixtyFifthIsTurnedAway) {
  std::vector<int> clients;
  std::vector<unsigned int> serverSockets;
  ASSERT_NO_FATAL_FAILURE(fillClientSlots(&clients, &serverSockets));
  int turnedAway = connectPeer();
  ASSERT_GE(turnedAway, 0);
  EXPECT_TRUE(PeerClosed(turnedAway, kStateWaitMs));
  EXPECT_TRUE(capture_.contains("Error: Maximum of 64 TCP clients has been reached."));

  // The full table goes on serving its clients.
  std::string later = DchMessage(33);
  ASSERT_TRUE(SendAll(clients[10], later));
  RingEntry entry = take();
  EXPECT_EQ(entry.body, later);
  EXPECT_EQ(entry.sockFD, serverSockets[10]);

  // A slot that frees up takes the next connection.
  close(clients[5]);
  EXPECT_EQ(take().kind, DCHmessageKind::disconnect);
  int next = connectPeer();
  std::string message = DchMessage(44);
  ASSERT_TRUE(SendAll(next, message));
  EXPECT_EQ(take().body, message);
}

// A peer that connects over and over to a full table would grow the trace at will: the
// refusal is said once, and once more only after a slot has freed and been taken again.
TEST_F(SockServerTest, RegressionConnectionsRefusedAtSixtyFourClientsAreTracedOnceUntilASlotFrees) {
  std::vector<int> clients;
  std::vector<unsigned int> serverSockets;
  ASSERT_NO_FATAL_FAILURE(fillClientSlots(&clients, &serverSockets));
  const std::string refusal = "Error: Maximum of 64 TCP clients has been reached.";
  auto refuseMany = [this] {
    for (int n = 0; n < 20; ++n) {
      int refused = connectPeer();
      ASSERT_GE(refused, 0) << n;
      ASSERT_TRUE(PeerClosed(refused, kStateWaitMs)) << n;
    }
  };
  ASSERT_NO_FATAL_FAILURE(refuseMany());
  EXPECT_EQ(capture_.count(refusal), 1);

  shutdown(clients[7], SHUT_RDWR);
  ASSERT_EQ(take().kind, DCHmessageKind::disconnect);
  int next = connectPeer();
  std::string message = DchMessage(45);
  ASSERT_TRUE(SendAll(next, message));
  ASSERT_EQ(take().body, message) << "the freed slot is taken";
  ASSERT_NO_FATAL_FAILURE(refuseMany());
  EXPECT_EQ(capture_.count(refusal), 2);
}

// Its owner no longer takes from the ring, whose fill then holds the receive loop.
TEST_F(SockServerTest, ServerFloodedWithNobodyTakingCanStillBeDestroyed) {
  int peer = udpPeer();
  for (int n = 0; n < 12; ++n) sendDatagram(peer, DchMessage(30));
  int connection = connectPeer();
  ASSERT_TRUE(SendAll(connection, DchBytes(100, 10)));
  ASSERT_TRUE(Eventually([this] { return capture_.contains("Waiting for circular buffers to be freed."); },
                         kStateWaitMs))
      << "the receive loop is held by the full ring";
  // A bound only against a hang: the receive loop, held by the full ring, still sees
  // the end, when a busy machine lets it.
  auto start = steady_clock::now();
  server_.reset();
  EXPECT_LT(steady_clock::now() - start, seconds(30));
  EXPECT_TRUE(PeerClosed(connection, kStateWaitMs));
}

TEST_F(SockServerTest, SecondServerOnThePortEndsTheProcess) {
  EXPECT_EXIT(
      {
        TRC1_Configure("*=0x80");
        ipcSock second(DCHIPC_SERVER, 0, 1);
        sleep(5);
      },
      ::testing::ExitedWithCode(1),
      "Error: Could not open TCP/UDP sockets bound to Dorvane Agent DCH port [0-9]+(.|\n)*"
      "Determine if another copy of Dorvane Agent is already active on this system\\.  Exiting\\.\\.\\.");
}

// The descriptor of a closed connection is often the next connection's: a reply for the old
// one must not reach the new one.
TEST_F(SockServerTest, ReplyGoesOnlyOntoTheConnectionOfItsGeneration) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  ASSERT_EQ(replies.ipcGetError(), 0);
  int first = connectPeer();
  ASSERT_TRUE(SendAll(first, DchMessage(20)));
  RingEntry old = take();
  close(first);
  ASSERT_EQ(take().kind, DCHmessageKind::disconnect);
  int second = connectPeer();
  ASSERT_TRUE(SendAll(second, DchMessage(20)));
  RingEntry current = take();
  ASSERT_NE(current.generation, old.generation);

  std::string reply = DchMessage(14);
  EXPECT_EQ(replies.ipcWriteConnection(reply.data(), 14, old.sockFD, old.generation), -1);
  EXPECT_TRUE(capture_.contains("is no longer open: 14 bytes not sent"));
  EXPECT_EQ(replies.ipcWriteConnection(reply.data(), 14, current.sockFD, current.generation), 14);
  EXPECT_EQ(ReceiveWithin(second, kStateWaitMs), reply);
  // A descriptor that is no connection of the server at all.
  EXPECT_EQ(replies.ipcWrite(reply.data(), 14, 999), -1);
}

// A DCH time-out beyond any test's writes and reads: a connection is ended for what it
// holds, never because a busy machine took longer over them than the time-out.
class SockServerPatientTest : public SockServerTest {
 protected:
  SockServerPatientTest() { dchTimeOutSeconds_ = 600; }
};

// A peer that reads nothing costs the caller no wait: what its connection does not take
// is held, and once it would hold more than a connection may, the connection is ended at
// once, as a lost data provider's is; the server goes on serving. A write that waited for
// the connection would wait the DCH time-out, ten minutes here: the state wait, which a
// busy machine's copy of the bytes stays far below, tells the two apart.
TEST_F(SockServerPatientTest, APeerThatStopsReadingIsEndedOnceItWouldHoldMoreThanAConnectionMay) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  RingEntry entry = servedPeer(nullptr);
  std::string huge = DchMessage(32u << 20);
  auto start = steady_clock::now();
  EXPECT_EQ(replies.ipcWriteConnection(huge.data(), static_cast<int>(huge.size()), entry.sockFD, entry.generation), -1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(kStateWaitMs));
  EXPECT_TRUE(capture_.contains("would hold more replies than a connection may"));
  RingEntry ended = take();
  EXPECT_EQ(ended.kind, DCHmessageKind::disconnect);
  EXPECT_EQ(ended.sockFD, entry.sockFD);
  // The server went on serving meanwhile.
  int other = connectPeer();
  std::string message = DchMessage(25);
  ASSERT_TRUE(SendAll(other, message));
  EXPECT_EQ(take().body, message);
}

// Held replies are counted at what they cost: a peer that asks for many short replies and
// reads none is ended long before their bytes alone reach a connection's bound.
TEST_F(SockServerPatientTest, ShortRepliesHeldForAPeerThatReadsNothingCountAtWhatTheyCost) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  RingEntry entry = servedPeer(nullptr);
  std::string written;
  writeUntilHeld(replies, entry, &written);
  const std::string status = DchMessage(14);
  size_t taken = 0;
  while (writeOn(replies, entry, status) == static_cast<int>(status.size()))
    ASSERT_LT(++taken, ConnectionReplies::kMostHeldByOne);
  EXPECT_GT(taken, size_t{0});
  EXPECT_LT(taken * status.size() * 2, ConnectionReplies::kMostHeldByOne);
  EXPECT_TRUE(capture_.contains("would hold more replies than a connection may"));
  RingEntry ended = take();
  EXPECT_EQ(ended.kind, DCHmessageKind::disconnect);
  EXPECT_EQ(ended.sockFD, entry.sockFD);
}

// What a slow reader's connection does not take at once is held: every write returns at
// once, and the reader, as it reads, gets all of it in order.
TEST_F(SockServerPatientTest, RepliesAConnectionDoesNotTakeAtOnceFollowInOrder) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  int slow = -1;
  RingEntry entry = servedPeer(&slow);
  std::string written;
  writeUntilHeld(replies, entry, &written);
  std::string status = DchMessage(14);
  ASSERT_EQ(writeOn(replies, entry, status), 14);
  written += status;
  std::string received;
  while (received.size() < written.size()) {
    std::string piece = ReceiveWithin(slow, kStateWaitMs);
    ASSERT_FALSE(piece.empty()) << received.size() << " of " << written.size() << " bytes received";
    received += piece;
  }
  EXPECT_EQ(received, written);
}

// A connection that takes nothing of what it holds for the DCH time-out is ended; a reply
// meant for it afterwards is not sent.
TEST_F(SockServerTest, AConnectionThatTakesNothingForTheTimeOutIsEnded) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  RingEntry entry = servedPeer(nullptr);
  std::string written;
  writeUntilHeld(replies, entry, &written);
  // More than the system takes while nothing is read: some stays held until the time-out
  // ends the connection, which may come before the last of them.
  for (int more = 0; more < 4 && writeOn(replies, entry, kHeldReply) > 0; ++more) {
  }
  RingEntry ended = take();
  EXPECT_EQ(ended.kind, DCHmessageKind::disconnect);
  EXPECT_EQ(ended.sockFD, entry.sockFD);
  EXPECT_TRUE(capture_.contains("took nothing for the DCH time-out"));
  EXPECT_EQ(writeOn(replies, entry, DchMessage(14)), -1);
}

}  // namespace
