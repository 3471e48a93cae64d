// The DCH client routine in a FILE data provider started as the agent starts one,
// against the agent's DCH server in its host program on loopback: the built-in
// log application and a metafile's application registered and online, rows of a
// source that the test thread owns (as a file server will) reaching a parked
// consumer, a host that restarts between two rows, a start with nobody
// listening, delayed offlines, orders that are no requests, and the shut-down.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application_entry.h"
#include "dch_client_routine.h"
#include "dch_comm.h"
#include "dch_work_queue.h"
#include "dch_road_fixture.h"
#include "dp_anchor.h"
#include "dp_log.h"
#include "hand_built_model.h"
#include "loopback_engine.h"
#include "metafile_parser.h"
#include "model_release.h"
#include "process_entry.h"
#include "routine_overrides.h"
#include "running_provider.h"
#include "stdout_capture.h"
#include "source_entry.h"
#include "table_entry.h"
#include "text_patterns.h"
#include "trace_capture.h"
#include "zev/dp_types.h"
#include "zev0/storage.h"

namespace {

using std::chrono::steady_clock;

// Guards for what comes only after several threads' turns (the host's end, the
// periodic task's offline of an expired copy): far beyond a healthy run's time.
constexpr int kEndWaitMs = 30000;

constexpr int kOnline = 0x1015;
constexpr int kOffline = 0x1025;

// An application of one group with two sources on this host, which the agent knows
// by one name; with a time to live of 0 an offline is not postponed.
std::string PairMetafile(const std::string& application, int timeToLive) {
  return "//APPL " + application + "\n//NAME Grp P " + std::to_string(timeToLive) +
         "\n//SOURCE BASE one\n//SOURCE BASE two\n//ATTRIBUTES ';'\nName D 8\nText D 16\n";
}

// Two groups with a time to live, each with a source on this host.
const std::vector<std::string> kAbc = {"//APPL Abc",       "//NAME Grp P 60",  "//SOURCE BASE one", "//ATTRIBUTES ';'",
                                       "Name D 8",         "Text D 16",        "//NAME Grp2 P 60",  "//SOURCE BASE two",
                                       "//ATTRIBUTES ';'", "Name D 8"};

std::string Notice(const std::string& appl, const std::string& group, const std::string& source, int code) {
  return appl + "," + group + "," + source + "," + std::to_string(code);
}

bool WaitFor(const std::function<bool()>& condition) {
  auto deadline = steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
  while (!condition()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The next notice of an application (the agent's own action log has notices too),
// of one request code when one is given; empty when none came within the time. The
// waiter is spent after a time-out.
std::string NextOf(StatusWaiter& status, const std::string& application, int waitMs, int code = 0) {
  auto deadline = steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    std::string notice = status.next(static_cast<int>(std::max<long>(left, 0)));
    bool ofCode = code == 0 || (notice.size() > 4 && notice.compare(notice.size() - 4, 4, std::to_string(code)) == 0);
    if (notice.empty() || (notice.rfind(application + ",", 0) == 0 && ofCode)) return notice;
  }
}

// The sources whose copies wait on the delayed-offline queue, in order.
std::vector<SourceEntry*> OfflineCopies(DPAB* anchor) {
  std::vector<SourceEntry*> copied;
  BSV1_GetLock(&anchor->offlineQueueLock);
  for (SourceEntry* copy = anchor->delayedOfflineQueue; copy != nullptr; copy = copy->NextInOfflineQueue)
    copied.push_back(copy->CopiedFrom);
  BSV1_ReleaseLock(&anchor->offlineQueueLock);
  return copied;
}

// The DCH client's connection state, read as the link changes it.
int32_t ConnectionStateOf(DPAB* anchor) {
  DCHcomm* link = anchor->dchLink.load();
  BSV1_GetLock(&link->SendLock);
  int32_t state = link->ConnectionState;
  BSV1_ReleaseLock(&link->SendLock);
  return state;
}

// The position of a text in the trace, or npos.
size_t Where(const std::string& trace, const std::string& text, size_t from = 0) { return trace.find(text, from); }

// Holds the DCH client as it finishes a request of the source, between the state the order
// left and the completion: the client completes a request under its owner's mutex, and the
// gate's entry owns the source until the gate is gone.
class FinishGate {
 public:
  FinishGate(DPAB* anchor, SourceEntry* source)
      : owner_(anchor), source_(source), previous_(ZEVP_SourceOwnerOf(source)) {
    ZEVP_SetSourceOwner(source, owner_.entry());
    pthread_mutex_lock(&owner_.entry()->mutex);
  }
  // Once the requests of the source are done and it is the gate's again (a thread that
  // lends it to itself gives it back), it goes back to its owner.
  ~FinishGate() {
    open();
    EXPECT_TRUE(WaitFor([this] {
      return ZEVP_IsDCHenqueued(source_) == 0 && ZEVP_SourceOwnerOf(source_) == owner_.entry();
    }));
    ZEVP_SetSourceOwner(source_, previous_);
  }
  FinishGate(const FinishGate&) = delete;
  FinishGate& operator=(const FinishGate&) = delete;

  void open() {
    if (!closed_) return;
    closed_ = false;
    pthread_mutex_unlock(&owner_.entry()->mutex);
  }

 private:
  SourceOwner owner_;
  SourceEntry* source_;
  ProcessEntry* previous_;
  bool closed_ = true;
};

class DCHclientRoutineTest : public DCHroadTest {
 protected:
  void SetUp() override {
    DCHroadTest::SetUp();
    if (HasFatalFailure()) return;
    UseLoopbackDCHhost();
    char pattern[] = "/tmp/zev_dchclient_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = std::string(pattern) + "/";
    std::ofstream file(directory_ + "abc.mdl");
    for (const std::string& line : kAbc) file << line << "\n";
    std::ofstream(directory_ + "pair.mdl") << PairMetafile("Pair", 0);
    std::ofstream(directory_ + "held.mdl") << PairMetafile("Held", 60);
  }
  void TearDown() override {
    provider_.reset();
    std::filesystem::remove_all(directory_);
    DCHroadTest::TearDown();
  }

  // A FILE data provider with its log online.
  DPAB* start() {
    provider_ = std::make_unique<RunningDataProvider>(ZEV_DP_FILE, directory_);
    EXPECT_TRUE(provider_->waitForLogOnline());
    return provider_->anchor();
  }
  // A data provider started while no agent answers (a reply wait of a second).
  DPAB* startWithoutAgent() {
    UseShortDCHreplyWait();
    EXPECT_NE(host().terminate(kEndWaitMs), -1);
    provider_ = std::make_unique<RunningDataProvider>(ZEV_DP_FILE, directory_);
    return provider_->anchor();
  }
  // The first source of abc.mdl's application, loaded with no agent there: its
  // registration waits for the agent. Null when it does not.
  SourceEntry* abcWaitingForAgent(DPAB* anchor) {
    ApplicationEntry* abc = load(anchor);
    SourceEntry* first = abc != nullptr ? SourceOf(abc, 0) : nullptr;
    const bool waiting = first != nullptr && ZEVP_SourceStateOf(first) == ZEVP_Pending;
    EXPECT_TRUE(waiting) << "no agent answered its registration";
    return waiting ? first : nullptr;
  }
  // The application of a metafile of the folder, loaded and registered through the model.
  ApplicationEntry* load(DPAB* anchor, const char* metafile = "abc.mdl") {
    int definitionError = 0, alreadyLoaded = 0;
    return ZEVP_ConstructApplDataModel(anchor, metafile, 0, &definitionError, &alreadyLoaded, 0, 1);
  }
  // The two sources of a pair metafile's application, loaded on a started provider;
  // null when it cannot be.
  std::vector<SourceEntry*> loadPair(const char* metafile) {
    DPAB* anchor = start();
    ApplicationEntry* application = anchor != nullptr ? load(anchor, metafile) : nullptr;
    SourceEntry* one = application != nullptr ? SourceOf(application, 0) : nullptr;
    if (one == nullptr || one->next == nullptr) return {nullptr, nullptr};
    return {one, one->next};
  }
  static SourceEntry* SourceOf(ApplicationEntry* application, int group) {
    TableEntry* table = application->FirstTable;
    for (int i = 0; i < group && table != nullptr; ++i) table = table->next;
    return table != nullptr ? table->FirstSource : nullptr;
  }
  static std::string LogSourceName(DPAB* anchor) { return anchor->logSource.load()->pSourceNodeName; }

  // Returns once every log message queued so far has gone to the agent and the log server
  // is done with them: it sends them one at a time, in order, so a message of the test's
  // own queued after them comes back as a row after them. The automation server queues
  // its message ("DP automation server active") before it serves. The row reaches the
  // agent before the DCH client has finished its request and the server has left the
  // message, so a message of no number follows it, which the server only traces as it
  // takes it.
  void awaitLogSent(DPAB* anchor) {
    ASSERT_TRUE(WaitFor([anchor] {
      BSV1_GetLock(&anchor->heldActionLock);
      bool serving = anchor->automationServerEntry != nullptr;
      BSV1_ReleaseLock(&anchor->heldActionLock);
      return serving && ZEVP_SourceStateOf(anchor->logSource) == ZEVP_Active;
    }));
    RowWaiter rows("DVAgent", "DPLOG");
    syncWithServer();
    ASSERT_TRUE(rows.parked());
    ZEVP_SendDPlogMessage(anchor, 18, "sent.log");
    auto sent = [](const std::vector<std::string>& texts) {
      return std::any_of(texts.begin(), texts.end(),
                         [](const std::string& text) { return text.find("sent.log") != std::string::npos; });
    };
    EXPECT_TRUE(sent(LogTextsUntil(rows, sent, kAnswerWaitMs))) << "the test's own log message came back as a row";

    TraceCapture trace("*=0x80");
    auto* unnumbered = static_cast<DPlogWorkEntry*>(ZEV0_GetStorage(sizeof(DPlogWorkEntry)));
    ASSERT_NE(unnumbered, nullptr);
    std::memset(unnumbered, 0, sizeof(DPlogWorkEntry));
    unnumbered->number = -1;
    ZEVP_EnqueueDPlogRequest(anchor, unnumbered);
    EXPECT_TRUE(WaitFor([&trace] { return trace.contains("Invalid DP log message number -1"); }))
        << "the log server took the message after the test's own";
  }

  // One row of the source to a consumer parked for it: its values.
  std::vector<std::string> sendRow(SourceOwner& owner, SourceEntry* source, const std::string& name,
                                   const char* application = "Abc") {
    RowWaiter rows(application, "Grp");
    syncWithServer();
    EXPECT_TRUE(rows.parked());
    SetAttributeValue(source, "Name", name);
    SetAttributeValue(source, "Text", name + " text");
    EXPECT_EQ(owner.order(source, ZEVP_Output), ZEVP_Active);
    Row row;
    if (!ReadRow(rows.next(kAnswerWaitMs), &row)) return {};
    return row.values;
  }

  HeldClock clock_;
  std::string directory_;
  std::unique_ptr<RunningDataProvider> provider_;
};

TEST_F(DCHclientRoutineTest, TheLogAndAMetafilesApplicationGoOnlineAndAnOwnedSourcesRowsReachTheConsumer) {
  StatusWaiter status;
  syncWithServer();
  TraceCapture trace("*=0x90 storage=0x80");
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(NextOf(status, "DVAGENT", kAnswerWaitMs), Notice("DVAGENT", "DPLOG", LogSourceName(anchor), kOnline));

  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  SourceEntry* one = SourceOf(abc, 0);
  EXPECT_EQ(ZEVP_SourceStateOf(one), ZEVP_Ready) << "registered";
  SourceOwner owner(anchor);
  EXPECT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active);
  EXPECT_EQ(NextOf(status, "ABC", kAnswerWaitMs), Notice("ABC", "GRP", "localhost", kOnline));
  EXPECT_TRUE(trace.contains("Automation enabled for subnode localhost"));
  EXPECT_TRUE(trace.contains("Rule enabled for subnode localhost"));

  EXPECT_EQ(sendRow(owner, one, "alpha"), (std::vector<std::string>{"alpha", "alpha text"}));
  EXPECT_EQ(sendRow(owner, one, "beta"), (std::vector<std::string>{"beta", "beta text"}));
}

// The registration works on the whole application under the model's locks, which come
// before a source's: copies of a group's attribute list, made as it is parsed, take a
// source's lock under the group's. Under ThreadSanitizer the two orders meet here.
TEST_F(DCHclientRoutineTest, AGroupOfTwoSourcesIsRegisteredUnderTheModelsLockOrder) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  std::ofstream(directory_ + "two.mdl") << "//APPL Two\n//NAME Grp P 60\n//SOURCE BASE one\n//SOURCE BASE two\n"
                                           "//ATTRIBUTES ';'\nName D 8\n";
  int definitionError = 0, alreadyLoaded = 0;
  ApplicationEntry* two = ZEVP_ConstructApplDataModel(anchor, "two.mdl", 0, &definitionError, &alreadyLoaded, 0, 1);
  ASSERT_NE(two, nullptr);
  SourceEntry* first = two->FirstTable->FirstSource;
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(ZEVP_SourceStateOf(first), ZEVP_Ready) << "registered";
  EXPECT_EQ(ZEVP_SourceStateOf(first->next), ZEVP_Ready);
  EXPECT_NE(first->next->FirstAttribute, nullptr) << "the second source has its copy of the attributes";
}

// The row of one log message as the consumer receives it.
struct LogRow {
  std::string time, name, type, category, text, version;
};
bool ReadLogRow(const std::string& message, LogRow* row) {
  Row raw;
  if (!ReadRow(message, &raw) || raw.values.size() != 6) return false;
  *row = {raw.values[0], raw.values[1], raw.values[2], raw.values[3], raw.values[4], raw.values[5]};
  return true;
}
std::string Trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

TEST_F(DCHclientRoutineTest, LogMessagesArriveAsRowsOfTheLogApplication) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  // The automation server's own message ("DP automation server active") goes before the test's.
  ASSERT_TRUE(WaitFor([anchor] {
    BSV1_GetLock(&anchor->heldActionLock);
    bool serving = anchor->automationServerEntry != nullptr;
    BSV1_ReleaseLock(&anchor->heldActionLock);
    return serving;
  }));
  ASSERT_TRUE(WaitFor([anchor] { return !zevp::DPlogQueued(anchor) && ZEVP_SourceStateOf(anchor->logSource) == ZEVP_Active; }));
  RowWaiter rows("DVAgent", "DPLOG");
  syncWithServer();
  ASSERT_TRUE(rows.parked());
  // Sends a message and takes its row and what was printed (gtest prints there too:
  // the checks come after).
  std::vector<std::string> printed;
  auto send = [&](int32_t number, const char* insert, LogRow* row) {
    StdoutCapture out;
    ZEVP_SendDPlogMessage(number == 0 ? nullptr : anchor, number, insert);
    bool read = ReadLogRow(rows.next(kAnswerWaitMs), row);
    // The automation server's message may have left the log queue and still be on
    // its way to the agent when the test parked: its row comes first then.
    if (read && row->text == "DP automation server active") read = ReadLogRow(rows.next(kAnswerWaitMs), row);
    printed = out.takeLines();

    return read;
  };

