#include "dv_main.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "action_dispatch.h"
#include "agent_limits.h"
#include "agent_startup.h"
#include "atomic_situation_list.h"
#include "atomic_situations_setting.h"
#include "data_provider_threads.h"
#include "dch/channel_functions.h"
#include "dch/dch_api.h"
#include "dch/dch_setting_refusal.h"
#include "dch_server.h"
#include "dp_start_table.h"
#include "end_signals.h"
#include "fixed_tables.h"
#include "probe_signals.h"
#include "raf.h"
#include "shutdown_request.h"
#include "status_monitor.h"
#include "trc1.h"
#include "zev/prodspec_items.h"
#include "zev/start_refusal.h"
#include "zev0/env.h"
#include "zev0/port_settings.h"
#include "zev0/prodspec.h"
#include "zev0/text.h"
#include "zev0/threads.h"
#include "zevp/data_provider.h"

TRC_UNIT();

namespace {

constexpr int kFatalExitCode = 1;
constexpr char kVersionRelease[] = "03";

// Set while data-provider threads run, for the framework's thread to see.
std::atomic<bool> dataProvidersRunning{false};

[[noreturn]] void endProcess() { std::exit(kFatalExitCode); }

// A start that failed: the reason in the trace and, for whoever started the agent, on
// standard error; the exit status.
int sayStartFailed(const std::string& reason) {
  TRC(TRC_ERROR, "Error: %s", reason.c_str());
  return zev::RefuseStart("zeva350", "%s", reason.c_str());
}

// A start that cannot be: exit code 1 before anything has started.
[[noreturn]] void refuseStart(const std::string& reason) { std::exit(sayStartFailed(reason)); }

// Gives the framework the product's identity; ends the process when an item is missing.
const char* announceIdentity() {
  const char* nodeType = ZEV0_QueryProductSpec(ZEV2_NODE_TYPE);
  const char* affinity = ZEV0_QueryProductSpec(ZEV2_AGENT_AFF_NAME);
  const char* productCode = ZEV0_QueryProductSpec(ZEV2_PRODUCT_CODE);
  const char* productName = ZEV0_QueryProductSpec(ZEV2_PRODUCT_NAME);
  if (productName != nullptr) TRC1_Printf(&trcUnit_, __LINE__, "%s startup in progress", productName);
  if (nodeType == nullptr || affinity == nullptr || productCode == nullptr || productName == nullptr) {
    TRC(TRC_ERROR, "Error: nodeTypePtr<%p> affPtr<%p> productCodePtr<%p> productNamePtr<%p>", nodeType, affinity,
        productCode, productName);
    endProcess();
  }
  TRC(TRC_DETAIL, "nodeTypePtr<%s> affPtr<%s> productCodePtr<%s> productNamePtr<%s>", nodeType, affinity,
      productCode, productName);
  RAF_SetNodeType(nodeType);
  RAF_SetAffinity(affinity);
  char version[16];
  std::snprintf(version, sizeof version, "%s.50.00", kVersionRelease);
  RAF_SetProduct(productCode, version);
  RAF_RegisterAgentLoader(LoadAgents);
  return productName;
}

DPstartOutcome buildStartTable(int argc, char* argv[], DPstartTable* table) {
  DPstartInputs inputs;
  for (int i = 1; i < argc; ++i) inputs.arguments.emplace_back(argv[i]);
  inputs.startupDP = startupDataProviders();
  inputs.packagedProduct = ZEV0_QueryProductSpec(ZEV2_PACKAGED_PRODUCT);
  if (inputs.packagedProduct != nullptr) inputs.dpToStart = ZEV0_QueryProductSpec(ZEV2_DP_TO_START);
  DPstartOutcome outcome = buildDPstartTable(inputs, table);
  if (outcome == DPstartOutcome::fatal) endProcess();
  // The arguments were checked before: a name that is none came from the variable.
  if (!table->invalidName.empty())
    refuseStart("ZEVA_STARTUP_DP names <" + table->invalidName + ">, which is no data-provider type");
  for (int i = 0; i < table->DPsToStartCount; ++i) {
    std::string refusal = ZEVP_StartRefusal(table->entries[i].type);
    if (!refusal.empty()) refuseStart(refusal);
  }
  return outcome;
}

// The settings that leave the agent nothing to work with, the first of them: its DCH
// port, transport or address, or a work directory where no definition can be written
// (the probes would wait for ever for definitions that never come).
std::string settingRefusal() {
  std::string refusal = zev0::DCHportSetting(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr)).refusal;
  if (refusal.empty()) refusal = ZEVA_DCHsettingRefusal();
  if (refusal.empty()) refusal = zev0::WorkDirectoryRefusal();
  return refusal;
}

// Why the framework cannot have its port, naming the agent's DCH port where that holds it.
std::string managementPortRefusal() {
  const uint16_t dchPort = zev0::UsableDCHport(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr));
  return raf::ManagementPortRefusal({dchPort, "the agent's own DCH port (ZEVA_DCH_PORT)"});
}

// The data providers that ended before they served (their console port taken since the
// start table was built, a thread that could not be made): each reason said; the exit
// status.
int dataProviderStartFailures(const DPstartTable& table) {
  int status = 0;
  for (int i = 0; i < table.DPsToStartCount; ++i) {
    const DPstartEntry& entry = table.entries[i];
    if (entry.threadError != 0) {
      const std::string work = std::string("the ") + entry.typeName + " data provider";
      status = sayStartFailed(zev::NoThreadReason(work, entry.threadError));
    }
    if (entry.started == 0) continue;
    std::string failure = ZEVP_StartFailure(entry.type);
    if (!failure.empty()) status = sayStartFailed(failure);
  }
  return status;
}

