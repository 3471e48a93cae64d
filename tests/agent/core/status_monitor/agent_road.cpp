/*
 * Drives an agent's DCH server inside the test's process and judges its progress by the trace it
 * writes. RunScenario builds an AgentRoad in a child process; the constructor sets the
 * environment, reads the product specification, then starts the server and last the status
 * monitor. A scenario sends requests through RoadProvider connections and waits with the trace and
 * subnode checks, which poll up to a time limit. Providers count the notices they cause, and the
 * tear-down holds that sum against the trace before it deletes the agent's lists.
 */
#include "agent_road.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "agent_limits.h"
#include "agent_startup.h"
#include "dch/channel_functions.h"
#include "dch/dch_api.h"
#include "dch_server.h"
#include "dch_test_settings.h"
#include "eventually.h"
#include "run_in_child.h"
#include "status_monitor.h"
#include "table_name.h"
#include "zev0/prodspec.h"
#include "zev0/threads.h"

namespace {

constexpr unsigned kWatchdogSeconds = 90;
constexpr size_t kOriginNodeLength = 32;
// The name directly follows the 32 bytes of the origin node and fills bytes 32 to 39, so the count
// starts at 40 and a whole row has at least 44 bytes.
constexpr size_t kNameOffset = 32;
constexpr size_t kNameLength = 8;
constexpr size_t kCountOffset = 40;

// Splits at the first equals sign, so a value may itself contain one: "A=b=c" sets A to "b=c". A
// setting without the sign is reported and skipped; the assertion leaves only this function, and
// the caller goes on with the next setting.
void setSetting(const std::string& setting) {
  size_t equals = setting.find('=');
  ASSERT_NE(equals, std::string::npos) << setting;
  setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
}

void closeOpenRequests() {
  for (const raf::Manager& manager : raf::Managers())
    for (uint32_t handle : raf::OpenRequests(manager.application, manager.table)) raf::CloseRequest(handle);
}

// Polls until the state holds for the named subnode. The state gets null when the name is not
// listed, and its pointer is good only during the call, as it points into that poll's own list.
bool subnodeIs(const std::string& name, const std::function<bool(const raf::Subnode*)>& state, int waitMs) {
  return Eventually(
      [&] {
        std::vector<raf::Subnode> subnodes = raf::Subnodes();
        const raf::Subnode* found = nullptr;
        for (const raf::Subnode& subnode : subnodes)
          if (subnode.name == name) found = &subnode;
        return state(found);
      },
      waitMs);
}

}  // namespace

// --- RoadProvider ---------------------------------------------------------------------

RoadProvider::RoadProvider(unsigned short port) : peer_(port) {}

void RoadProvider::registerApplication(const std::string& applName, const std::vector<rawdch::Group>& groups) {
  rawdch::StatusReply reply = peer_.exchange(rawdch::RegisterRequest(applName, "appl help", groups), kStateWaitMs);
  EXPECT_TRUE(reply.valid && reply.status == 0) << "register " << applName;
}

void RoadProvider::unregisterApplication(const std::string& applName) {
  rawdch::StatusReply reply = peer_.exchange(rawdch::UnregisterRequest(applName), kStateWaitMs);
  EXPECT_TRUE(reply.valid && reply.status == 0) << "unregister " << applName;
}

// Only an online the server accepted is counted, since the count later tells how many notices the
// monitor must handle. The handle is returned even after a failure, which has then been reported.
uint32_t RoadProvider::online(const std::string& applName, const std::string& attrGroup,
                              const std::string& sourceName) {
  rawdch::StatusReply reply = peer_.exchange(rawdch::OnlineRequest(applName, attrGroup, sourceName), kStateWaitMs);
  bool online = reply.valid && reply.hasHandle && reply.status == 0;
  EXPECT_TRUE(online) << "online " << applName << "/" << attrGroup << "/" << sourceName;
  if (online) ++onlines_;
  return reply.handle;
}

void RoadProvider::offline(uint32_t handle) {
  rawdch::StatusReply reply = peer_.exchange(rawdch::OfflineRequest(handle), kStateWaitMs);
  bool offline = reply.valid && reply.status == 0;
  EXPECT_TRUE(offline) << "offline " << handle;
  if (offline) ++offlines_;
}