  LogRow row;
  ASSERT_TRUE(send(0, nullptr, &row));  // as the console service will at start, without an anchor
  EXPECT_EQ(Trimmed(row.category), "SYSTEM");
  EXPECT_EQ(row.text, "DP ready");
  EXPECT_TRUE(MatchesPattern(row.time, R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \d\d\d)")) << row.time;
  EXPECT_EQ(row.name, LogSourceName(anchor));
  EXPECT_EQ(row.type, "FILE");
  EXPECT_EQ(row.version, "ZEV350");
  EXPECT_EQ(printed, std::vector<std::string>{"DP ready"});

  ASSERT_TRUE(send(18, "in.log", &row));  // two at signs, one insert
  EXPECT_EQ(Trimmed(row.category), "INFO");
  EXPECT_EQ(row.text, "File in.log does not exist. Monitoring delayed for attribute group ?, wait for file creation...");
  EXPECT_TRUE(printed.empty()) << "only SYSTEM messages are printed";

  std::string longName(300, 'f');
  ASSERT_TRUE(send(17, longName.c_str(), &row));
  ASSERT_EQ(row.text.size(), 256u) << "DP_Log_Text's size";
  EXPECT_EQ(row.text.substr(0, 30), "Monitoring for file ffffffffff");
  EXPECT_EQ(row.text.substr(253), "...");
}

// The DCH client sets the log source Active once its online is done, before it lets the
// source go. A message the log server takes then has its row ordered over the online: the
// server lends itself the source, which waits for the client's completion, so that the
// row's request is not bypassed as one still in progress, and lost ("dp_data not
// performed. Log bypassed").
TEST_F(DCHclientRoutineTest, ALogMessageTakenAsTheLogSourcesOnlineEndsIsSentOnceTheClientLetsItGo) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  awaitLogSent(anchor);
  RowWaiter rows("DVAgent", "DPLOG");
  syncWithServer();
  ASSERT_TRUE(rows.parked());

