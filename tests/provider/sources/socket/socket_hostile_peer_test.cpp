// The socket data provider in a process of its own (zevdphost SOCK) under a hostile
// peer on its port, over TCP and UDP: random bytes, spoiled, cut and oversized
// records, datagrams of 0 and 65,507 bytes, a partner that trickles its records a byte
// at a time, and a thousand connections opened and dropped. A good TCP partner and a
// good UDP partner have their records become rows throughout, and the provider's
// resident memory does not grow when the spells come again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "hostile_peer.h"
#include "network_namespace.h"
#include "partner_sockets.h"
#include "proc_text.h"
#include "provider_process_road_test.h"
#include "socket_tables.h"

namespace {

constexpr unsigned kWatchdogSeconds = 280;
constexpr unsigned kSeed = 20270114;
constexpr auto kTrickleInterval = std::chrono::milliseconds(20);
// What the spells may add to the provider's resident memory when they come again: far
// less than a block per connection or per datagram they send (some 1,500).
constexpr long kGrowthLimitKilobytes = 4 * 1024;

// The records the hostile peer spoils: they name an application that the provider has
// no metafile of, so that no spoiled record binds a partner or becomes a row.
const std::vector<std::string> kValidRecords = {
    "//hostile\r\none;1\r\n", "two;2\n", "//hostile", "three;3", "//END-DP-INPUT",
    "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*"};

// True once a row whose first value is the text comes, passing others by.
bool RowCame(RowWaiter& rows, const std::string& text) {
  for (std::string message = rows.next(kStateWaitMs); !message.empty(); message = rows.next(kStateWaitMs)) {
    Row row;
    if (ReadRow(message, &row) && !row.values.empty() && row.values[0] == text) return true;
  }
  return false;
}

class SocketHostilePeerTest : public ProviderProcessRoadTest {
 protected:
  SocketHostilePeerTest() : ProviderProcessRoadTest("SOCK", kWatchdogSeconds) {}
  void SetUp() override {
    ProviderProcessRoadTest::SetUp();
    provider_.configuration().write("lines.mdl", "//APPL Lines\n//NAME Text P 60\n//ATTRIBUTES ';'\nName D 16\n"
                                                 "Count C 100000\n");
  }
  // The good partners, both of 127.0.0.1, share their source's online at the agent.
  void checkEndedTrace(const std::string& trace) override {
    EXPECT_EQ(trace.find("synchronization required"), std::string::npos);
    EXPECT_EQ(trace.find("dp_offline failed"), std::string::npos);
  }

  unsigned short port() const { return provider_.socketPort(); }
};

TEST_F(SocketHostilePeerTest, GoodPartnersAreServedThroughHostileSpellsAndTheProviderDoesNotGrow) {
  RowWaiter rows("Lines", "Text");
  syncWithServer();
  ASSERT_TRUE(provider_.start({kHostileRunSanitizerSettings})) << provider_.errorText();
  ASSERT_TRUE(Eventually([this] { return StreamEnd(port()).connected(); }, kStateWaitMs));
  StreamEnd goodStream(port());
  ASSERT_TRUE(goodStream.send("//lines\r\ntcp0;1\r\n"));
  ASSERT_TRUE(RowCame(rows, "tcp0"));
  DatagramEnd goodDatagrams;
  goodDatagrams.sendTo(port(), "//lines");
  goodDatagrams.sendTo(port(), "udp0;1");
  ASSERT_TRUE(RowCame(rows, "udp0"));
  int round = 0;
  auto goodPartnersServed = [&] {
    std::string tcp = "tcp" + std::to_string(++round), udp = "udp" + std::to_string(round);
    EXPECT_TRUE(goodStream.send(tcp + ";1\n"));
    EXPECT_TRUE(RowCame(rows, tcp)) << "round " << round;
    goodDatagrams.sendTo(port(), udp + ";1");
    EXPECT_TRUE(RowCame(rows, udp)) << "round " << round;
  };

  HostileBytes bytes(kSeed, kValidRecords);
  // The spells once without the thousand connections first, so that what the provider
  // allocates once is in place and its sanitizer's quarantine of freed blocks is full.
  StreamSpell(port(), bytes, 50, 8);
  OpenAndDropConnections(port(), 50);
  DatagramSpell(port(), bytes, 500);
  ASSERT_TRUE(Eventually([this] { return UdpReceiveQueue(port()) == 0; }, kStateWaitMs));
  goodPartnersServed();
  long before = ResidentKilobytes(provider_.pid());
  EXPECT_EQ(StreamSpell(port(), bytes, 50, 8).connected, 50);
  goodPartnersServed();
  // A backlog of ten that a dropping peer fills makes its connects wait to be tried
  // again: a thousand of them take minutes (the reason for this test's time-out).
  EXPECT_EQ(OpenAndDropConnections(port(), 1000), 1000);
  goodPartnersServed();
  EXPECT_EQ(DatagramSpell(port(), bytes, 500), 502);
  // A datagram that comes while the flood fills the socket's buffer is lost to anyone:
  // the good partner sends once the provider has taken the flood in.
  EXPECT_TRUE(Eventually([this] { return UdpReceiveQueue(port()) == 0; }, kStateWaitMs));
  goodPartnersServed();
  long after = ResidentKilobytes(provider_.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, kGrowthLimitKilobytes) << before << " kB before";

  // A new partner whose association record comes a byte at a time holds no other up:
  // its first receive, a lone slash, is no association record, and it is closed.
  TricklingPeer slow(port(), "//lines\nslow;1\n");
  ASSERT_TRUE(slow.connected());
  while (slow.step()) {
    if (slow.sent() % 4 == 0) goodPartnersServed();
    std::this_thread::sleep_for(kTrickleInterval);
  }
  EXPECT_TRUE(Eventually([&slow] { return slow.closedByServer(); }, kStateWaitMs));
  goodPartnersServed();
}

}  // namespace
