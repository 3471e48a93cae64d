// A row of a file source to the agent, through the DCH work queue.
#include <algorithm>

#include "dch_comm.h"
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

// The whole seconds left of a reply wait that began at `sinceMs`, on the steady clock: a
// step of the real-time clock during the try neither stretches nor cuts the pause.
int32_t ReplyWaitLeft(int64_t sinceMs) {
  const int64_t wait = ZEVP_DCHreplyWait();
  const int64_t elapsedSeconds = (ZEVP_SteadyMilliseconds() - sinceMs) / 1000;
  return static_cast<int32_t>(std::clamp<int64_t>(wait - elapsedSeconds, 0, wait));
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
    const int64_t tried = ZEVP_SteadyMilliseconds();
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
