/*
 * Moves the sources of one application to Ready or Inactive and waits for the DCH request of each
 * in turn. Both entry points apply the same filter and then share one routine, which copies the
 * source pointers under the locks and works through the copy after releasing them. One process
 * entry serves the whole run, so the requests are made one after another.
 */
#include "snmp_application_online.h"

#include <vector>

#include "application_entry.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "process_entry.h"
#include "source_entry.h"
#include "source_states.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev/dp_types.h"

TRC_UNIT();

namespace {

constexpr int32_t kAttributesOfACollectedTable = 3;

enum class Direction { online, offline };

// The null test comes first because the next operand reads the application; the anchor must not be
// null.
bool Takes(const DPAB* anchor, const ApplicationEntry* application) {
  return application != nullptr && application->SNMPapplication != 0 && anchor->dpType == ZEV_DP_SNMP;
}

// The sources to move, gathered under the application's locks; the DCH requests are
// made out of them, since the DCH client may take them meanwhile.
std::vector<SourceEntry*> SourcesOf(ApplicationEntry* application, Direction direction) {
  std::vector<SourceEntry*> sources;
  BSV1_GetLock(&application->TableListLock);
  BSV1_GetLock(&application->EntryLock);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    BSV1_GetLock(&table->CounterLock);
    int32_t attributes = table->AttributesDefined;
    BSV1_ReleaseLock(&table->CounterLock);
    // A table with 2 attributes ends the online walk, so the tables after it are left out too,
    // even complete ones; going offline has no such limit. The break is reached with this table's
    // CounterLock already released.
    if (direction == Direction::online && attributes < kAttributesOfACollectedTable) break;
    BSV1_GetLock(&table->SourceListLock);
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next) sources.push_back(source);
    BSV1_ReleaseLock(&table->SourceListLock);
  }
  BSV1_ReleaseLock(&application->EntryLock);
  BSV1_ReleaseLock(&application->TableListLock);
  return sources;
}

// Each source waits for its request on a process entry made for the call.
void Move(DPAB* anchor, ApplicationEntry* application, Direction direction) {
  std::vector<SourceEntry*> sources = SourcesOf(application, direction);
  ProcessEntry* entry = ZEVP_InitializeProcessEntry(anchor);
  if (entry == nullptr) {
    TRC(TRC_ERROR, "***** No process entry for the tables of application %s", application->ApplName);
    return;
  }
  zevp::EngineRoutines& routines = zevp::Routines();
  const int32_t state = direction == Direction::online ? ZEVP_Ready : ZEVP_Inactive;
  for (SourceEntry* source : sources) {
    // The value returned by the lending goes back in with the source after the wait, so the two
    // calls must stay paired around the request.
    ProcessEntry* own = ZEVP_LendSource(source, entry);
    routines.updateSourceEntryState(source, state);
    routines.queueAndWaitDCHstatus(anchor, entry, source);
    ZEVP_GiveSourceBack(source, entry, own);
  }
  ZEVP_DestroyProcessEntry(entry);
}

}  // namespace

void ZEVP_SNMPapplOnline(DPAB* anchor, ApplicationEntry* application) {
  if (!Takes(anchor, application)) {
    TRC(TRC_DETAIL, ">>>>> dp_online bypassed for non-SNMP DP or application");
    return;
  }
  Move(anchor, application, Direction::online);
}

void ZEVP_SNMPapplOffline(DPAB* anchor, ApplicationEntry* application) {
  if (!Takes(anchor, application)) {
    TRC(TRC_DETAIL, ">>>>> dp_offline bypassed for non-SNMP DP or application");
    return;
  }
  Move(anchor, application, Direction::offline);
}
