// The trap daemon zevstrap as a program, in a network namespace of the test's own,
// with UDP clients of the test playing data providers and trap senders; its
// verbose trace tells what it did.
#include <gtest/gtest.h>

#include <string>

#include "eventually.h"
#include "network_namespace.h"
#include "scratch_directory.h"
#include "socket_tables.h"
#include "tool_process.h"
#include "udp_peer.h"

namespace {

constexpr int kSilenceMs = 200;
constexpr char kRegister[] = "DP-REGISTER-TRAP-INTEREST";
constexpr char kAcknowledge[] = "DP-REGISTER-TRAP-INTEREST-ACK";
constexpr char kShutdown[] = "DP-SHUTDOWN";
constexpr char kRefusedFromAnotherHost[] = "***** RegisterTrapInterest from 10.77.0.9[";

class Daemon {
 public:
  explicit Daemon(const std::string& address = "127.0.0.1") : address_(address) {}
  bool start() {
    return process_.start({}, {"ZEV_DP_HOSTNAME=" + address_, "ZEVP_SNMP_TRAP_VERBOSE=y > " + files_.file("trace")}) &&
           Eventually([] { return UdpPortBound(162); }, kStateWaitMs);
  }
  std::string trace() const { return files_.read("trace"); }
  bool traced(const std::string& text) const {
    return Eventually([&] { return trace().find(text) != std::string::npos; }, kStateWaitMs);
  }
  ToolProcess& process() { return process_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  ScratchDirectory files_{"zev_trap_daemon"};
  ToolProcess process_{"zevstrap"};
};

std::string Origin(const UdpPeer& peer) { return "127.0.0.1[" + std::to_string(peer.port()) + "]"; }

TEST(TrapDaemonTest, ForwardsEachTrapToEveryRegistrationUntilEachIsShutDown) {
  RunInNetworkNamespace([] {
    Daemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.process().failure();
    EXPECT_TRUE(daemon.traced(" ----- Ploven SNMP trap listener Daemon started\n"));
    UdpPeer provider, other, sender;

    sender.send("127.0.0.1", 162, "trap before anyone registered");
    EXPECT_TRUE(daemon.traced(">>>>> Trap received from " + Origin(sender) + " length 29\n"));

    for (int i = 0; i < 2; ++i) {
      provider.send("127.0.0.1", 162, kRegister);
      EXPECT_EQ(provider.receive(kStateWaitMs), kAcknowledge);
    }
    sender.send("127.0.0.1", 162, "trap one");
    EXPECT_EQ(provider.receive(kStateWaitMs), "trap one");
    EXPECT_EQ(provider.receive(kStateWaitMs), "trap one");

    // A shut-down from another port removes nothing; one more than a prefix is a trap.
    other.send("127.0.0.1", 162, kShutdown);
    EXPECT_TRUE(daemon.traced(">>>>> shutdown received from unregistered DP " + Origin(other) + "\n"));
    sender.send("127.0.0.1", 162, "DP-SHUTDOWNx");
    EXPECT_EQ(provider.receive(kStateWaitMs), "DP-SHUTDOWNx");
    EXPECT_EQ(provider.receive(kStateWaitMs), "DP-SHUTDOWNx");

    provider.send("127.0.0.1", 162, kShutdown);
    EXPECT_TRUE(daemon.traced(">>>>> shutdown received from DP " + Origin(provider) + "\n"));
    sender.send("127.0.0.1", 162, "trap two");
    EXPECT_EQ(provider.receive(kStateWaitMs), "trap two");
    EXPECT_EQ(provider.receive(kSilenceMs), "");
    provider.send("127.0.0.1", 162, kShutdown);
    sender.send("127.0.0.1", 162, "trap three");
    EXPECT_EQ(provider.receive(kSilenceMs), "");

    EXPECT_EQ(daemon.process().terminate(kStateWaitMs), 0);
    EXPECT_NE(daemon.trace().find("***** trap receive error. Errno"), std::string::npos);
    // The trap before any registration went nowhere.
    std::string trace = daemon.trace();
    EXPECT_LT(trace.find(">>>>> RegisterTrapInterest received"), trace.find("<<<<< trap sent to SNMP DP"));
  });
}

// Anyone can send an empty datagram to port 162: it is no trap and must not end
// the service of the registered data providers; a one-byte datagram is a trap.
TEST(TrapDaemonTest, AnEmptyOrOneByteDatagramLeavesItListening) {
  RunInNetworkNamespace([] {
    Daemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.process().failure();
    UdpPeer provider, sender;
    provider.send("127.0.0.1", 162, kRegister);
    ASSERT_EQ(provider.receive(kStateWaitMs), kAcknowledge);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.send("127.0.0.1", 162, ""));
    EXPECT_TRUE(daemon.traced("***** empty datagram from " + Origin(sender) + " ignored\n"));
    sender.send("127.0.0.1", 162, "x");
    EXPECT_EQ(provider.receive(kStateWaitMs), "x") << "the empty datagrams were not forwarded, the short one was";
    sender.send("127.0.0.1", 162, "trap after");
    EXPECT_EQ(provider.receive(kStateWaitMs), "trap after");

    EXPECT_EQ(daemon.process().terminate(kStateWaitMs), 0);
  });
}

TEST(TrapDaemonTest, RegistrationsAreBoundedAndASecondDaemonFindsThePortTaken) {
  RunInNetworkNamespace([] {
    Daemon daemon;
    ASSERT_TRUE(daemon.start());
    UdpPeer provider;
    for (int i = 0; i < 64; ++i) {
      provider.send("127.0.0.1", 162, kRegister);
      ASSERT_EQ(provider.receive(kStateWaitMs), kAcknowledge) << i;
    }
    provider.send("127.0.0.1", 162, kRegister);
    EXPECT_EQ(provider.receive(kSilenceMs), "");
    EXPECT_TRUE(daemon.traced("refused: 64 registrations already"));

    ScratchDirectory files("zev_second_daemon");
    ToolRun second = RunTool("zevstrap", {}, {"ZEV_DP_HOSTNAME=127.0.0.1", "ZEVP_SNMP_TRAP_VERBOSE=Y=" + files.file("t")});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(files.read("t").find("***** bind failed for local socket "), std::string::npos) << files.read("t");
    EXPECT_EQ(daemon.process().terminate(kStateWaitMs), 0);
  });
}

// Another host on the link registers until the daemon has seen it; 0 when none was
// acknowledged.
int RegisterFromAnotherHost(const Daemon& daemon) {
  UdpPeer remote("10.77.0.9");
  const bool seen = SendUntilSeen(remote, "10.77.0.1", 162, {kRegister}, [&daemon] {
    return daemon.trace().find(kRefusedFromAnotherHost) != std::string::npos;
  }, kStateWaitMs);
  return seen && remote.receive(kSilenceMs).empty() ? 0 : 1;
}

// Another host on the link: its registration reaches the daemon and is refused, also when
// the link passes nothing for its first seconds.
TEST(TrapDaemonTest, ARegistrationFromAnotherHostIsRefused) {
  for (int linkDownMs : {0, 2000}) {
    SCOPED_TRACE("the link passes nothing for " + std::to_string(linkDownMs) + " ms");
    RunInNetworkNamespace({{"10.77.0.1"}, ""}, [linkDownMs] {
      Daemon daemon("10.77.0.1");
      ASSERT_TRUE(daemon.start());
      EXPECT_EQ(RunAsAnotherHost("10.77.0.9", [&daemon] { return RegisterFromAnotherHost(daemon); }, linkDownMs), 0);
      EXPECT_TRUE(daemon.traced(kRefusedFromAnotherHost));
      EXPECT_EQ(daemon.trace().find(">>>>> RegisterTrapInterest received"), std::string::npos);
      EXPECT_EQ(daemon.process().terminate(kStateWaitMs), 0);
    });
  }
}

}  // namespace
