// A row of a file source to the agent, through the DCH work queue.
#include <algorithm>

#include "bsv1.h"
#include "dch_endpoint.h"
#include "dch_work_queue.h"
#include "dp_log.h"
#include "engine_routines.h"
#include "file_monitor.h"
#include "source_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace zevp {

namespace {

// Queues the source in its state and waits for the DCH client routine.
void Request(FileMonitor& monitor, int32_t state) {
  EngineRoutines& routines = Routines();
  routines.updateSourceEntryState(monitor.source, state);
  routines.queueAndWaitDCHstatus(monitor.anchor, monitor.server, monitor.source);
}

// What is left of a reply wait that began at `since`.
int32_t ReplyWaitLeft(const BSV1_Time& since) {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return static_cast<int32_t>(std::max<int64_t>(0, ZEVP_DCHreplyWait() - (now.seconds - since.seconds)));
}

}  // namespace

// The source is put online again at once: an agent restarted while the row waited for
// its answer is there by now, or answers the requests queued meanwhile. A try that
// failed is followed by the next a reply wait after it began, as registrations are tried
// again for a missing agent: one that waited out its own reply wait goes again at once.
bool SendFileRow(FileMonitor& monitor) {
  if (monitor.unregistered || Routines().checkDataSummaryReady(monitor.source) == 0) return true;
  Request(monitor, ZEVP_Output);
  if (monitor.toldToEnd()) return false;
  if (ZEVP_SourceStateOf(monitor.source) == ZEVP_Active) {
    Routines().updateSourceEntryState(monitor.source, ZEVP_Input);
    return true;
  }
  TRC(TRC_ERROR, "*** dp_data failed for %s", monitor.fileName());
  for (;;) {
    BSV1_Time tried;
    BSV1_GetTime(&tried);
    Request(monitor, ZEVP_Ready);
    if (monitor.toldToEnd()) return false;
    if (ZEVP_SourceStateOf(monitor.source) == ZEVP_Active) break;
    // Ready while it waits: left Pending, the periodic task would take it for its
    // application's registration beside this thread's next try.
    Routines().updateSourceEntryState(monitor.source, ZEVP_Ready);
    if (!SleepUnlessToldToEnd(monitor, ReplyWaitLeft(tried))) return false;
  }
  ZEVP_SendDPlogMessage(monitor.anchor, 55, monitor.fileName());
  Routines().updateSourceEntryState(monitor.source, ZEVP_Input);
  return true;
}

}  // namespace zevp