  SourceEntry* log = anchor->logSource;
  TraceCapture trace("*=0x90 storage=0x80");
  FinishGate gate(anchor, log);
  ZEVP_UpdateSourceEntryState(log, ZEVP_Ready);
  ZEVP_EnqueueSourceToDCH(anchor, log);
  std::string lines;
  auto traced = [&trace, &lines](const std::string& first, const std::string& then) {
    return WaitFor([&] {
      lines += trace.take();
      size_t at = Where(lines, first);
      return at != std::string::npos && Where(lines, then, at) != std::string::npos;
    });
  };
  ASSERT_TRUE(traced(">>>>> dp_online completed", "processing completed")) << "online, and still the client's";
  ASSERT_EQ(ZEVP_SourceStateOf(log), ZEVP_Active);

  lines += trace.take();
  const size_t before = lines.size();
  ZEVP_SendDPlogMessage(anchor, 18, "gated.log");
  ASSERT_TRUE(WaitFor([&] {
    lines += trace.take();
    return Where(lines, "Old state Active, New state Output", before) != std::string::npos;
  })) << "the log server ordered its row";
  gate.open();

  auto sent = [](const std::vector<std::string>& texts) {
    return std::any_of(texts.begin(), texts.end(),
                       [](const std::string& text) { return text.find("gated.log") != std::string::npos; });
  };
  EXPECT_TRUE(sent(LogTextsUntil(rows, sent, kAnswerWaitMs))) << "its row came";
}

