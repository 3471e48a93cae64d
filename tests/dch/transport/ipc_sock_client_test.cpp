// The socket transport's client side against a small UDP responder on the DCH port: one
// exchange, replies joined from datagrams, replies that cannot be completed, time-outs with
// and without retry (each read its own, on a pooled socket too), strays from other
// senders, a failed piece allocation; and the server's reply transport, whose datagrams
// leave from the DCH port, long ones in a burst to the process's own readers and paced to
// others.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dch/ipc_sock.h"
#include "eventually.h"
#include "gated_clock.h"
#include "manual_clock.h"
#include "sock_test_support.h"
#include "trace_capture.h"
#include "zev0/hostnames.h"

// Fails the next 8192-byte allocations made without exceptions (the reader's pieces) while
// set; everything else is allocated as usual.
std::atomic<bool> failPieceAllocations{false};

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failPieceAllocations.load() && size == 8192) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A wait that must see nothing come.
constexpr int kSilenceMs = 200;

// The DCH server as a client sees it: a UDP socket on the DCH port that answers the next
// request with the given datagrams, after a delay or once a condition holds.
class Responder {
 public:
  explicit Responder(unsigned short port) : sockFD_(OpenLoopbackUdp(port)) {}
  ~Responder() {
    finish();
    close(sockFD_);
  }

  void answer(std::vector<std::string> datagrams, milliseconds delay = milliseconds(0),
              std::function<bool()> heldUntil = nullptr) {
    thread_ = std::thread([this, datagrams, delay, heldUntil] {
      sockaddr_in client{};
      request_ = ReceiveWithin(sockFD_, kStateWaitMs, &client);
      if (heldUntil) Eventually(heldUntil, kStateWaitMs);
      std::this_thread::sleep_for(delay);
      for (const std::string& datagram : datagrams)
        sendto(sockFD_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
    });
  }
  // The request it received (once it has answered).
  std::string request() {
    finish();
    return request_;
  }
  bool bound() const { return sockFD_ >= 0; }

 private:
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  int sockFD_;
  std::thread thread_;
  std::string request_;
};

// Pieces of one message as its sender cuts them.
std::vector<std::string> cut(const std::string& message, const std::vector<size_t>& sizes) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t size : sizes) {
    pieces.push_back(message.substr(at, size));
    at += size;
  }
  return pieces;
}

class SockClientTest : public ::testing::Test {
 protected:
  void SetUp() override { port_ = UseLoopbackDCH(); }

  // A DCHclient's transport with its socket from the pool, failing a read that times out.
  std::unique_ptr<ipcSock> client(int useFromSockPool = 1) {
    auto transport = std::make_unique<ipcSock>(DCHIPC_DCHCLIENT, 0, useFromSockPool);
    transport->ipcSetRetryRead(0);
    return transport;
  }

  // Reads one reply, waiting at most `wait` seconds for it; the buffer (if any) becomes
  // `reply`. A reply the responder's thread sends must come whenever a busy machine lets it.
  int read(ipcSock& transport, std::string* reply, size_t expectedLength, int wait = kStateWaitSeconds) {
    void* buffer = nullptr;
    int result = transport.ipcRead(&buffer, wait);
    if (buffer != nullptr) reply->assign(static_cast<char*>(buffer), expectedLength);
    delete[] static_cast<char*>(buffer);
    return result;
  }

  TraceCapture capture_{"*=0x90"};
  unsigned short port_ = 0;
};

TEST_F(SockClientTest, RequestGoesAsOneDatagramAndTheReplyComesBack) {
  for (int pooled : {1, 0}) {
    SCOPED_TRACE(pooled);
    Responder responder(port_);
    ASSERT_TRUE(responder.bound());
    auto transport = client(pooled);
    ASSERT_EQ(transport->ipcGetError(), 0);
    std::string reply = DchMessage(14);
    responder.answer({reply});
    std::string request = DchMessage(300);
    EXPECT_EQ(transport->ipcWrite(request.data(), 300, 0), 300);
    std::string received;
    EXPECT_EQ(read(*transport, &received, 8192), 14);
    EXPECT_EQ(received, reply + std::string(8192 - 14, '\0'));
    EXPECT_EQ(responder.request(), request);
    EXPECT_EQ(transport->releaseIPC(), 0);
  }
}

