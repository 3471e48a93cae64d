/*
 * Runs a test's traffic against a DCH host process and turns the library's blocking waits into
 * calls with a time limit. The fixture starts the host on the port the library in this process was
 * set up with, and ends it after the test, checking its exit status and error text. Test data goes
 * in through raw peers as requests with a status reply; rows, notices and texts come back through
 * consumer verbs running on threads of their own. Those threads differ in ownership: a row wait is
 * cancelled and joined, while a status wait or a text query is detached and keeps its state alive
 * itself.
 */
#include "dch_road_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "dch/dch_api.h"
#include "dch_test_settings.h"

namespace {

constexpr int kRowBufferSize = 8192;
// Only a bound on a hang: the host ends as soon as it can, which on a busy machine may
// be seconds after SIGTERM.
constexpr int kHostEndWaitMs = 30000;

// The library reads its DCH settings once, with its first transport: one port for
// every host this process starts.
unsigned short LibraryPort() {
  // The static initializer runs once, so later fixtures get the same port, and it is chosen before
  // the library is initialized.
  static const unsigned short port = [] {
    unsigned short free = LoopbackDCHPort();
    DCH_api_init();
    return free;
  }();
  return port;
}

// The message with which a cancelled wait ends.
bool IsInterrupt(const std::string& message) {
  // A row has at least two fields, so a lone source name field with this text cannot be mistaken
  // for one.
  std::vector<rawdch::Field> fields;
  return rawdch::SplitFields(message, &fields) && fields.size() == 1 && fields[0].type == rawdch::kSourceName &&
         rawdch::FromNetworkCode(fields[0].value) == "-TERMINATE-";
}

}  // namespace

// The row is filled while the fields are checked, so after false it may hold part of a message.
// Two fields alone make a valid row without values.
bool ReadRow(const std::string& message, Row* row) {
  std::vector<rawdch::Field> fields;
  if (!rawdch::SplitFields(message, &fields) || fields.size() < 2) return false;
  if (fields[0].type != rawdch::kSourceName || fields[1].type != rawdch::kControlField) return false;
  row->sourceName = rawdch::FromNetworkCode(fields[0].value);
  row->controlField = rawdch::Big16(fields[1].value, 0);
  row->values.clear();
  for (size_t i = 2; i < fields.size(); ++i) {
    if (fields[i].type != rawdch::kAttrRawValue) return false;
    row->values.push_back(fields[i].value);
  }
  return true;
}

// Any length but four bytes yields 0, which a caller cannot tell from a real count of zero.
int32_t CounterValue(const std::string& value) {
  int32_t number = 0;
  if (value.size() == sizeof number) std::memcpy(&number, value.data(), sizeof number);
  return number;
}

// --- Waiters ------------------------------------------------------------------------

RowWaiter::RowWaiter(const char* applName, const char* attrGroup)
    : handle_(dc_waitOnDataInitialize(applName, attrGroup)) {}

RowWaiter::~RowWaiter() {
  if (handle_ != nullptr) dc_waitOnDataDestroy(handle_);
}

std::string RowWaiter::next(int waitMs) {
  std::vector<std::string> rows = next(1, waitMs);
  return rows.empty() ? std::string() : rows.front();
}

std::vector<std::string> RowWaiter::next(size_t count, int waitMs) {
  std::vector<std::string> rows;
  if (handle_ == nullptr) return rows;
  std::mutex lock;
  std::condition_variable arrived;
  bool ended = false;
  std::thread waiting([&] {
    for (size_t taken = 0; taken < count; ++taken) {
      char buffer[kRowBufferSize] = {};
      int result = dc_waitOnData(handle_, buffer, sizeof buffer);
      // The first four bytes give the total length: 00 00 00 16 makes a message of 22 bytes. The
      // cap keeps a larger length from reading past the buffer, and a buffer left zeroed gives an
      // empty message.
      std::string message(buffer, std::min<size_t>(rawdch::Big32(std::string(buffer, 4), 0), sizeof buffer));
      // After a cancel the verb answers -1 for every later row too: the buffer tells.
      if (result == 1 || IsInterrupt(message)) break;
      std::lock_guard<std::mutex> guard(lock);
      rows.push_back(std::move(message));
      arrived.notify_one();
    }
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    arrived.notify_one();
  });
  std::unique_lock<std::mutex> guard(lock);
  // Each arrival restarts the time, so three rows at 2000 ms may take almost 6000 ms. After the
  // last row the loop waits once more, for the thread to report its end.
  for (size_t seen = 0; !ended; seen = rows.size())
    if (!arrived.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return ended || rows.size() > seen; }))
      break;
  bool waitingStill = !ended;
  // The thread needs this lock to store a row or report its end, so joining with it held would
  // deadlock. The join must come before the return because the thread uses this function's locals.
  guard.unlock();
  if (waitingStill) dc_waitOnDataCancel(handle_);
  waiting.join();
  return rows;
}

StatusWaiter::StatusWaiter() : handle_(dc_waitForDPStatusInitialize()) {}

StatusWaiter::~StatusWaiter() {
  if (handle_ != nullptr && !spent_) dc_waitForDPStatusDestroy(handle_);
}

namespace {

// One wait for a notice, shared by the waiter and the thread that waits.
struct NoticeWait {
  std::mutex lock;
  bool abandoned = false;  // the waiter gave up: the thread owns the handle
  std::promise<std::string> notice;
};

}  // namespace