// A DCH client that starts when the test lets it.
std::promise<void>* clientGate = nullptr;
void GatedClient(ProcessEntry* entry) {
  clientGate->get_future().wait();
  ZEVP_DCHclientRoutine(entry);
}

TEST_F(DCHclientRoutineTest, RequestsQueuedBeforeTheClientRunsAreCarriedOutOnceItRuns) {
  std::promise<void> gate;
  clientGate = &gate;
  RoutineOverrides overrides;
  overrides.routines().dchClientRoutine = GatedClient;
  provider_ = std::make_unique<RunningDataProvider>(ZEV_DP_FILE, directory_);
  ASSERT_TRUE(WaitFor([] {
    DPAB* anchor = Main_DPAB.load();
    if (anchor == nullptr) return false;
    BSV1_GetLock(&anchor->dchWaitQueueLock);
    bool waiting = anchor->dchWaitQueue != nullptr;
    BSV1_ReleaseLock(&anchor->dchWaitQueueLock);
    return waiting;
  })) << "the log application's registration waits for the client";
  auto opened = steady_clock::now();
  gate.set_value();
  EXPECT_TRUE(provider_->waitForLogOnline());
  EXPECT_LT(steady_clock::now() - opened, std::chrono::seconds(5)) << "its requester was woken";
  provider_.reset();
  clientGate = nullptr;
}

TEST_F(DCHclientRoutineTest, AHostStartedAgainBetweenTwoRowsIsSynchronisedAndGetsTheRowWithoutTheOwner) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  SourceEntry* one = SourceOf(abc, 0);
  SourceOwner owner(anchor);
  ASSERT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active);
  ASSERT_EQ(sendRow(owner, one, "before").size(), 2u);

  ASSERT_TRUE(WaitFor([anchor] { return !zevp::DPlogQueued(anchor); }));
  {
    TraceCapture ending("*=0x90 storage=0x80");
    ASSERT_NE(host().terminate(kEndWaitMs), -1);
    ASSERT_TRUE(WaitFor([&ending] { return ending.contains(">>>>> DCH inbound data receive process ended"); }))
        << "the receive thread saw the host go";
  }
  ASSERT_TRUE(host().startReady()) << host().failure();
  TraceCapture trace("*=0x90 storage=0x80");
  EXPECT_EQ(sendRow(owner, one, "after"), (std::vector<std::string>{"after", "after text"}));

  std::string lines = trace.take();
  size_t sync = Where(lines, "*** dp_data failed. DCH synchronization required");
  size_t reRegister = Where(lines, ">>>>>redrive dp_register", sync);
  size_t registered = Where(lines, ">>>>> dp_register completed", reRegister);
  size_t online = Where(lines, ">>>>> dp_online completed", registered);
  size_t redrive = Where(lines, ">>>>>redrive dp_data that initiated reconnection", online);
  size_t sent = Where(lines, "dp_data completed", redrive);
  size_t woken = Where(lines, ">>>>>Notify task", sync);
  ASSERT_NE(sent, std::string::npos) << lines;
  EXPECT_GT(woken, sent) << "the owner is woken once, after the data request sent again";
}

