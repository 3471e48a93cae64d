/*
 * Runs the URL activity subtasks and the HTTP manager inside the test program and reports what a
 * request left behind. ActivitySubtasks sets the environment, makes the URL block and starts the
 * subtasks; checkPage then lends a buffer to a URL's entry, dispatches the request and copies the
 * outcome under the entry's lock. QuickSleeps replaces the library's clock meanwhile, and the
 * console command writes its messages to a file that take() empties.
 */
#include "activity_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "bare_anchor.h"
#include "dp_anchor.h"
#include "eventually.h"
#include "http_manager.h"
#include "url_management.h"
#include "url_rule_start.h"
#include "zev/dp_types.h"
#include "zev0/prodspec.h"
#include "zev0/storage.h"

namespace {

constexpr int32_t kCommonPageSize = 64000;

// A given value wins: with ZEVP_URL_MAX_REPLY_WAIT at "1", just the free-subtask wait is appended.
Settings WithDefaults(Settings settings) {
  for (const auto& [name, value] : Settings{{"ZEVP_URL_MAX_REPLY_WAIT", "45"}, {"ZEVP_URL_MAX_FREE_SUBTASK_WAIT", "1"}}) {
    bool given = false;
    for (const auto& setting : settings) given = given || setting.first == name;
    if (!given) settings.emplace_back(name, value);
  }
  return settings;
}

}  // namespace

// The clock is one for the whole process, so the previous one is kept here and put back by the
// destructor.
QuickSleeps::QuickSleeps() : previous_(bsv1::SetClock(this)) {}
QuickSleeps::~QuickSleeps() { bsv1::SetClock(previous_); }

// The nanoseconds are what remains after the whole seconds: 12.5 seconds since the epoch give 12
// and 500000000.
BSV1_Time QuickSleeps::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return BSV1_Time{seconds.count(), static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                             since - seconds)
                                                             .count())};
}

// Two milliseconds stand for each second asked for, so a sleep of 45 lasts 90 ms.
void QuickSleeps::sleep(unsigned seconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2 * seconds)); }

ActivitySubtasks::ActivitySubtasks(int subtasks, const Settings& settings) {
  const Settings all = WithDefaults(settings);
  // The library reads the proxy settings on the subtasks' threads: they stay set
  // until the subtasks have ended.
  settings_ = std::make_unique<ScopedSettings>(all);
  urls_ = std::make_unique<URLmanagement>(all);
  for (int i = 0; i < subtasks; ++i) ZEVP_CreateHTTPclientWorkTask();
}

// The order matters: the URL block goes while its settings are still in the environment.
ActivitySubtasks::~ActivitySubtasks() {
  urls_.reset();
  settings_.reset();
}

// A URL already listed gets its existing entry, so a second check sees what the first one learned,
// such as the HTTP version. The result is null when add() gives none.
URLrequestEntry* ActivitySubtasks::entry(const std::string& url) {
  for (URLrequestEntry* listed : urls_->entries())
    if (url == listed->URL) return listed;
  return urls_->add(url);
}

