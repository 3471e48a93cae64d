// File servers that wait for their file or sleep between passes end when their
// data provider shuts down, well within the shut-down's bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "accepted_registrations.h"
#include "application_entry.h"
#include "data_provider_run.h"
#include "dch_work_queue.h"
#include "dp_shutdown.h"
#include "file_server.h"
#include "io_entry.h"
#include "model_records.h"
#include "parsed_application.h"
#include "process_entry.h"
#include "scratch_directory.h"

namespace {

int64_t Now() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return now.seconds;
}

// Each second of the clock lasts this long. The servers' steps and end pauses take some
// fifty of the shut-down's 180 seconds; the rest, over five seconds of real time, is
// room for a busy machine's delays in ending the threads (0.7 seconds measured), which
// the clock counts as seconds of the wait.
constexpr std::chrono::milliseconds kRealPerSecond(40);
// A shut-down that waited its bound beside the clock takes 180 real seconds. One that keeps
// to the clock's bound (checked below) sleeps at most 36 looks of 200 ms: half of the 180
// seconds tells the two apart with room for any busy machine's delays.
constexpr std::chrono::seconds kRealBound = std::chrono::seconds(ZEVP_SHUTDOWN_WAIT_SECONDS) / 2;

TEST(FileServerShutdownTest, WaitingAndSleepingFileServersEndWithinTheBound) {
  ScratchDirectory files;
  files.write("sleeping.log", "a\n");
  // A poll group of a long time-to-live sleeps 300 seconds between passes.
  ParsedApplication application({"//APPL FileApp", "//NAME Sleeping P 3600", "//SOURCE FILE " + files.file("sleeping.log"),
                                 "//ATTRIBUTES ';'", "Text D 64", "//NAME Waiting E 60",
                                 "//SOURCE FILE " + files.file("missing.log"), "//ATTRIBUTES ';'", "Text D 64"});
  AcceptedRegistrations agent;
  ScaledClock clock(kRealPerSecond);
  DPAB* anchor = application.anchor();
  SourceEntry* sleeping = application.source(0);
  SourceEntry* waiting = application.source(1);
  ZEVP_StoreSourceState(sleeping, ZEVP_Ready);
  ZEVP_StoreSourceState(waiting, ZEVP_Ready);
  ZEVP_CheckAndStartFileServer(anchor, ZEVP_FileServer);
  ASSERT_EQ(ZEVP_ActiveThreadCount(anchor), 2);
  ASSERT_TRUE(WaitUntil([&] { return ZEVP_SourceStateOf(sleeping) == ZEVP_Input && ZEVP_FileWaitPending(waiting->IO) != 0; }));

  auto realStart = std::chrono::steady_clock::now();
  int64_t start = Now();
  ZEVP_ShutdownCleanUp(anchor, 1);
  EXPECT_EQ(ZEVP_ActiveThreadCount(anchor), 0);
  EXPECT_LT(Now() - start, 180) << "the shut-down's bound";
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, kRealBound);
}

}  // namespace