// Started with nobody listening, the log application's registration, sent by datagram,
// got no answer: it waits. Once the host is there, the retry registers it by datagram,
// once the host has answered the link's probe, and TCP is tried again; the next request
// brings it online, over TCP. Each advance of the clock makes one retry of the periodic
// task due, and the host's answer must come within the second of reply wait given here:
// a busy host's may not, and the request, deferred or failed, leaves the log source as it
// was for the next advance.
TEST_F(DCHclientRoutineTest, StartedWithNobodyListeningItRegistersOnceTheHostIsThereAndTakesTCP) {
  UseShortDCHreplyWait();
  ASSERT_NE(host().terminate(kEndWaitMs), -1);
  TraceCapture trace("*=0x90 storage=0x80");
  provider_ = std::make_unique<RunningDataProvider>(ZEV_DP_FILE, directory_);
  DPAB* anchor = provider_->anchor();
  ASSERT_NE(anchor, nullptr);
  ASSERT_NE(anchor->logSource.load(), nullptr);
  EXPECT_EQ(ZEVP_SourceStateOf(anchor->logSource), ZEVP_Pending) << "the registration got no answer";
  EXPECT_EQ(ConnectionStateOf(anchor), ZEVP_DCH_OVER_UDP);

  // The clock is advanced once the retry of the last advance has been ordered and has
  // left the source waiting again.
  auto retriedUntil = [&](int32_t waiting, const std::string& retry, std::initializer_list<int32_t> reached) {
    int advances = trace.count(retry);
    return WaitFor([&] {
      SourceEntry* log = anchor->logSource;
      int32_t state = ZEVP_SourceStateOf(log);
      if (state == waiting && ZEVP_IsDCHenqueued(log) == 0 && trace.count(retry) >= advances) {
        clock_.advance(61);
        ++advances;
      }
      return std::find(reached.begin(), reached.end(), state) != reached.end();
    });
  };
  ASSERT_TRUE(host().startReady()) << host().failure();
  // Its online may follow the registration at once.
  EXPECT_TRUE(retriedUntil(ZEVP_Pending, "Enqueue delayed application registration 1", {ZEVP_Ready, ZEVP_Active}));
  EXPECT_TRUE(WaitFor([anchor] { return ConnectionStateOf(anchor) == ZEVP_DCH_OVER_TCP; }));
  EXPECT_TRUE(retriedUntil(ZEVP_Ready, "Enqueue delayed dp_online", {ZEVP_Active}));
  EXPECT_TRUE(WaitFor([&trace] { return trace.contains(">>>>> dp_online completed"); }));  // traced after
  std::string lines = trace.take();
  EXPECT_NE(Where(lines, ">>>>> dp_online completed", Where(lines, ">>>>> dp_register completed")), std::string::npos)
      << lines;
  EXPECT_NE(Where(lines, "TCP connect successful. DCH TCP available"), std::string::npos);
}

// The fault: the DCH client makes a deferred registration Pending before it lets the
// source go. The periodic task, looking just then, set it Register and enqueued it, the
// enqueue was bypassed for the source was still the client's, and the application stayed
// in Register with nothing queued: it never registered, whenever the agent came.
TEST_F(DCHclientRoutineTest, RegressionARegistrationDeferredAsThePeriodicTaskLooksIsTriedOnceTheClientLetsItGo) {
  DPAB* anchor = startWithoutAgent();
  ASSERT_NE(anchor, nullptr);
  SourceEntry* first = abcWaitingForAgent(anchor);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(ZEVP_SourceStateOf(anchor->logSource), ZEVP_Pending);

  TraceCapture trace("*=0x90 storage=0x80");
  FinishGate gate(anchor, first);
  ZEVP_UpdateSourceEntryState(first, ZEVP_Register);
  ZEVP_EnqueueSourceToDCH(anchor, first);
  ASSERT_TRUE(WaitFor([first] { return ZEVP_SourceStateOf(first) == ZEVP_Pending; })) << "deferred again";
  ASSERT_NE(ZEVP_IsDCHenqueued(first), 0) << "and still the client's";

  clock_.advance(61);  // the periodic task's retry: the log source's and the application's
  std::string lines;
  ASSERT_TRUE(WaitFor([&trace, &lines] {
    lines += trace.take();
    size_t retry = Where(lines, "Enqueue delayed application registration 1");
    return retry != std::string::npos && Where(lines, "Scan waits on activity", retry) != std::string::npos;
  })) << "the cycle of the retry ended";
  ASSERT_TRUE(host().startReady()) << host().failure();
  gate.open();
  EXPECT_TRUE(WaitFor([first] { return ZEVP_SourceStateOf(first) == ZEVP_Ready; })) << "registered";
}