TEST_F(SockClientTest, ReplyOfSeveralDatagramsIsJoinedInOrder) {
  Responder responder(port_);
  auto transport = client();
  std::string reply = DchMessage(2 * 8192 + 3000);
  responder.answer(cut(reply, {8192, 8192, 3000}));
  std::string request = DchMessage(40);
  ASSERT_EQ(transport->ipcWrite(request.data(), 40, 0), 40);
  std::string received;
  EXPECT_EQ(read(*transport, &received, reply.size()), 3000);
  EXPECT_EQ(received, reply);
  transport->releaseIPC();
}

TEST_F(SockClientTest, ReplyThatCannotBeCompletedFails) {
  const struct {
    const char* name;
    std::vector<std::string> datagrams;
    const char* trace;
  } cases[] = {
      {"declares more than 256 datagrams hold", {DchBytes(257 * 8192, 8192)}, "totalLen=2105344, bytesRead=8192"},
      {"256 datagrams and still short", std::vector<std::string>(256, DchBytes(300000, 100)),
       "Max 256 number of 16K buffers already read."},
      {"more than declared", {DchBytes(100, 300)}, "totalLen=100, bytesRead=300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Responder responder(port_);
    auto transport = client();
    responder.answer(c.datagrams);
    std::string request = DchMessage(12);
    ASSERT_EQ(transport->ipcWrite(request.data(), 12, 0), 12);
    std::string received;
    EXPECT_EQ(read(*transport, &received, 0), -1);
    EXPECT_TRUE(capture_.contains(c.trace));
    transport->releaseIPC();
  }
}

// The read ends when its one wait runs out. That it did not wait again is in the trace:
// a second wait, of one second more, would not stand out from a busy machine's delays.
TEST_F(SockClientTest, TimeOutWithoutRetryEndsTheReadWithNothing) {
  auto transport = client();
  void* untouched = &transport;
  void* buffer = untouched;
  EXPECT_EQ(transport->ipcRead(&buffer, 1), 0);
  EXPECT_EQ(buffer, untouched);
  EXPECT_EQ(capture_.count("select timed out - wait=1 count=0 errno="), 1);
  EXPECT_TRUE(capture_.contains("...not retrying"));
  EXPECT_FALSE(capture_.contains("...trying again"));
  transport->releaseIPC();
}

// The socket keeps the time-out of its last wait: the next borrower must not inherit it.
TEST_F(SockClientTest, ReadWaitsItsOwnTimeOnAPooledSocketThatWaitedLongerBefore) {
  Responder responder(port_);
  auto first = client();
  std::string reply = DchMessage(14);
  responder.answer({reply});
  std::string request = DchMessage(12);
  ASSERT_EQ(first->ipcWrite(request.data(), 12, 0), 12);
  std::string received;
  ASSERT_EQ(read(*first, &received, 14), 14);
  int sockFD = first->sockUDP();
  first->releaseIPC();
  auto second = client();
  ASSERT_EQ(second->sockUDP(), sockFD);
  auto start = steady_clock::now();
  EXPECT_EQ(read(*second, &received, 14, 1), 0);
  // Its own second, well within half of the first borrower's wait (the state wait), which
  // an inherited socket time-out would make it wait.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(kStateWaitSeconds) / 2);
  second->releaseIPC();
}

// The reply is held until the first wait has run out, however late a busy machine lets
// either side run: a read that did not wait again would end with nothing.
TEST_F(SockClientTest, TimeOutWithRetryWaitsAgain) {
  Responder responder(port_);
  auto transport = client();
  transport->ipcSetRetryRead(1);
  std::string reply = DchMessage(14);
  responder.answer({reply}, milliseconds(0), [this] { return capture_.contains("...trying again"); });
  std::string request = DchMessage(12);
  ASSERT_EQ(transport->ipcWrite(request.data(), 12, 0), 12);
  std::string received;
  EXPECT_EQ(read(*transport, &received, 14, 1), 14) << "a first wait that ends before the reply";
  EXPECT_EQ(received, reply);
  EXPECT_EQ(responder.request(), request);  // its thread, which read the trace, has ended
  EXPECT_TRUE(capture_.contains("...trying again"));
  EXPECT_FALSE(capture_.contains("...not retrying"));
  transport->releaseIPC();
}

TEST_F(SockClientTest, DatagramFromAnotherSenderIsIgnored) {
  Responder responder(port_);
  auto transport = client();
  int stray = OpenLoopbackUdp();
  sockaddr_in clientAddress = LoopbackAddress(transport->sockPortUDP());
  std::string forged = DchMessage(14);
  forged[13] = '!';
  ASSERT_EQ(sendto(stray, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&clientAddress),
                   sizeof clientAddress),
            14);
  std::string reply = DchMessage(14);
  responder.answer({reply}, milliseconds(100));
  std::string request = DchMessage(12);
  ASSERT_EQ(transport->ipcWrite(request.data(), 12, 0), 12);
  std::string received;
  EXPECT_EQ(read(*transport, &received, 14), 14);
  EXPECT_EQ(received, reply);
  EXPECT_TRUE(capture_.contains("datagram of 14 bytes from 127.0.0.1:" + std::to_string(LocalPort(stray)) +
                                " ignored: not the DCH server"));
  close(stray);
  transport->releaseIPC();
}

