// DV_Main in a process of its own (a child of the test, since start-up reads its settings
// once per process): the end of an agent whose framework thread, or another thread of its
// start, cannot be made.
#include "dv_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent_process.h"
#include "free_port.h"
#include "run_in_child.h"
#include "scratch_directory.h"
#include "status_monitor.h"
#include "trace_capture.h"
#include "zev0/threads.h"
#include "zevp/data_provider.h"

namespace {

constexpr unsigned kWatchdogSeconds = 60;

// Every thread starts but those of one routine.
class RefusedThreadsOf : public zev0::ThreadStarter {
 public:
  explicit RefusedThreadsOf(void* (*routine)(void*)) : routine_(routine), previous_(zev0::SetThreadStarter(this)) {}
  ~RefusedThreadsOf() override { zev0::SetThreadStarter(previous_); }
  int start(pthread_t* threadId, const pthread_attr_t* attributes, void* (*startRoutine)(void*),
            void* argument) override {
    if (startRoutine == routine_) return EAGAIN;
    return pthread_create(threadId, attributes, startRoutine, argument);
  }

 private:
  void* (*routine_)(void*);
  zev0::ThreadStarter* previous_;
};

// DV_Main with the FILE data provider, its settings those of a test agent; its standard
// error goes to the file.
int RunAgentStart(ProdSpecDirectory& product, const ScratchDirectory& work, const std::string& errors) {
  alarm(kWatchdogSeconds);
  product.use();
  setenv("ZEV_WORK_PATH", work.path().c_str(), 1);
  setenv("ZEVP_META_PATH", work.path().c_str(), 1);
  setenv("ZEVA_DCH_PORT", std::to_string(FreeLoopbackPort()).c_str(), 1);
  setenv("ZEVA_RAF_PORT", std::to_string(FreeLoopbackPort()).c_str(), 1);
  setenv("ZEVP_DPCONSOLE_PORT", std::to_string(FreeConsoleBase()).c_str(), 1);
  setenv("ZEVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QFEB0_HOSTNAME", "localhost", 1);
  if (std::freopen(errors.c_str(), "w", stderr) == nullptr) return -1;
  char program[] = "zeva350";
  char file[] = "FILE";
  char* arguments[] = {program, file, nullptr};
  return DV_Main(2, arguments);
}

// A data provider with no framework to serve would run on: the agent ends it and returns.
TEST(DVMainTest, WithoutItsFrameworkThreadTheAgentEndsItsDataProviderAndReturns) {
  ProdSpecDirectory product;
  product.write(AgentProcess::DefaultProduct());
  ScratchDirectory work("zev_dv_main");
  RunInChild([&] {
    TraceCapture trace("*=0x90");
    RefusedThreadsOf refused(startRAF);
    EXPECT_EQ(RunAgentStart(product, work, work.file("errors")), 1);
    EXPECT_TRUE(trace.contains("Error: startRAF thread failed creation")) << trace.take();
    EXPECT_TRUE(trace.contains("Thread for DP <FILE> completed."));
    EXPECT_FALSE(trace.contains("startup complete."));
  });
}

// Ended for want of a thread, the start is no clean end: status 1 and one line that says
// which thread could not be made.
TEST(DVMainTest, AStartWithoutOneOfItsThreadsEndsWithOneAndItsLine) {
  const struct {
    const char* title;
    void* (*routine)(void*);
    const char* named;
  } cases[] = {
      {"the framework's main loop", startRAF, "no thread for the framework's main loop could be made"},
      {"the status monitor", monitorDPStatus, "no thread for the data-provider status monitor could be made"},
      {"the data provider", ZEVP_StartDataProvider, "no thread for the FILE data provider could be made"},
  };
  ProdSpecDirectory product;
  product.write(AgentProcess::DefaultProduct());
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.title);
    ScratchDirectory work("zev_dv_main");
    RunInChild([&] {
      TraceCapture trace("*=0x80");
      RefusedThreadsOf refused(refusal.routine);
      EXPECT_EQ(RunAgentStart(product, work, work.file("errors")), 1);
      std::fflush(stderr);
      const std::string errors = work.read("errors");
      EXPECT_EQ(errors.rfind(std::string("zeva350: ") + refusal.named + " (Resource temporarily unavailable)", 0), 0u)
          << errors;
      EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    });
  }
}

}  // namespace
