// The console port of a FILE data provider in a process of its own (zevdphost) under a
// hostile peer: random bytes, spoiled console commands, datagrams of 0 and 65,507
// bytes. Its console still answers a client's GETPORT afterwards, the provider's
// resident memory stays within a bound, and it ends cleanly.
#include <gtest/gtest.h>

#include <string>

#include "console_client.h"
#include "hostile_peer.h"
#include "proc_text.h"
#include "provider_process_road_test.h"
#include "zev/dp_types.h"
#include "zev0/codepage.h"

namespace {

// Below CTest's 120 seconds, so that a hang ends the program first and says where; a
// run took 30 seconds beside a CPU hog, most of it the console's pace and the
// provider's own pauses as it ends.
constexpr unsigned kWatchdogSeconds = 110;
constexpr unsigned kSeed = 20270117;
// The console takes a command a second; the spell's are worked off before the reply comes.
constexpr int kConsoleWaitMs = 60000;
// Datagrams of the generator in a spell, besides the empty and the largest one: few,
// for the console's pace is one a second.
constexpr int kSpellDatagrams = 12;
// Far less than the largest datagram's worth per datagram of the spell.
constexpr long kGrowthLimitKilobytes = 4 * 1024;

// A command as it goes over the wire.
std::string InNetworkCode(std::string command) {
  ZEV0_ConvertDataToNetwork(command.data(), static_cast<int32_t>(command.size()));
  return command;
}

class ConsoleHostilePeerTest : public ProviderProcessRoadTest {
 protected:
  ConsoleHostilePeerTest() : ProviderProcessRoadTest("FILE", kWatchdogSeconds) {}

  unsigned short consolePort() const { return static_cast<unsigned short>(provider_.consoleBase() + 1); }
};

TEST_F(ConsoleHostilePeerTest, TheConsoleStillAnswersAfterHostileDatagramsAndTheProviderDoesNotGrow) {
  syncWithServer();
  ASSERT_TRUE(provider_.start({kHostileRunSanitizerSettings})) << provider_.errorText();
  ASSERT_EQ(AwaitConsole(consolePort(), kConsoleWaitMs), GetPortReply(ZEV_DP_FILE, consolePort()));
  long before = ResidentKilobytes(provider_.pid());

  // The client's port is its own before the spell: each datagram of the spell goes from
  // a port of its own, closed at once, and the console's late reply to it must not find
  // the client there.
  ConsoleClient client;
  HostileBytes bytes(kSeed, {InNetworkCode("GETPORT"), InNetworkCode("PING"), InNetworkCode("LIST"),
                             InNetworkCode("SHOW"), InNetworkCode("CHECK m1")});
  EXPECT_EQ(DatagramSpell(consolePort(), bytes, kSpellDatagrams), kSpellDatagrams + 2);

  // The spell's commands are worked off in turn, then the client's; one request only,
  // for each try more would queue behind it at the console's pace.
  EXPECT_EQ(client.exchange(consolePort(), "GETPORT", kConsoleWaitMs), GetPortReply(ZEV_DP_FILE, consolePort()));
  long after = ResidentKilobytes(provider_.pid());
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, kGrowthLimitKilobytes) << before << " kB before";
}

}  // namespace