// The fault: the DCH client makes an application Ready once its registration is done,
// before it lets the source go. A thread waiting for the registration (the POST server)
// saw it Ready and ordered the online just then: its enqueue was bypassed as a request in
// progress, it was told its order was done, and the source never went online.
TEST_F(DCHclientRoutineTest, RegressionAnOnlineOrderedAsTheRegistrationEndsIsCarriedOutOnceTheClientLetsItGo) {
  DPAB* anchor = startWithoutAgent();
  ASSERT_NE(anchor, nullptr);
  SourceEntry* first = abcWaitingForAgent(anchor);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(host().startReady()) << host().failure();

  TraceCapture trace("*=0x90 storage=0x80");
  SourceOwner waiter(anchor);
  FinishGate gate(anchor, first);
  ZEVP_UpdateSourceEntryState(first, ZEVP_Register);
  ZEVP_EnqueueSourceToDCH(anchor, first);
  std::string lines;
  ASSERT_TRUE(WaitFor([&] {
    lines += trace.take();
    return Where(lines, "processing completed", Where(lines, ">>>>> dp_register completed")) != std::string::npos;
  })) << "registered, and the client at the gate:\n" << lines;
  ASSERT_EQ(ZEVP_SourceStateOf(first), ZEVP_Ready);
  ASSERT_NE(ZEVP_IsDCHenqueued(first), 0) << "still the client's";

  std::atomic<long> waiterThread{0};
  // As the POST server orders it: the source stays its owner's, the gate's here.
  std::thread ordering([&] {
    waiterThread = static_cast<long>(syscall(SYS_gettid));
    ZEVP_UpdateSourceEntryState(first, ZEVP_Ready);
    ZEVP_QueueAndWaitDCHstatus(anchor, waiter.entry(), first);
  });
  EXPECT_TRUE(WaitFor([&] {
    lines += trace.take();
    const std::string thread = "[" + std::to_string(waiterThread.load()) + "] ";
    for (size_t at = lines.find(thread); at != std::string::npos; at = lines.find(thread, at + 1)) {
      size_t end = lines.find('\n', at);
      if (lines.substr(at, end - at).find("waits for DCH server notification") != std::string::npos) return true;
    }
    return false;
  })) << "the online's order met the source still the client's";
  gate.open();
  EXPECT_TRUE(WaitFor([first] { return ZEVP_SourceStateOf(first) == ZEVP_Active; })) << "online";
  // Not the source's owner, the waiter learns of its request's end at its next look.
  ordering.join();
}

