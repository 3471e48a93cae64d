/*
 * Drives file server threads from a test: the test's thread starts them, lets their sleeps pass
 * and collects what they asked for. A server's request reaches Answer through the overridden
 * queueAndWaitDCHstatus routine, which records it and sets the source's new state. The request
 * list, failure counts and one-shot actions are shared by both sides under mutex_. Answer finds
 * the fixture through one global pointer, so only one fixture may live at a time. The usual order
 * is start, firstPass, then file changes each followed by nextPass.
 */
#include "file_server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

#include "application_entry.h"
#include "bare_anchor.h"
#include "dp_log_capture.h"
#include "eventually.h"
#include "file_server.h"
#include "io_entry.h"
#include "model_records.h"
#include "process_entry.h"
#include "text_patterns.h"

namespace {

std::atomic<FileServerFixture*> active{nullptr};

std::vector<std::string> WithDirectory(const std::vector<std::string>& lines, const std::string& directory) {
  std::vector<std::string> result;
  for (const std::string& line : lines) result.push_back(ReplacedEverywhere(line, "%DIR%", directory));
  return result;
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
  return text;
}

}  // namespace

// files_ is declared before application_, so the scratch path exists by the time %DIR% is replaced
// in the metafile; swapping the members would break this.
FileServerFixture::FileServerFixture(const std::vector<std::string>& metafile)
    : files_("zev_monitored"), application_(WithDirectory(metafile, files_.path())) {
  overrides_.routines().queueAndWaitDCHstatus = Answer;
  active = this;
}

FileServerFixture::~FileServerFixture() {
  DPAB* anchor = application_.anchor();
  // The end is told before the clock opens, so that a server leaving its sleep finds it instead of
  // starting another pass.
  TellEveryThreadToEnd(anchor);
  clock_.open();
  // Ending servers may still ask for offline, so active and the members Answer uses must outlast
  // the threads.
  EXPECT_TRUE(WaitForThreadCount(anchor, 0)) << "the file servers did not end";
  active = nullptr;
}

void FileServerFixture::start(int32_t state) {
  for (TableEntry* table = application_.application()->FirstTable; table != nullptr; table = table->next)
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next)
      ZEVP_StoreSourceState(source, state);
  ZEVP_CheckAndStartFileServer(anchor(), ZEVP_FileServer);
}

bool FileServerFixture::firstPass(int servers) {
  for (int i = 0; i < servers; ++i)
    if (!clock_.waitForSleeper(kStateWaitMs)) return false;
  return true;
}

bool FileServerFixture::nextPass(int servers) {
  release(servers);
  return firstPass(servers);
}

void FileServerFixture::release(int servers) {
  for (int i = 0; i < servers; ++i) clock_.release();
}

// Returns with the last sleep released, not with the servers asleep again: passSleeps(2) waits,
// releases, waits and releases, and firstPass must follow to catch the next sleep.
bool FileServerFixture::passSleeps(int count) {
  for (int i = 0; i < count; ++i) {
    if (!clock_.waitForSleeper(kStateWaitMs)) return false;
    clock_.release();
  }
  return true;
}

void FileServerFixture::signalFileServers() {
  DPAB* anchor = application_.anchor();
  BSV1_GetLock(&anchor->fileIOListLock);
  for (IOEntry* io = anchor->fileIOEntries; io != nullptr; io = io->NextOfKind) ZEVP_WakeFileServer(io);
  BSV1_ReleaseLock(&anchor->fileIOListLock);
}

std::vector<std::string> FileServerFixture::takeRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> taken;
  // The swap empties the list under the lock, so a request recorded meanwhile goes to the next
  // take.
  taken.swap(requests_);
  return taken;
}

std::vector<std::string> FileServerFixture::takeRows() {
  std::vector<std::string> rows;
  // Takes the online and offline requests too and drops them; "row 17 Text='a'" comes back as "17
  // Text='a'".
  for (const std::string& request : takeRequests())
    if (request.compare(0, 4, "row ") == 0) rows.push_back(request.substr(4));
  return rows;
}

std::vector<std::string> FileServerFixture::takeLog() const { return TakeDPlogMessages(application_.anchor()); }

std::vector<std::string> FileServerFixture::takeLog(int number) const {
  return TakeDPlogMessages(application_.anchor(), number);
}

void FileServerFixture::failRows(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingRows_ = count;
}

void FileServerFixture::failOnlines(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingOnlines_ = count;
}

void FileServerFixture::onNextRow(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  onNextRow_ = std::move(action);
}

void FileServerFixture::onNextOnline(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  onNextOnline_ = std::move(action);
}

// As the agent answers: online and a row make the source Active, offline Ready; a
// failing row leaves it Inactive and a failing online Ready, as a time-out does.
void FileServerFixture::Answer(DPAB*, ProcessEntry*, SourceEntry* source) {
  FileServerFixture* fixture = active.load();
  if (fixture == nullptr) return;
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(fixture->mutex_);
    // Answered on the file server's own thread, which waits for the answer.
    switch (ZEVP_SourceStateOf(source)) {
      case ZEVP_Ready:
        fixture->requests_.push_back("online");
        // Taken before the failure check, so the action runs for a failed online too; the swap
        // leaves onNextOnline_ empty, hence once.
        action.swap(fixture->onNextOnline_);
        if (fixture->failingOnlines_ > 0) {
          --fixture->failingOnlines_;
          break;
        }
        ZEVP_StoreSourceState(source, ZEVP_Active);
        break;
      case ZEVP_Inactive:
        fixture->requests_.push_back("offline");
        ZEVP_StoreSourceState(source, ZEVP_Ready);
        break;
      case ZEVP_Output:
        fixture->requests_.push_back("row " + std::to_string(source->DataSequence) + " " + Joined(ValuesOf(source)));
        if (fixture->failingRows_ > 0) {
          --fixture->failingRows_;
          ZEVP_StoreSourceState(source, ZEVP_Inactive);
        } else {
          ZEVP_StoreSourceState(source, ZEVP_Active);
        }
        action.swap(fixture->onNextRow_);
        break;
      default:
        fixture->requests_.push_back("state " + std::to_string(ZEVP_SourceStateOf(source)));
    }
  }
  // Run after the lock is released, since an action may call fixture methods that lock mutex_,
  // which one thread cannot lock twice.
  if (action) action();
}