// The first SIGTERM or SIGINT that comes while the framework's main loop does not take
// them: the end that the loop's return begins, also before the data providers or the loop
// started (a shut-down requested before a data provider starts ends its start).
void endOnSignal() {
  abandonStartWaits();
  zevp::RequestShutdownOfEveryDP();
  if (!dataProvidersRunning) RAF_Shutdown(1);
}

void startClientProcess() {
  const char* program = clientProcess();
  if (program == nullptr) return;
  TRC(TRC_DETAIL, "Calling StartDPprocess with clientProcess <%s>", program);
  if (ZEVA_StartDPprocess(program) > 0)
    TRC(TRC_DETAIL, "Process <%s> successfully started", program);
  else
    TRC(TRC_ERROR, "Error: failed to start process <%s>", program);
}

// The framework's main loop on a thread of its own.
class FrameworkThread {
 public:
  bool start() {
    started_ = ZEV0_CreateThread(startRAF, nullptr, PTHREAD_CREATE_JOINABLE, &thread_) == 0;
    return started_;
  }
  // Until the loop returns.
  void waitForLoopEnd() {
    TRC(TRC_DETAIL, "Waiting for startRAF thread to complete.");
    int rc = pthread_join(thread_, nullptr);
    if (rc != 0)
      TRC(TRC_ERROR, "Error: pthread_join failed: errno=%d", rc);
    else
      joined_ = true;
  }
  // The framework samples the row store and calls DV_Action: it is shut down and its
  // thread joined.
  void end() {
    if (!started_) return;
    RAF_Shutdown(1);
    if (!joined_) pthread_join(thread_, nullptr);
  }

 private:
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;
};

// Starts the data providers and the framework, then blocks until the agent is to end:
// its data providers have ended or, with none named, the framework's main loop has
// returned. 0, or the exit status of a start that failed for want of the framework's thread.
int runAgent(DPstartTable* table, const char* productName, FrameworkThread* framework) {
  startDataProviderThreads(table);
  dataProvidersRunning = startedDataProviders(*table) > 0;
  startClientProcess();
  RAF_RegisterCommandCallback("*", DV_Action);
  int status = 0;
  if (!framework->start()) {
    int error = errno;
    TRC(TRC_ERROR, "Error: startRAF thread failed creation: errno=%d", error);
    status = sayStartFailed(zev::NoThreadReason("the framework's main loop", error));
    // They would run on for a framework that is not there: they end with the agent.
    if (dataProvidersRunning) zevp::RequestShutdownOfEveryDP();
  } else if (table->DPsToStartCount > 0) {
    TRC1_Printf(&trcUnit_, __LINE__, "%s startup complete.  Data Providers now being started...", productName);
  } else {
    TRC1_Printf(&trcUnit_, __LINE__, "%s startup complete.", productName);
    framework->waitForLoopEnd();
    return status;
  }
  joinDataProviderThreads(table);
  dataProvidersRunning = false;
  return status;
}

}  // namespace

void* startRAF(void*) {
  char name[] = "zevagent";
  char* arguments[] = {name, nullptr};
  tzomain(1, arguments);
  agentEnding();
  if (dataProvidersRunning) zevp::RequestShutdownOfEveryDP();
  return nullptr;
}

int LoadAgents() {
  q7srv_rmtfile_init();
  zev_zevact_init();
  return 0;
}

int DV_Main(int argc, char* argv[]) {
  catchEndSignals(endOnSignal);
  readAgentEnvironment();
  if (ZEV0_InitializeProductSpec() == 0) {
    TRC(TRC_ERROR, "Error: Initialization of Product Specification File failed.");
    refuseStart(zev0::ProductSpecRefusal());
  }
  const char* productName = announceIdentity();
  std::string refusal = settingRefusal();
  if (!refusal.empty()) refuseStart(refusal);
  // Every data provider it names can run, or none starts, nor anything else.
  DPstartTable table;
  bool error = buildStartTable(argc, argv, &table) == DPstartOutcome::errorFlag;
  fillAgentLimits();
  ZEV0_InitializeMutex(ZEVA_GetEnvVarsInitLock());

  auto server = std::make_unique<DCHserver>();
  if (!waitForDCHserver(*server)) error = true;
  // Without its port nothing could sample the agent. Asked once the DCH server holds its
  // port, which the framework cannot share either.
  std::string portRefusal = error ? std::string() : managementPortRefusal();
  if (!portRefusal.empty()) {
    server.reset();
    refuseStart(portRefusal);
  }
  // Past every check that refuses the start.
  TRC1_ReleaseStartLines();
  DCH_api_init();
  createAgentLists();
  addAtomicSituations(atomicSituationsSetting(), atomicSituations());
  int status = 0;
  if (!startStatusMonitor()) {
    int why = errno;
    status = sayStartFailed(zev::NoThreadReason("the data-provider status monitor", why));
    error = true;
  }

  FrameworkThread framework;
  if (!error) status = runAgent(&table, productName, &framework);
  agentEnding();
  // The monitor, the probes it started and their tables' data threads use the lists and the
  // consumer locks and are not joined: no probe waits on, the monitor stops taking notices
  // (once the one in hand is let go), the framework ends, and the lists and the locks stay
  // until the process ends.
  endProbeWaits();
  stopStatusMonitor();
  framework.end();
  int failures = dataProviderStartFailures(table);
  return status != 0 ? status : failures;
}