TEST_F(DCHclientRoutineTest, AnInactiveSourceStaysOnlineUntilItsRowsExpire) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  SourceEntry* one = SourceOf(abc, 0);
  SourceEntry* two = SourceOf(abc, 1);
  SourceOwner owner(anchor);
  for (SourceEntry* source : {one, two}) {
    ASSERT_EQ(owner.order(source, ZEVP_Ready), ZEVP_Active);
    SetAttributeValue(source, "Name", "row");
    ASSERT_EQ(owner.order(source, ZEVP_Output), ZEVP_Active);
  }
  AddKeyList(two);  // rows kept for the agent, which its offline drops
  StatusWaiter status;
  syncWithServer();
  TraceCapture trace("*=0x90 storage=0x80");
  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active) << "back before its rows expired";
  EXPECT_TRUE(trace.contains(">>>>>dp_online bypassed. Data TTL has not expired"));
  EXPECT_EQ(OfflineCopies(anchor), std::vector<SourceEntry*>{});

  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_TRUE(trace.contains("already on delay offline queue"));
  EXPECT_EQ(owner.order(two, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(OfflineCopies(anchor), (std::vector<SourceEntry*>{one, two})) << "one copy each";
  EXPECT_FALSE(trace.contains("Sending dp_offline request")) << "the agent saw no source go";

  trace.take();
  clock_.advance(61);
  std::vector<std::string> offlines{NextOf(status, "ABC", kEndWaitMs, kOffline),
                                    NextOf(status, "ABC", kEndWaitMs, kOffline)};
  std::sort(offlines.begin(), offlines.end());
  EXPECT_EQ(offlines, (std::vector<std::string>{Notice("ABC", "GRP", "localhost", kOffline),
                                                Notice("ABC", "GRP2", "localhost", kOffline)}));
  EXPECT_TRUE(WaitFor([anchor] { return OfflineCopies(anchor).empty(); }));
  BSV1_GetLock(&two->DataLock);
  EXPECT_EQ(two->SavedRows, nullptr) << "freed once, by the copy's offline, and no longer referred to";
  BSV1_ReleaseLock(&two->DataLock);
  std::string lines = trace.take();
  size_t first = Where(lines, "Enqueue delayed dp_offline");
  size_t cycle = Where(lines, "Scan waits on activity", first);
  size_t second = Where(lines, "Enqueue delayed dp_offline", first + 1);
  ASSERT_NE(second, std::string::npos) << lines;
  EXPECT_LT(cycle, second) << "one a cycle";
}

// The agent keeps one list and handle per source name: the two sources of one name
// share one online. The second takes the first's handle without a request, rows of
// both reach the table, and the offline goes to the agent with the last of them.
TEST_F(DCHclientRoutineTest, TwoSourcesOfOneNameShareOneOnlineThatGoesWithTheLastOffline) {
  StatusWaiter status;
  syncWithServer();
  TraceCapture trace("*=0x90 storage=0x80");
  std::vector<SourceEntry*> pair = loadPair("pair.mdl");
  SourceEntry *one = pair[0], *two = pair[1];
  ASSERT_NE(two, nullptr);
  SourceOwner owner(provider_->anchor());
  ASSERT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active);
  EXPECT_EQ(NextOf(status, "PAIR", kAnswerWaitMs), Notice("PAIR", "GRP", "localhost", kOnline));
  ASSERT_EQ(owner.order(two, ZEVP_Ready), ZEVP_Active);
  EXPECT_EQ(two->DCHhandle, one->DCHhandle);
  EXPECT_EQ(trace.count("Sending DP online request for appl <Pair>"), 1);

  for (const char* name : {"a1", "b1", "a2", "b2"})
    EXPECT_EQ(sendRow(owner, name[0] == 'a' ? one : two, name, "Pair").at(0), name);
  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(sendRow(owner, two, "b3", "Pair").at(0), "b3") << "the agent still has the source";
  EXPECT_EQ(owner.order(two, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(NextOf(status, "PAIR", kAnswerWaitMs), Notice("PAIR", "GRP", "localhost", kOffline))
      << "no other online or offline before";
  EXPECT_EQ(trace.count("Sending dp_offline request"), 1);
  EXPECT_FALSE(trace.contains("synchronization required"));
  EXPECT_FALSE(trace.contains("dp_offline failed"));

  ASSERT_EQ(owner.order(two, ZEVP_Ready), ZEVP_Active) << "online again, by a request of its own";
  EXPECT_EQ(NextOf(status, "PAIR", kAnswerWaitMs), Notice("PAIR", "GRP", "localhost", kOnline));
}

// An online of a name whose rows are still valid stays at the agent while the
// delayed offlines of both sources wait; when they expire, only the last sends.
TEST_F(DCHclientRoutineTest, TheDelayedOfflinesOfTwoSourcesOfOneNameSendOneOffline) {
  std::vector<SourceEntry*> pair = loadPair("held.mdl");
  SourceEntry *one = pair[0], *two = pair[1];
  ASSERT_NE(two, nullptr);
  DPAB* anchor = provider_->anchor();
  SourceOwner owner(anchor);
  for (SourceEntry* source : {one, two}) {
    ASSERT_EQ(owner.order(source, ZEVP_Ready), ZEVP_Active);
    SetAttributeValue(source, "Name", "row");
    ASSERT_EQ(owner.order(source, ZEVP_Output), ZEVP_Active);
  }
  StatusWaiter status;
  syncWithServer();
  TraceCapture trace("*=0x90 storage=0x80");
  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active) << "taken back, with its share";
  EXPECT_EQ(one->DCHhandle, two->DCHhandle);
  EXPECT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(owner.order(two, ZEVP_Inactive), ZEVP_Ready);
  EXPECT_EQ(OfflineCopies(anchor), (std::vector<SourceEntry*>{one, two}));

  clock_.advance(61);
  EXPECT_EQ(NextOf(status, "HELD", kEndWaitMs, kOffline), Notice("HELD", "GRP", "localhost", kOffline));
  EXPECT_TRUE(WaitFor([anchor] { return OfflineCopies(anchor).empty(); }));
  EXPECT_EQ(trace.count("Sending dp_offline request"), 1);
  EXPECT_EQ(trace.count("not sent: 1 other sources hold its DCH online"), 1);
  EXPECT_FALSE(trace.contains("dp_offline failed"));
}

// A source whose online failed holds no share: its offline sends nothing. After the
// agent lost the connection, the first source's row renews the shared online (the
// agent answers it as unknown, as the other's would be), and the other source's row
// then goes with the renewed handle, with no synchronization of its own.
TEST_F(DCHclientRoutineTest, AFailedOnlineHoldsNoShareAndARenewedOnlineServesEveryHolder) {
  UseShortDCHreplyWait();
  std::vector<SourceEntry*> pair = loadPair("pair.mdl");
  SourceEntry *one = pair[0], *two = pair[1];
  ASSERT_NE(two, nullptr);
  DPAB* anchor = provider_->anchor();
  SourceOwner owner(anchor);
  ASSERT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active);
  ASSERT_TRUE(WaitFor([anchor] { return !zevp::DPlogQueued(anchor); }));
  {
    TraceCapture ending("*=0x90 storage=0x80");
    ASSERT_NE(host().terminate(kEndWaitMs), -1);
    ASSERT_TRUE(WaitFor([&ending] { return ending.contains(">>>>> DCH inbound data receive process ended"); }));
  }
  {
    TraceCapture trace("*=0x90 storage=0x80");
    EXPECT_EQ(owner.order(two, ZEVP_Ready), ZEVP_Ready) << "nobody to answer";
    EXPECT_TRUE(trace.contains("*** dp_online failed"));
    EXPECT_EQ(owner.order(two, ZEVP_Inactive), ZEVP_Ready);
    EXPECT_TRUE(trace.contains("not sent: it holds no DCH online"));
    EXPECT_FALSE(trace.contains("Sending dp_offline request"));
  }

  ASSERT_TRUE(host().startReady()) << host().failure();
  ASSERT_EQ(owner.order(two, ZEVP_Ready), ZEVP_Active);
  TraceCapture trace("*=0x90 storage=0x80");
  EXPECT_EQ(sendRow(owner, one, "one", "Pair"), (std::vector<std::string>{"one", "one text"}));
  EXPECT_EQ(sendRow(owner, two, "two", "Pair"), (std::vector<std::string>{"two", "two text"}));
  EXPECT_EQ(two->DCHhandle, one->DCHhandle);
  EXPECT_LE(trace.count("DCH synchronization required"), 1) << "the first source's row at most";
  EXPECT_FALSE(trace.contains("dp_offline failed"));
}