// The status is handed back without being expected to be 0, so a scenario can check a refused row
// too. INT32_MIN stands for a missing or invalid reply.
int32_t RoadProvider::sendNameAndCount(uint32_t handle, const std::string& name, uint32_t count) {
  rawdch::Message request = rawdch::DataRequest(handle, 0x11);
  request.text(rawdch::kAttrName, "Name").text(rawdch::kAttrValue, name);
  request.text(rawdch::kAttrName, "Count").u32(rawdch::kAttrValue, count);
  rawdch::StatusReply reply = peer_.exchange(request.bytes(), kStateWaitMs);
  EXPECT_TRUE(reply.valid);
  return reply.valid ? reply.status : INT32_MIN;
}

// The status reply is consumed here, so that nextAction does not read it as an action.
void RoadProvider::waitForActions(uint16_t actionType, const std::string& hostName) {
  rawdch::StatusReply reply = peer_.exchange(rawdch::WaitForActionRequest(actionType, hostName), kStateWaitMs);
  EXPECT_TRUE(reply.valid && reply.status == 0) << "wait for actions";
}

rawdch::ActionMessage RoadProvider::nextAction(int waitMs) { return rawdch::ReadActionMessage(peer_.receive(waitMs)); }

void RoadProvider::close() {
  peer_.close();
  closed_ = true;
}

// With three onlines and one offline this gives 4 while the connection is open. Closing takes the
// other two sources offline as well, so it then gives 6: every online has its offline.
int RoadProvider::notices() const { return onlines_ + (closed_ ? onlines_ : offlines_); }

// --- AgentRoad ------------------------------------------------------------------------

// As the agent's start-up: its environment, the product specification, its limits, the
// DCH server and the steps after it.
AgentRoad::AgentRoad(const std::vector<std::string>& settings) : trace_("*=0x90") {
  port_ = LoopbackDCHPort();
  setenv("ZEV_WORK_PATH", workDirectory_.path().c_str(), 1);
  setenv("ZEV_PRODSPEC_PATH", ZEV_EXAMPLES_DIR "/", 1);
  setenv("ZEV_PRODSPEC_NAME", "ZEVPSF", 1);
  // Set after the three variables above, so a setting can replace them, and before the agent reads
  // its environment.
  for (const std::string& setting : settings) setSetting(setting);
  readAgentEnvironment();
  if (ZEV0_InitializeProductSpec() != 1) {
    ADD_FAILURE() << "the product specification examples/ZEVPSF could not be read";
    return;
  }
  fillAgentLimits();
  ZEV0_InitializeMutex(ZEVA_GetEnvVarsInitLock());
  server_ = std::make_unique<DCHserver>();
  if (!waitForDCHserver(*server_)) {
    ADD_FAILURE() << "the DCH server did not get ready";
    return;
  }
  DCH_api_init();
  createAgentLists();
  // The monitor's first waiting line must be in the trace before a provider can cause a notice;
  // noticesHandled counts on that one extra line.
  if (!startStatusMonitor() || !traced("Waiting for DP status change.")) {
    ADD_FAILURE() << "the status monitor did not start";
    return;
  }
  syncWithServer();
  started_ = true;
}

// The lists go only once the monitor has handled the last notice. The consumer locks stay,
// as in the agent: a table's data thread that has let its description go may still be
// giving back its wait.
AgentRoad::~AgentRoad() {
  // Closing comes first because it causes the last offline notices, which the next wait includes.
  // A provider the scenario has already closed still reports the same number.
  for (auto& provider : providers_) provider->close();
  EXPECT_TRUE(noticesHandled()) << "the monitor handles the offline of every source";
  EXPECT_TRUE(probesEnded()) << "every probe ends once its data providers have gone";
  closeOpenRequests();
  if (server_ != nullptr) {
    deleteAgentLists();
    server_.reset();
  }
  // Printed last, so that failures of the tear-down itself also bring out the trace.
  if (::testing::Test::HasFailure()) std::cerr << "The agent's trace:\n" << trace_.take();
}

RoadProvider& AgentRoad::newProvider() {
  // Held by pointer, so references given out earlier stay valid when the vector grows.
  providers_.push_back(std::make_unique<RoadProvider>(port_));
  EXPECT_TRUE(providers_.back()->connected());
  return *providers_.back();
}

bool AgentRoad::traced(const std::string& text, int count, int waitMs) {
  return Eventually([&] { return trace_.count(text) >= count; }, waitMs);
}

void AgentRoad::syncWithServer() {
  rawdch::UdpPeer peer(port_);
  // An offline for a handle no store holds: answered after what came before.
  EXPECT_TRUE(peer.exchange(rawdch::OfflineRequest(1), kStateWaitMs).valid);
}