// It once tried again for ever.
TEST_F(SockClientTest, PieceThatCannotBeAllocatedFailsTheRead) {
  Responder responder(port_);
  auto transport = client();
  responder.answer({DchMessage(14)});
  std::string request = DchMessage(12);
  ASSERT_EQ(transport->ipcWrite(request.data(), 12, 0), 12);
  responder.request();
  failPieceAllocations = true;
  void* buffer = nullptr;
  int result = transport->ipcRead(&buffer, 1);
  failPieceAllocations = false;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_TRUE(capture_.contains("Error: allocating 8192 bytes for ipcBuffer"));
  transport->releaseIPC();
}

TEST_F(SockClientTest, ReplyTransportSendsFromItsOwnSocketsWhereItIsPointed) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  ASSERT_EQ(replies.ipcGetError(), 0);
  EXPECT_GE(replies.sockUDP(), 0);
  EXPECT_GE(replies.sockTCP(), 0);
  EXPECT_NE(replies.sockPortUDP(), 0);
  EXPECT_NE(replies.sockPortTCP(), 0);
  int peer = OpenLoopbackUdp();
  sockaddr_in destination = LoopbackAddress(LocalPort(peer));
  replies.setClientAddr(&destination, sizeof destination);
  std::string message = DchMessage(50);
  EXPECT_EQ(replies.ipcWrite(message.data(), 50, 0), 50);
  sockaddr_in sender{};
  EXPECT_EQ(ReceiveWithin(peer, kStateWaitMs, &sender), message);
  EXPECT_EQ(ntohs(sender.sin_port), replies.sockPortUDP());
  EXPECT_EQ(replies.releaseIPC(), 0);
  close(peer);
}

