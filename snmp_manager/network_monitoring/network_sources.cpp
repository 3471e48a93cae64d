/*
 * Finds or makes the table source that stands for a monitored network, and moves it online and
 * offline. A source is looked up by name and outlives its network's monitoring: going offline
 * changes only its state, so a later start finds it again. Both state changes first set the wanted
 * state, then queue a request and block until the DCH has dealt with it, so they should not be
 * called with the monitored list's mutex held.
 */
#include "network_sources.h"

#include <algorithm>
#include <cstring>

#include "attribute_copies.h"
#include "attribute_order.h"
#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "network_masks.h"
#include "process_entry.h"
#include "snmp_manager_tables.h"
#include "source_entry.h"
#include "source_states.h"
#include "summary_definition.h"
#include "table_entry.h"
#include "trc1.h"
#include "zevs/network_records.h"

TRC_UNIT();

namespace zevs {

std::string NetworkSourceName(const NetworkEntry* network, uint32_t address) {
  if (network != nullptr && network->symbolicName != nullptr && network->symbolicName[0] != '\0') {
    return network->symbolicName;
  }
  std::string name = DottedAddress(address);
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

SourceEntry* LocateNetworkSource(DPAB* anchor, NetworkEntry* network, uint32_t address) {
  TableEntry* table = anchor->snmpManagerTables[ZEVP_SNMP_NETWORK];
  if (table == nullptr) return nullptr;
  std::string name = NetworkSourceName(network, address);
  BSV1_GetLock(&table->SourceListLock);
  SourceEntry* source = table->FirstSource;
  for (; source != nullptr; source = source->next) {
    // A source without a name is passed over, as comparing a string with a null pointer is
    // undefined.
    if (source->SourceName == nullptr) continue;
    TRC(TRC_DETAIL, "Comparing source name <%s> against <%s>", source->SourceName, name.c_str());
    if (name == source->SourceName) break;
  }
  BSV1_ReleaseLock(&table->SourceListLock);
  // Only the monitoring server makes the table's sources: none can come meanwhile.
  if (source != nullptr) {
    TRC(TRC_DETAIL, ">>>>>Existing source entry @%p <%s> found", static_cast<void*>(source), name.c_str());
  } else {
    int32_t rc = 0;
    source = ZEVP_InitializeSourceEntry(anchor, table, "BASE", name.c_str(), nullptr, &rc);
    if (source == nullptr) return nullptr;
    BSV1_GetLock(&table->CounterLock);
    ++table->SourceCount;
    BSV1_ReleaseLock(&table->CounterLock);
    ZEVP_CheckCopySourceAttributes(table, table->FirstSource);
    ZEVP_CompleteSummaryTableDefinition(table, 0);
    ZEVP_ConstructAttributeOrderLinkList(nullptr, table);
    ProcessEntry* entry = ZEVP_InitializeProcessEntry(anchor);
    ZEVP_SetSourceOwner(source, entry);
    // Without an entry of its own the source has no owner, and the online and offline requests go
    // out on the caller's entry instead.
    source->OwnsTask = entry != nullptr ? 1 : 0;
  }
  source->BuiltIn = 1;
  return source;
}

bool PutNetworkSourceOnline(DPAB* anchor, ProcessEntry* caller, SourceEntry* source) {
  if (source == nullptr) return false;
  ZEVP_UpdateSourceEntryState(source, ZEVP_Ready);
  ProcessEntry* owner = ZEVP_SourceOwnerOf(source);
  ZEVP_QueueAndWaitDCHstatus(anchor, owner != nullptr ? owner : caller, source);
  // The wait gives no verdict here; the state it leaves behind does. On false the server leaves
  // the record unscheduled and tries again at a later dispatch.
  return ZEVP_SourceStateOf(source) == ZEVP_Active;
}

void TakeNetworkSourceOffline(DPAB* anchor, ProcessEntry* caller, SourceEntry* source) {
  if (source == nullptr) return;
  ZEVP_UpdateSourceEntryState(source, ZEVP_Inactive);
  ProcessEntry* owner = ZEVP_SourceOwnerOf(source);
  ZEVP_QueueAndWaitDCHstatus(anchor, owner != nullptr ? owner : caller, source);
}

}  // namespace zevs