// The fault: the release of an application freed a delayed-offline copy whose offline was
// on the DCH client's queue already; the client then served freed storage and dropped the
// rows of a freed source. Here the client is held at the copy's lock while the release runs.
TEST_F(DCHclientRoutineTest, RegressionAReleaseWaitsForTheCopyWhoseOfflineTheClientHas) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  SourceEntry* one = SourceOf(abc, 0);
  SourceOwner owner(anchor);
  ASSERT_EQ(owner.order(one, ZEVP_Ready), ZEVP_Active);
  SetAttributeValue(one, "Name", "row");
  ASSERT_EQ(owner.order(one, ZEVP_Output), ZEVP_Active);
  ASSERT_EQ(owner.order(one, ZEVP_Inactive), ZEVP_Ready);
  BSV1_GetLock(&anchor->offlineQueueLock);
  SourceEntry* copy = anchor->delayedOfflineQueue;
  BSV1_ReleaseLock(&anchor->offlineQueueLock);
  ASSERT_NE(copy, nullptr);

  TraceCapture trace("*=0x90 storage=0x80");
  BSV1_GetLock(&copy->EntryLock);
  clock_.advance(61);
  ASSERT_TRUE(WaitFor([copy] { return ZEVP_IsDCHenqueued(copy) != 0; })) << "the periodic task orders its offline";
  std::thread release([anchor, abc] { ZEVP_ReleaseApplResources(anchor, abc, 1); });
  auto unchained = [anchor, abc] {
    BSV1_GetLock(&anchor->applicationListLock);
    bool listed = false;
    for (ApplicationEntry* application = anchor->applications; application != nullptr; application = application->next)
      listed = listed || application == abc;
    BSV1_ReleaseLock(&anchor->applicationListLock);
    return !listed;
  };
  EXPECT_TRUE(WaitFor(unchained));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // on to the copies
  BSV1_ReleaseLock(&copy->EntryLock);
  release.join();
  EXPECT_EQ(trace.count("Releasing resources for source entry"), 1) << "the client freed it";
  EXPECT_EQ(OfflineCopies(anchor), std::vector<SourceEntry*>{});
}

TEST_F(DCHclientRoutineTest, OrdersThatAreNoRequestsAreFinishedAtOnce) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  SourceEntry* one = SourceOf(abc, 0);
  SourceOwner owner(anchor);
  // The log's rows of the start and the load are sent: from now on nothing else goes to the agent.
  ASSERT_NO_FATAL_FAILURE(awaitLogSent(anchor));
  const std::pair<int32_t, const char*> cases[] = {
      {ZEVP_NoState, "*** Invalid source state 0, ignored"},
      {ZEVP_Connected, "*** Invalid source state 2, ignored"},
      {ZEVP_Pending, "*** Invalid source state 4, ignored"},
      {13, "*** Invalid source state 13, ignored"},
      {-1, "*** Invalid source state -1, ignored"},
      {ZEVP_Initial, "*** Logic error. Source in Initial state, ignored"},
      {ZEVP_Active, "*** Logic error. Source in Active state, ignored"},
      {ZEVP_Input, "*** Logic error. Source in Input state, ignored"},
      {ZEVP_Action, "*** Logic error. Source in Action state, ignored"},
  };
  for (const auto& [state, line] : cases) {
    SCOPED_TRACE(line);
    TraceCapture trace("*=0x90 storage=0x80");
    auto begun = steady_clock::now();
    EXPECT_EQ(owner.order(one, state), state);
    EXPECT_LT(steady_clock::now() - begun, std::chrono::seconds(5)) << "woken, not found at the next look";
    EXPECT_TRUE(trace.contains(line));
    EXPECT_FALSE(trace.contains("Sending request")) << "no request";
  }
}

TEST_F(DCHclientRoutineTest, ShutDownTakesTheLogOfflineUnregistersAndEndsAfterTheReceiveThread) {
  DPAB* anchor = start();
  ASSERT_NE(anchor, nullptr);
  ApplicationEntry* abc = load(anchor);
  ASSERT_NE(abc, nullptr);
  std::string logSource = LogSourceName(anchor);
  StatusWaiter status;
  syncWithServer();
  TraceCapture trace("*=0x90 storage=0x80");
  auto begun = steady_clock::now();
  provider_->stop();
  EXPECT_LT(steady_clock::now() - begun, std::chrono::seconds(10));
  EXPECT_EQ(Main_DPAB.load(), nullptr) << "every thread ended, the anchor released";
  std::string notice;
  do {
    notice = NextOf(status, "DVAGENT", kAnswerWaitMs, kOffline);
  } while (!notice.empty() && notice != Notice("DVAGENT", "DPLOG", logSource, kOffline));
  EXPECT_EQ(notice, Notice("DVAGENT", "DPLOG", logSource, kOffline));

  std::string lines = trace.take();
  EXPECT_NE(Where(lines, "dp_unregister completed"), std::string::npos);
  EXPECT_EQ(Where(lines, "dp_unregister failed"), std::string::npos);
  size_t receiveEnded = Where(lines, ">>>>> DCH inbound data receive process ended");
  size_t clientEnded = Where(lines, ">>>>> DCH client process ended");
  ASSERT_NE(clientEnded, std::string::npos);
  EXPECT_LT(receiveEnded, clientEnded);
  EXPECT_FALSE(trace.contains("threads did not end"));
}

}  // namespace