bool AgentRoad::definitionReady(const std::string& applName, const std::vector<std::string>& attrGroups) {
  // Each probe started so far must have left its own signal and parked lines: after a second
  // probe, two of each are needed, so the first one's lines do not pass for it. Call this once the
  // probe's start is in the trace, because a count of 0 is met at once.
  int builds = trace_.count("Starting probe for application <" + applName + ">");
  if (!traced("Signaling for userDataList[" + applName + "]", builds)) return false;
  for (const std::string& group : attrGroups)
    if (!traced("waitOnDP thread parked for applName<" + applName + "> attrGroup<" + group + ">", builds))
      return false;
  syncWithServer();
  return true;
}

bool AgentRoad::subnodeOnline(const std::string& subnodeName, int waitMs) {
  return subnodeIs(subnodeName, [](const raf::Subnode* found) { return found != nullptr && found->online; }, waitMs);
}

bool AgentRoad::subnodeOffline(const std::string& subnodeName, int waitMs) {
  return subnodeIs(subnodeName, [](const raf::Subnode* found) { return found != nullptr && !found->online; }, waitMs);
}

bool AgentRoad::subnodeGone(const std::string& subnodeName, int waitMs) {
  return subnodeIs(subnodeName, [](const raf::Subnode* found) { return found == nullptr; }, waitMs);
}

bool AgentRoad::probesEnded(int waitMs) {
  return Eventually(
      [&] { return trace_.count("Leaving startNewProbe") == trace_.count("Starting probe for application"); }, waitMs);
}

bool AgentRoad::noticesHandled(int waitMs) {
  int notices = 0;
  for (const auto& provider : providers_) notices += provider->notices();
  // The monitor says it waits once before the first notice and once after each.
  return traced("Waiting for DP status change.", notices + 1, waitMs);
}

bool AgentRoad::filed(const std::string& tableName, const std::string& sourceName, int count) {
  return traced("Record for table <" + tableName + "> of source <" + sourceName + "> ", count);
}

// --- Requests and rows ------------------------------------------------------------------

std::string TableOf(const std::string& applName, const std::string& attrGroup, const std::string& RR) {
  char tableName[kTableNameSize];
  formatTableName(tableName, applName.c_str(), attrGroup.c_str(), RR.c_str());
  return tableName;
}

raf::RequestSpec Request(const std::string& applName, const std::string& attrGroup,
                         const std::vector<std::string>& subnodes, int sampleType, const std::string& situation) {
  raf::RequestSpec spec;
  spec.application = ApplicationOf(applName);
  // Both names use the default release "00", so the application and its table match.
  spec.table = TableOf(applName, attrGroup);
  spec.subnodes = subnodes;
  spec.sampleType = sampleType;
  spec.situation = situation;
  spec.interval = 60;
  return spec;
}

// A row too short to hold the count still yields an entry, with empty texts and count 0, so
// results keep the positions of their rows.
std::vector<NameAndCountRow> RowsOf(const std::vector<std::string>& rows) {
  std::vector<NameAndCountRow> read;
  for (const std::string& row : rows) {
    NameAndCountRow named;
    if (row.size() >= kCountOffset + sizeof(int32_t)) {
      named.originNode = row.substr(0, kOriginNodeLength);
      // A name of eight characters has no NUL, so the search is bounded to the field.
      named.name = std::string(row.data() + kNameOffset, strnlen(row.data() + kNameOffset, kNameLength));
      // "AB" followed by blanks is cut from index 2. For a name all blank the search gives npos,
      // which plus one wraps to 0 and empties it.
      named.name.erase(named.name.find_last_not_of(' ') + 1);
      // Copied bytewise because the position in the string need not be aligned for an integer.
      std::memcpy(&named.count, row.data() + kCountOffset, sizeof named.count);
    }
    read.push_back(named);
  }
  return read;
}

std::vector<NameAndCountRow> SampleRows(uint32_t handle) {
  std::vector<std::string> rows;
  EXPECT_TRUE(raf::Sample(handle, &rows)) << "request " << handle << " has ended";
  return RowsOf(rows);
}

void RunScenario(const std::vector<std::string>& settings, const std::function<void(AgentRoad&)>& scenario) {
  RunInChild([&] {
    // Set before the agent starts, so the limit covers start-up, scenario and tear-down; the
    // alarm's signal ends a child that hangs.
    alarm(kWatchdogSeconds);
    AgentRoad road(settings);
    if (road.started()) scenario(road);
  });
}