// The detached thread may outlive this call and the waiter, so it holds the shared state and a
// copy of the handle, never the object itself.
std::string StatusWaiter::next(int waitMs) {
  if (handle_ == nullptr || spent_) return {};
  auto wait = std::make_shared<NoticeWait>();
  std::future<std::string> heard = wait->notice.get_future();
  DCHclient* handle = handle_;
  std::thread([handle, wait] {
    const char* text = dc_waitForDPStatus(handle);
    std::lock_guard<std::mutex> guard(wait->lock);
    if (wait->abandoned)
      dc_waitForDPStatusDestroy(handle);
    else
      wait->notice.set_value(text != nullptr ? text : "");
  }).detach();
  if (heard.wait_for(std::chrono::milliseconds(waitMs)) == std::future_status::ready) return heard.get();
  std::lock_guard<std::mutex> guard(wait->lock);
  // A notice may arrive between the time-out and taking the lock. The thread has then already
  // passed its check of abandoned and will not destroy the handle, so the notice is returned and
  // the waiter keeps ownership.
  if (heard.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return heard.get();
  wait->abandoned = true;
  spent_ = true;
  return {};
}

// The result has one entry per requested notice, with empty ones sorted first. If the second of
// three times out, the third returns at once, giving two empty strings and the notice.
std::vector<std::string> StatusWaiter::nextSorted(int count, int waitMs) {
  std::vector<std::string> notices;
  for (int i = 0; i < count; ++i) notices.push_back(next(waitMs));
  std::sort(notices.begin(), notices.end());
  return notices;
}

// --- Fixture ------------------------------------------------------------------------

DCHroadTest::DCHroadTest(unsigned watchdogSeconds)
    : watchdogSeconds_(watchdogSeconds), host_(std::make_unique<DCHhostProcess>(LibraryPort())) {}

// A wait that hangs ends the test program (SIGALRM) rather than the run.
void DCHroadTest::SetUp() {
  // Set before the host starts, so a hanging start is covered too.
  alarm(watchdogSeconds_);
  ASSERT_TRUE(host_->startReady(hostSettings())) << host_->failure();
}

void DCHroadTest::TearDown() {
  // The watchdog stops here, leaving the host's end bounded by its own wait.
  alarm(0);
  int status = host_->terminate(kHostEndWaitMs);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(host_->errorText().find("Sanitizer"), std::string::npos) << host_->errorText();
  if (HasFailure()) std::cerr << "The host's trace:\n" << host_->traceText();
}

void DCHroadTest::syncWithServer() {
  rawdch::UdpPeer peer(port());
  // An offline for a handle no store holds: answered -1, after what came before.
  EXPECT_TRUE(peer.exchange(rawdch::OfflineRequest(1), kAnswerWaitMs).valid);
}

// The verb waits again after each time-out while no answer comes, so it runs on a
// thread of its own, left to itself when the answer does not come in time.
std::string ConsumerText(int (*verb)(int*, char**, const char*, short), const char* applName) {
  // After a time-out the thread still runs, so it shares the promise and copies the name, as the
  // caller's pointer may be gone. The flag keeps a null name distinct from an empty one.
  auto answer = std::make_shared<std::promise<std::string>>();
  std::future<std::string> answered = answer->get_future();
  std::string name = applName != nullptr ? applName : "";
  bool named = applName != nullptr;
  std::thread([verb, answer, name, named] {
    int length = 0;
    char* text = nullptr;
    int result = verb(&length, &text, named ? name.c_str() : nullptr, kAnswerWaitMs / 1000);
    answer->set_value(result == 0 && text != nullptr ? std::string(text, static_cast<size_t>(length)) : "<none>");
    free(text);
  }).detach();
  if (answered.wait_for(std::chrono::milliseconds(kAnswerWaitMs)) != std::future_status::ready) return "<no answer>";
  return answered.get();
}

std::string DCHroadTest::Text(int (*verb)(int*, char**, const char*, short), const char* applName) {
  return ConsumerText(verb, applName);
}

// A failed assertion leaves only this helper; the calling test goes on unless it checks for fatal
// failures.
void DCHroadTest::registerApplication(rawdch::Peer& peer, const std::string& applName,
                                      const std::vector<rawdch::Group>& groups) {
  rawdch::StatusReply reply = peer.exchange(rawdch::RegisterRequest(applName, "appl help", groups), kAnswerWaitMs);
  ASSERT_TRUE(reply.valid);
  ASSERT_EQ(reply.status, 0) << "register " << applName;
}

uint32_t DCHroadTest::online(rawdch::Peer& peer, const std::string& applName, const std::string& attrGroup,
                             const std::string& sourceName) {
  rawdch::StatusReply reply = peer.exchange(rawdch::OnlineRequest(applName, attrGroup, sourceName), kAnswerWaitMs);
  EXPECT_TRUE(reply.valid && reply.hasHandle);
  EXPECT_EQ(reply.status, 0) << "online " << applName << "/" << attrGroup << "/" << sourceName;
  return reply.handle;
}

std::string DCHroadTest::NameAndCountRequest(uint32_t handle, const std::string& name, uint32_t count) {
  rawdch::Message request = rawdch::DataRequest(handle, 0x11);
  request.text(rawdch::kAttrName, "NAME").text(rawdch::kAttrValue, name);
  request.text(rawdch::kAttrName, "CNT").u32(rawdch::kAttrValue, count);
  return request.bytes();
}

int32_t DCHroadTest::sendNameAndCount(rawdch::Peer& peer, uint32_t handle, const std::string& name, uint32_t count) {
  rawdch::StatusReply reply = peer.exchange(NameAndCountRequest(handle, name, count), kAnswerWaitMs);
  EXPECT_TRUE(reply.valid);
  // INT32_MIN marks a missing or malformed reply, keeping it apart from ordinary statuses such as
  // 0 or -1.
  return reply.valid ? reply.status : INT32_MIN;
}
