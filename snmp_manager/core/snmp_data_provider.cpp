/*
 * Takes the SNMP data provider from its type check through the anchor, the environment and the
 * manager process to the console service, which runs on the calling thread. A wrong type or a
 * missing anchor returns null at once, since nothing has to be undone. Once an anchor exists, good
 * and failed starts meet at the same release of resources, and the thread then ends without
 * returning to its caller.
 */
#include "zevs/snmp_data_provider.h"

#include "dp_anchor.h"
#include "dp_shutdown.h"
#include "engine_routines.h"
#include "manager_routines.h"
#include "process_entry.h"
#include "snmp_manager_task.h"
#include "snmp_thread.h"
#include "start_failure.h"
#include "trc1.h"
#include "zev/dp_types.h"

TRC_UNIT();

// The data-provider type of the entry in this process.
int32_t BUILD_DP_TYPE = 0;

namespace {

// The console's TRAPCNFG reloads the trap configuration.
void ReloadTrapConfiguration(ProcessEntry*) { zevs::Routines().loadTrapConfigurationFile(nullptr); }

}  // namespace

void* ZEVS_StartSNMPDataProvider(void* typeAddress) {
  BUILD_DP_TYPE = *static_cast<const int32_t*>(typeAddress);
  if (BUILD_DP_TYPE != ZEV_DP_SNMP) {
    TRC(TRC_ERROR, "*****Invalid input DP type %d, Exiting!", BUILD_DP_TYPE);
    return nullptr;
  }
  TRC(TRC_DETAIL, "Input DP Type is SNMP");
  zevp::ClearStartFailure(ZEV_DP_SNMP);
  DPAB* anchor = ZEVP_StartupInitialization();
  if (anchor == nullptr) {
    TRC(TRC_ERROR, "ZEVP_StartupInitialization failed");
    zevp::NoteStartFailure(ZEV_DP_SNMP, zevp::TracedStartFailure(ZEV_DP_SNMP));
    return nullptr;
  }
  ZEVP_SetupMainDPanchor(anchor);
  anchor->dpType = BUILD_DP_TYPE;

  zevp::EngineRoutines& engine = zevp::Routines();
  bool started = false;
  if (ZEVP_StartDataProviderEnvironment(anchor)) {
    engine.processStartUpConfig(anchor);
    // Runs only when the environment came up. A zero result leaves started false, so a failed
    // environment and a failed process creation take the same clean-up branch.
    started = ZEVP_CreateProcess(anchor, BUILD_DP_TYPE, nullptr, ZEVS_SNMPmanagerTask, 0, nullptr) != 0;
    if (!started) TRC(TRC_ERROR, "***** SNMP manager process startup failed.");
  }
  if (started) {
    engine.consoleService(anchor, ReloadTrapConfiguration);
  } else {
    zevp::NoteFailedStart(anchor);
    // The threads already started end, as at shut-down, before the anchor they use goes.
    ZEVP_ShutdownCleanUp(anchor, 1);
  }
  ZEVP_ReleaseGlobalResources(anchor);
  zevs::Routines().releaseNoDataStatusArray();
  // Leaves through pthread_exit, which is why no return statement follows for this path.
  ZEVS_EndThread();
}
