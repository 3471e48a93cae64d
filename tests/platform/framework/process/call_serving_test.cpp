// The framework serves the interfaces registered with the RPC runtime while its main
// loop runs: calls are answered from the loop's start, or from the opening of their
// socket while it runs, an interface unregistered waits for its calls in progress and is
// refused after, and nothing is served once tzomain has returned. A loop with nothing to
// serve runs on its own thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "echo_interface.h"
#include "eventually.h"
#include "free_port.h"
#include "no_name_service.h"
#include "proc_text.h"
#include "raf.h"
#include "raf_driver.h"
#include "rpc_frame.h"
#include "rpc_test_binding.h"
#include "trace_capture.h"

namespace {

void SetCallWait(int waitMs) { setenv("ZEV_RPC_CALL_WAIT_MS", std::to_string(waitMs).c_str(), 1); }

rpc__status_t Echo(unsigned short port, const std::string& text = "hello") {
  RpcTestBinding binding(port);
  EchoRecord record{text, 7, {1, 2}, "ABCDEFGH"};
  EchoRecord echoed;
  std::string caller;
  rpc::FaultFrame frame;
  return CallEcho(binding.handle(), record, &echoed, &caller);
}

// A call that no one serves ends after the call wait: a short one here. Calls that
// are answered wait the state wait (set by the fixture), so that a loaded machine
// answers in time, before the first copy of the call is sent again.
rpc__status_t EchoUnserved(unsigned short port) {
  SetCallWait(300);
  const rpc__status_t status = Echo(port);
  SetCallWait(kStateWaitMs);
  return status;
}

// The fault of a call of the operation that has no routine: rpc__s_no_routine while the
// Echo interface is registered, rpc__s_unknown_if once it has gone.
rpc__status_t CallRoutineless(unsigned short port) {
  RpcTestBinding binding(port);
  rpc::FaultFrame frame;
  return CallOperation(binding.handle(), kRoutinelessOperation, echo_v1_if_spec);
}

// The threads of this process. One that has been joined counts until the kernel has
// reaped it, a moment after the join returns: a count that falls is waited for.
int Threads() {
  const std::string status = ProcText("/proc/self/status");
  const size_t at = status.find("Threads:");
  return at != std::string::npos ? std::atoi(status.c_str() + at + 8) : -1;
}

// The threads of this process once one has come and gone: a sanitizer's own thread, if
// it has one, comes with the first.
int ThreadsAfterAFirstOne() {
  int alive = 0;
  std::thread([&alive] { alive = Threads(); }).join();
  Eventually([&] { return Threads() == alive - 1; }, kStateWaitMs);
  return alive - 1;
}

void OpenEchoSocket(unsigned short port) {
  echo_v1_if_spec.port[socket__family_internet] = port;
  socket__addr_t address;
  int addressLength = sizeof address;
  rpc__status_t status;
  rpc__use_family_wk(socket__family_internet, &echo_v1_if_spec, &address, &addressLength, &status);
  ASSERT_EQ(status, rpc__s_ok);
}

// Holds the Echo calls of one text in their routine until opened; the others pass. A
// copy of an earlier call, sent again while a busy machine held its answer back or sent
// before the loop served, may still reach the routine after the gate is set.
class EchoGate {
 public:
  explicit EchoGate(const std::string& text) {
    SetEchoHook([this, text](const EchoRecord& in) {
      if (in.text != text) return;
      std::unique_lock<std::mutex> hold(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(hold, [this] { return open_; });
    });
  }
  ~EchoGate() {
    open();
    SetEchoHook(nullptr);
  }
  bool entered() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(kStateWaitMs), [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// The framework's port and the Echo interface's on free loopback ports.
class FrameworkCallServing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(rpcPort_, 0);
    ASSERT_NE(frameworkPort_, 0);
    setenv("ZEVA_RAF_PORT", std::to_string(frameworkPort_).c_str(), 1);
    setenv("ZEV_RPC_SERVER_ADDRESS", "127.0.0.1", 1);
    SetCallWait(kStateWaitMs);
  }
  void TearDown() override { raf::Reset(); }

  NoNameService names_;  // callers are named by their dotted addresses
  const unsigned short rpcPort_ = FreeLoopbackPort();

 private:
  const unsigned short frameworkPort_ = FreeLoopbackPort();
};

TEST_F(FrameworkCallServing, ServesRegisteredInterfacesOnlyWhileTheMainLoopRuns) {
  OpenEchoSocket(rpcPort_);
  ASSERT_TRUE(RegisterEchoInterface());
  EXPECT_EQ(EchoUnserved(rpcPort_), rpc__s_comm_failure) << "served before the main loop";

  std::thread loop([] { tzomain(0, nullptr); });
  ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
  EXPECT_EQ(Echo(rpcPort_), rpc__s_ok);

  // Unregistering waits for the call in progress; a later call is refused. Echo is
  // idempotent: its caller sends it again each quarter of its call wait while it waits,
  // and those copies, which reach an unregistered interface, must not be answered with a
  // fault. The two copies awaited leave by half the wait; the other half is the answer's.
  SetCallWait(12000);
  rpc__status_t inProgress = ~0u;
  std::atomic<bool> unregistered{false};
  {
    TraceCapture trace("*=0x90");
    const char* const sentAgain = "sent again while it is served";
    EchoGate gate("held");
    std::thread caller([&] { inProgress = Echo(rpcPort_, "held"); });
    ASSERT_TRUE(gate.entered());
    std::thread unregister([&] {
      rpc__status_t ignored;
      rpc__unregister(&echo_v1_if_spec, &ignored);
      unregistered = true;
    });
    // The unregistering thread may run late: a copy checked must come once it has taken
    // the interface away.
    EXPECT_TRUE(Eventually([&] { return CallRoutineless(rpcPort_) == rpc__s_unknown_if; }, kStateWaitMs))
        << "the interface is still registered";
    const int copiesBeforeGone = trace.count(sentAgain);
    EXPECT_TRUE(Eventually(
        [&] {
          const int copies = trace.count(sentAgain);
          return copies >= 2 && copies > copiesBeforeGone;
        },
        kStateWaitMs))
        << "two copies sent again, one of them once the interface had gone";
    EXPECT_FALSE(unregistered.load()) << "rpc__unregister returned while a call was in progress";
    gate.open();
    unregister.join();
    caller.join();
  }
  SetCallWait(kStateWaitMs);
  EXPECT_EQ(inProgress, rpc__s_ok);
  EXPECT_EQ(Echo(rpcPort_), rpc__s_unknown_if);

  // Registered again, it is served until the loop ends, and not after.
  ASSERT_TRUE(RegisterEchoInterface());
  EXPECT_EQ(Echo(rpcPort_), rpc__s_ok);
  RAF_Shutdown(0);
  loop.join();
  EXPECT_EQ(EchoUnserved(rpcPort_), rpc__s_comm_failure);
}

TEST_F(FrameworkCallServing, ASocketOpenedWhileTheMainLoopRunsIsServedAndNothingToServeTakesNoThread) {
  const int before = ThreadsAfterAFirstOne();
  std::thread loop([] { tzomain(0, nullptr); });
  ASSERT_TRUE(raf::WaitForMainLoop(kStateWaitMs));
  EXPECT_EQ(Threads(), before + 1) << "the loop's own thread watches its port and the signals";

  OpenEchoSocket(rpcPort_);
  ASSERT_TRUE(RegisterEchoInterface());
  EXPECT_EQ(Echo(rpcPort_), rpc__s_ok);
  EXPECT_EQ(Threads(), before + 3) << "a listener and the call thread of the one call";
  RAF_Shutdown(0);
  loop.join();
  EXPECT_TRUE(Eventually([&] { return Threads() == before; }, kStateWaitMs)) << Threads() << " threads left";
  EXPECT_EQ(EchoUnserved(rpcPort_), rpc__s_comm_failure);
}

}  // namespace