PageCheck ActivitySubtasks::checkPage(const std::string& url) {
  PageCheck check;
  URLrequestEntry* page = entry(url);
  if (page == nullptr) return check;
  // The four extra bytes are left out of PageBufferSize. As they are zero, a page that fills all
  // 64000 bytes still ends in a NUL.
  char* lent = static_cast<char*>(ZEV0_GetStorage(kCommonPageSize + 4));
  std::memset(lent, 0, kCommonPageSize + 4);
  BSV1_GetLock(&page->EntryLock);
  page->PageBuffer = lent;
  page->PageBufferSize = kCommonPageSize;
  page->PageLength = 0;
  page->ObjConfirmCount = 1;
  page->ObjRequestOutstanding = 0;
  BSV1_ReleaseLock(&page->EntryLock);
  BSV1_GetTime(&page->RequestStartTime);
  URLactivityTaskBlock* block = ZEVP_LocateFreeActivitySubtask();
  // This waits for the outcome: 1 when the request was answered, whatever its status, and 0 when
  // the reply wait ran out.
  check.dispatched = ZEVP_DispatchActivitySubtask(block, page, page->URL, ZEVP_URL_PAGE_REQUEST, 1, 1, 1);
  // Once abandoned, the subtask leaves the buffer alone; the buffer it may have
  // grown is the entry's.
  BSV1_GetLock(&page->EntryLock);
  check.status = page->RequestStatus;
  check.httpCode = page->RequestDescription.HTTPcode;
  check.text.assign(page->RequestDescription.Text, static_cast<size_t>(page->RequestDescription.TextLength));
  check.pageLength = page->PageLength;
  check.page = page->PageBuffer != nullptr ? std::string(page->PageBuffer) : "";
  check.bufferReplaced = page->PageBuffer != lent;
  check.bufferSize = page->PageBufferSize;
  check.serverType.assign(page->ServerType, static_cast<size_t>(page->ServerTypeLength));
  check.http11 = page->HTTP11;
  check.noHTTP10retry = page->NoHTTP10retry;
  // Frees the buffer the entry holds now, which is the lent one or the larger one that took its
  // place.
  ZEV0_FreeStorage(&page->PageBuffer);
  page->PageBufferSize = 0;
  BSV1_ReleaseLock(&page->EntryLock);
  return check;
}

// The list is copied under its lock, but the pointers are used after the lock is released, so they
// hold only until the subtasks are ended.
std::vector<URLactivityTaskBlock*> ActivitySubtasks::pool() {
  std::vector<URLactivityTaskBlock*> blocks;
  URLmanagementBlock* block = urls_->block();
  BSV1_GetLock(&block->SubtaskListLock);
  for (URLactivityTaskBlock* subtask = block->Subtasks; subtask != nullptr; subtask = subtask->next)
    blocks.push_back(subtask);
  BSV1_ReleaseLock(&block->SubtaskListLock);
  return blocks;
}

// Each try reads the pool afresh, so a subtask added meanwhile counts too. An empty pool passes as
// free.
bool ActivitySubtasks::allFree(int waitMs) {
  return Eventually(
      [this] {
        for (URLactivityTaskBlock* subtask : pool())
          if (subtask->State.load() != ZEVP_SUBTASK_FREE) return false;
        return true;
      },
      waitMs);
}

// Returns once the manager has entered itself in the anchor, so that a later wake() has a thread
// to reach.
RunningHTTPmanager::RunningHTTPmanager(DPAB* anchor) : anchor_(anchor) {
  EXPECT_EQ(ZEVP_CreateProcess(anchor, ZEV_DP_HTTP, nullptr, ZEVP_HTTPmanagerTask, 0, &entry_), 1);
  EXPECT_TRUE(Eventually([&] { return anchor->httpManagerEntry.load() != nullptr; }, kStateWaitMs));
}

// Clearing entry_ makes a second call do nothing, as when the destructor follows an explicit
// stop(). The wait is for a thread count of 0, so any other thread on the anchor must end as well.
void RunningHTTPmanager::stop() {
  if (entry_ == nullptr) return;
  TellToEnd(entry_);
  entry_ = nullptr;
  EXPECT_TRUE(WaitForThreadCount(anchor_, 0));
}

void RunningHTTPmanager::wake() { ZEVP_WakeHTTPmanagerThread(anchor_); }

ScratchDirectory ConsoleCommandOnPath::directory_("zev_tzomesg");

void ConsoleCommandOnPath::SetUp() {
  std::string script = directory_.file("TZOMESG");
  // The stream is a temporary, closed at the end of this statement, so the script is complete
  // before it is made executable. Its echo joins the arguments with single blanks, which gives the
  // message texts the tests compare.
  std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << directory_.file("messages") << "'\n";
  chmod(script.c_str(), 0755);
  const char* path = getenv("PATH");
  setenv("PATH", (directory_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
  unsetenv("ZEV_DMC");
  ZEV0_SetDPstartMode(1);
}

std::string ConsoleCommandOnPath::take() {
  std::string messages = directory_.read("messages");
  directory_.remove("messages");
  return messages;
}
