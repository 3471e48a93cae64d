// The rest of a listener at the descriptor limit, in a child whose limit the test lowers
// to its lowest free descriptor: the connection waits in the backlog, the listener rests
// for a while, said once, and takes the connection once a descriptor is free again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "eventually.h"
#include "raw_dch_peer.h"
#include "run_in_child.h"
#include "trace_capture.h"
#include "zev0/listener_rest.h"

namespace {

constexpr char kWaits[] = "***** Test accept failed errno 24: new connections wait until a descriptor is free";
constexpr char kTakesAgain[] = "***** Test accept takes connections again";

// A non-blocking listener on a free loopback port, and its address.
int Listener(sockaddr_in* address) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  *address = rawdch::LoopbackAddress(0);
  socklen_t length = sizeof *address;
  if (bind(listener, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(address), &length) != 0)
    return -1;
  return listener;
}

int LowestFreeDescriptor() {
  int free = dup(STDERR_FILENO);
  close(free);
  return free;
}

TEST(ListenerRestTest, AtTheDescriptorLimitTheListenerRestsSaidOnceAndTakesTheConnectionOnceOneIsFree) {
  RunInChild([] {
    TraceCapture trace("*=0x80");
    sockaddr_in address{};
    int listener = Listener(&address);
    ASSERT_GE(listener, 0);
    int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    zev0::ListenerRest rest("***** Test accept");

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit atLimit = original;
    atLimit.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &atLimit), 0);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "into the backlog";
    // Each failed accept rests the listener from then on: the test, which a busy machine
    // may hold back past the end of a rest, finds at least the rest less the time it took.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto before = std::chrono::steady_clock::now();
      errno = 0;
      EXPECT_EQ(rest.accept(listener, nullptr), -1);
      EXPECT_EQ(errno, EMFILE);
      const bool watched = rest.watched();
      const int left = rest.restLeftMs();
      const long long tookMs =
          std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
      EXPECT_LE(left, zev0::kListenerRestMs);
      EXPECT_GE(left, zev0::kListenerRestMs - tookMs) << "after " << tookMs << " ms";
      EXPECT_TRUE(!watched || tookMs >= zev0::kListenerRestMs) << "watched after " << tookMs << " ms";
    }
    EXPECT_EQ(trace.count(kWaits), 1) << trace.take();

    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(Eventually([&rest] { return rest.watched(); }, kStateWaitMs));
    EXPECT_EQ(rest.restLeftMs(), 0);
    sockaddr_in from{};
    int taken = rest.accept(listener, &from);
    ASSERT_GE(taken, 0);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_NE(fcntl(taken, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(trace.count(kTakesAgain), 1);
    EXPECT_EQ(trace.count(kWaits), 1);
    close(taken);
    close(peer);
    close(listener);
  });
}

// Nothing waiting is no failure; a failure other than for want of a descriptor is
// traced each time and starts no rest.
TEST(ListenerRestTest, OtherOutcomesStartNoRest) {
  TraceCapture trace("*=0x80");
  sockaddr_in address{};
  int listener = Listener(&address);
  ASSERT_GE(listener, 0);
  int notListening = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  zev0::ListenerRest rest("***** Test accept");
  const struct {
    const char* name;
    int socket;
    int error;
    int traced;
  } cases[] = {{"nothing waits", listener, EAGAIN, 0}, {"not a listener", notListening, EINVAL, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 0; attempt < 2; ++attempt) {
      errno = 0;
      EXPECT_EQ(rest.accept(c.socket, nullptr), -1);
      EXPECT_EQ(errno, c.error);
      EXPECT_TRUE(rest.watched());
    }
    EXPECT_EQ(trace.count("***** Test accept failed errno " + std::to_string(c.error) + "\n"), c.traced);
  }
  close(notListening);
  close(listener);
}

}  // namespace