// The whole road in one process: a DCHclient's request reaches the server's ring, and the
// reply transport's answer, longer than sixteen datagrams, leaves from the DCH port in a
// burst: the client's pooled socket takes it whole, and no pause is waited. Its receive
// buffer is made small here, so that the burst goes only as fast as the reader takes.
TEST_F(SockClientTest, ServerRepliesLeaveFromTheDCHPortAndAreJoined) {
  ManualClock clock;
  ipcSock server(DCHIPC_SERVER, 0, 1);
  ASSERT_EQ(TakeFromRing(server).kind, DCHmessageKind::serverReady);
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  auto transport = client();
  std::string request = DchMessage(300);
  ASSERT_EQ(transport->ipcWrite(request.data(), 300, 0), 300);
  RingEntry entry = TakeFromRing(server);
  ASSERT_EQ(entry.body, request);

  const int small = 16384;
  ASSERT_EQ(setsockopt(transport->sockUDP(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  const int length = 40 * 8192 + 100;
  std::string reply = DchMessage(length);
  replies.setClientAddr(&entry.address, entry.addressLength);
  EXPECT_EQ(replies.ipcWrite(reply.data(), length, 0), length);
  std::string received;
  EXPECT_EQ(read(*transport, &received, reply.size()), 100);
  EXPECT_EQ(received, reply);
  EXPECT_EQ(clock.sleptSeconds(), 0);
  transport->releaseIPC();
}

// A reader that is not one of this process's own keeps the pause before each datagram
// after the first; the pauses are a sender's own, so the caller goes on at once, and a
// message to the same reader waits behind the long one.
TEST_F(SockClientTest, ALongReplyToAnotherReaderIsPacedWithoutHoldingUpItsCaller) {
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  GatedClock clock;  // after the transport: its end lets the senders go first
  int peer = OpenLoopbackUdp();
  sockaddr_in destination = LoopbackAddress(LocalPort(peer));
  replies.setClientAddr(&destination, sizeof destination);
  std::string reply = DchMessage(2 * 8192 + 50);
  std::string next = DchMessage(14);
  EXPECT_EQ(replies.ipcWrite(reply.data(), static_cast<int>(reply.size()), 0), static_cast<int>(reply.size()));
  EXPECT_EQ(replies.ipcWrite(next.data(), 14, 0), 14);
  EXPECT_EQ(ReceiveWithin(peer, kStateWaitMs), reply.substr(0, 8192));
  for (int pause = 1; pause <= 2; ++pause) {
    ASSERT_TRUE(clock.waitForSleeper(kStateWaitMs)) << pause;
    EXPECT_EQ(ReceiveWithin(peer, kSilenceMs), "") << "nothing goes during pause " << pause;
    clock.release();
    EXPECT_EQ(ReceiveWithin(peer, kStateWaitMs), reply.substr(static_cast<size_t>(pause) * 8192, 8192)) << pause;
  }
  EXPECT_EQ(ReceiveWithin(peer, kStateWaitMs), next);
  close(peer);
}

// Answers no name: nothing leaves the process for a look-up.
class UnknownHosts : public zev0::Resolver {
 public:
  int hostByName(const char*, hostent*, char*, size_t, int* hostError) override {
    *hostError = HOST_NOT_FOUND;
    return 1;
  }
  int hostByAddress(const in_addr&, hostent*, char*, size_t, int* hostError) override {
    *hostError = HOST_NOT_FOUND;
    return 1;
  }
  int systemHostName(char* name, size_t size) override {
    snprintf(name, size, "localhost");
    return 0;
  }
};

int unresolvableDCHHostStatus() {
  UnknownHosts resolver;
  zev0::SetResolver(&resolver);
  setenv("ZEVA_DCH_ADDR", "nowhere.invalid", 1);
  TraceCapture capture("*=0x80");
  ipcSock dchClient(DCHIPC_DCHCLIENT, 0, 0);
  if (dchClient.ipcGetError() == 0) return 1;
  if (!capture.contains("Error: ZEV0_ConvertNameToAddr failed for[nowhere.invalid]")) return 2;
  ipcSock replies(DCHIPC_CLIENT, 1, 0);
  if (replies.ipcGetError() != 0) return 3;
  return 0;
}

TEST_F(SockClientTest, UnresolvableDCHHostFailsOnlyTheTransportsThatSendToIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the DCH settings are read once per process
  EXPECT_EXIT(_exit(unresolvableDCHHostStatus()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
