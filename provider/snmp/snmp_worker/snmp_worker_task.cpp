/*
 * Runs one SNMP worker thread from start to end. ZEVP_SNMPWorkerTask creates the extension and the
 * reply source, reports the start, then takes actions one at a time: perform dispatches on the
 * action name and leaves status and text, complete resets the extension and hands the action back.
 * A start that collects stays inside perform until its collection is over. Other threads reach the
 * extension through the worker block, so its agents change under nodeListLock, its group is reset
 * under the worker-list lock and intervalLock, and it is withdrawn from the block before it is
 * freed.
 */
#include "snmp_worker_task.h"

#include <cstring>
#include <new>

#include "action_entry.h"
#include "action_perform.h"
#include "action_replies.h"
#include "action_worker.h"
#include "attribute_entry.h"
#include "automation_server.h"
#include "dp_anchor.h"
#include "mib_collection.h"
#include "mib_status_rows.h"
#include "mib_table_monitor.h"
#include "model_lookups.h"
#include "monitor_node_list.h"
#include "network_manage_entry.h"
#include "process_entry.h"
#include "snmp_set_request.h"
#include "snmp_worker_extension.h"
#include "trc1.h"
#include "zev/action_codes.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr char kAutoStartOwner[] = "SNMPAUTOINIT";
constexpr int32_t kStatusRefused = 3;
constexpr int32_t kStatusNotQueued = 4;
constexpr int32_t kStatusSetProblem = 9;
constexpr int32_t kTextStarted = 20;
constexpr int32_t kTextStopped = 21;
constexpr int32_t kTextManageStarted = 22;
constexpr int32_t kTextManageStopped = 23;
constexpr int32_t kTextAttributeNotFound = 25;
constexpr int32_t kTextNotScalar = 26;

// An action without a name matches nothing and so ends in the unrecognized branch of perform with
// status 3.
bool named(const ActionEntry* action, const char* name) {
  return action->ActionName != nullptr && std::strcmp(action->ActionName, name) == 0;
}

SNMPWorkerTaskExtension* newExtension() {
  void* storage = ZEV0_GetStorage(sizeof(SNMPWorkerTaskExtension));
  if (storage == nullptr) return nullptr;
  std::memset(storage, 0, sizeof(SNMPWorkerTaskExtension));
  auto* extension = static_cast<SNMPWorkerTaskExtension*>(storage);
  extension->interval = ZEVP_NO_INTERVAL_YET;
  // The last byte stays zero from the memset above and ends the text.
  std::memset(extension->lastSampleTime, '0', ZEV0_PLOVEN_TIME_BLOCK_SIZE - 1);
  // Begins as changed, so the MIB interest file is due for writing even before the first start.
  extension->interestChanged = 1;
  BSV1_InitializeLock(&extension->nodeListLock);
  BSV1_InitializeLock(&extension->intervalLock);
  return extension;
}

void clearAgents(SNMPWorkerTaskExtension* extension) {
  BSV1_GetLock(&extension->nodeListLock);
  while (SNMPMonitorNodeEntry* node = extension->nodes) {
    // The node is unlinked before it is freed, and both happen under the lock, so a thread that
    // walks the list under the same lock meets no freed node.
    extension->nodes = node->next;
    zevp::FreeMonitorNode(node);
  }
  ZEV0_FreeStorage(&extension->agentInfo);
  BSV1_ReleaseLock(&extension->nodeListLock);
}

// Under the worker-list lock, which a joining start holds while it looks for its
// collector: the group is gone before any start can find it.
void resetExtension(DPAB* anchor, SNMPWorkerTaskExtension* extension) {
  // The worker-list lock is taken before intervalLock; code that needs both has to keep this order
  // or two threads can block each other. Both are released before clearAgents takes nodeListLock.
  BSV1_GetLock(&anchor->actionWorkerListLock);
  BSV1_GetLock(&extension->intervalLock);
  extension->interestCount = 0;
  extension->interval = ZEVP_NO_INTERVAL_YET;
  extension->action = nullptr;
  extension->application = nullptr;
  extension->table = nullptr;
  // Left set, this would end the next collection of this worker at once.
  extension->collectionStopped = 0;
  BSV1_ReleaseLock(&extension->intervalLock);
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
  clearAgents(extension);
  std::memset(extension->lastSampleTime, '0', ZEV0_PLOVEN_TIME_BLOCK_SIZE - 1);
}

void freeExtension(DPAB* anchor, ActionWorkerTaskEntry* worker) {
  // Has to come first: walks of other threads may still be reading the extension, and nothing in
  // it may go before they have ended. The result is null when the extension could not be allocated
  // at start-up.
  SNMPWorkerTaskExtension* extension = zevp::WithdrawSNMPworkerExtension(anchor, worker);
  if (extension == nullptr) return;
  clearAgents(extension);
  BSV1_DestroyLock(&extension->nodeListLock);
  BSV1_DestroyLock(&extension->intervalLock);
  ZEV0_FreeStorage(&extension);
}

void setAttribute(DPAB* anchor, ActionEntry* action) {
  AttributeEntry* attribute = ZEVP_LocateSetAttribute(anchor, action->ActionParm);
  if (attribute == nullptr) {
    action->ActionStatus = kStatusSetProblem;
    ZEVP_SetActionResultText(action, kTextAttributeNotFound);
  } else if (attribute->AttrOID == nullptr) {
    // The attribute is known but has no encoded OID to put into a request, so this case has its
    // own text.
    action->ActionStatus = kStatusSetProblem;
    ZEVP_SetActionResultText(action, kTextNotScalar);
  } else {
    ZEVP_DoSNMPsetRequest(action, attribute);
  }
}

void manageNetwork(DPAB* anchor, ActionEntry* action) {
  NetworkManageEntry* request = action->NetworkManage;
  // Once queued, the request is the server's, which may free it at once.
  const bool start = request != nullptr && request->ManageAction == ZEVP_MANAGE_START;
  if (request == nullptr || ZEVP_EnqueueNetManageToServer(anchor, request) == 0) {
    TRC(TRC_ERROR, "Enqueue network manage request unsuccessful");
    action->ActionStatus = kStatusNotQueued;
    return;
  }
  // The server owns the request now; a pointer left here would give it a second owner. When
  // queuing fails the action keeps it.
  action->NetworkManage = nullptr;
  action->ActionStatus = 0;
  ZEVP_SetActionResultText(action, start ? kTextManageStarted : kTextManageStopped);
}

struct Worker {
  DPAB* anchor;
  ActionWorkerTaskEntry* block;
  ProcessEntry* own;
  SourceEntry* reply;
};

// An operator's start is answered at once when it is taken (its collection runs on),
// and with the reason when it is refused or starts nothing.
void start(const Worker& w, ActionEntry* action) {
  const int collects = ZEVP_SNMPstartGetProcess(w.anchor, action, w.block);
  if (action->SnmpRequest != 0) {
    if (action->ActionStatus == ZEV_ACTION_SUCCESS) {
      ZEVP_SetActionResultText(action, kTextStarted);
      // A collecting start is posted here because complete reaches it only after the collection
      // has ended, and a joined one because complete returns before its own post. A success that
      // is neither is left for complete to post.
      if (collects == 1 || w.block->WorkerExtension->startHandedOver != 0)
        ZEVP_PostSNMPactionResult(w.anchor, w.own, w.reply, action);
    } else {
      ZEVP_LogActionCompletion(w.anchor, w.block, action);
    }
  }
  if (collects == 1) ZEVP_SNMPmonitorMIBtable(w.anchor, w.block, w.own);
}

void perform(const Worker& w, ActionEntry* action) {
  if (action->FieldCount != ZEVP_ACTION_FIELDS_REQUIRED) {
    TRC(TRC_ERROR, "***** not all required action fields received. Action failed");
    action->ActionStatus = kStatusRefused;
    return;
  }
  // Only an action refused before it came here has a status of its own.
  if (action->ActionStatus != ZEV_ACTION_SUCCESS && action->ActionStatus != ZEV_ACTION_STATUS_UNKNOWN) return;
  // Turns an unknown status into success before the dispatch, so a branch has to write a status
  // only when something goes wrong.
  action->ActionStatus = ZEV_ACTION_SUCCESS;
  if (named(action, "SNMPSET")) {
    setAttribute(w.anchor, action);
  } else if (named(action, "SNMPMANAGE")) {
    manageNetwork(w.anchor, action);
  } else if (named(action, ZEVP_SNMPSTARTGET)) {
    start(w, action);
  } else if (named(action, "SNMPSTOPGET")) {
    action->ActionStatus = 0;
    if (action->SnmpRequest != 0) {
      ZEVP_SNMPstopGetSpecial(w.anchor, action);
      // The text is set only on status 0, so a reason left by the stop call is not overwritten.
      if (action->ActionStatus == 0) ZEVP_SetActionResultText(action, kTextStopped);
    } else {
      ZEVP_SNMPstopGetProcess(w.anchor, action, w.own, w.reply);
    }
  } else {
    TRC(TRC_ERROR, "***** unrecognized SNMP action request <%s>",
        action->ActionName != nullptr ? action->ActionName : "");
    action->ActionStatus = kStatusRefused;
  }
}

// False when the action could not be handed back to the automation server: the
// worker then ends.
bool complete(const Worker& w, ActionEntry* action) {
  SNMPWorkerTaskExtension* extension = w.block->WorkerExtension;
  const bool handedOver = extension->startHandedOver != 0;
  // Cleared for each action, or the next one would be taken for a joined start and never be handed
  // back.
  extension->startHandedOver = 0;
  // Done before the action is given back, so that the extension no longer points to it. At
  // shut-down the reset is skipped, as freeExtension clears the agents when the loop ends.
  if (w.block->ActionWorkerStatus != AWshutdown) resetExtension(w.anchor, extension);
  // A start that joined another collector stays with it until it is stopped.
  if (handedOver) {
    ZEVP_ReleaseWorkerAction(w.block);
    return true;
  }
  ZEVP_PostSNMPactionResult(w.anchor, w.own, w.reply, action);
  if (ZEVP_GiveActionBack(w.anchor, w.block, action)) return true;
  TRC(TRC_ERROR, "*****SNMP worker task ends: action %u not handed back to a running automation server",
      action->ActionID);
  return false;
}

}  // namespace

void ZEVP_WakeSNMPcollector(ActionWorkerTaskEntry* worker) {
  pthread_mutex_lock(&worker->WorkerMutex);
  // The block can be without an extension, before the thread has made one or after freeExtension
  // has withdrawn it; the signal is sent all the same.
  if (worker->WorkerExtension != nullptr) worker->WorkerExtension->wakeRequested = 1;
  pthread_cond_signal(&worker->WorkerCondition);
  pthread_mutex_unlock(&worker->WorkerMutex);
}

void ZEVP_PostSNMPactionResult(DPAB* anchor, ProcessEntry* own, SourceEntry* reply, ActionEntry* action) {
  if (action->ActionOwner != nullptr && std::strcmp(action->ActionOwner, kAutoStartOwner) == 0) return;
  TRC(TRC_DETAIL, "Posting action result to DCH");
  ZEVP_ReplyThroughDCHclient(anchor, own, reply, action);
}

void ZEVP_SNMPWorkerTask(ActionWorkerTaskEntry* worker, ProcessEntry* own) {
  DPAB* anchor = own->anchor;
  Worker w{anchor, worker, own, ZEVP_NewActionReplySource(own)};
  worker->WorkerExtension = newExtension();
  if (w.reply == nullptr || worker->WorkerExtension == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for the SNMP worker task");
    // Either allocation may have failed. What exists is released before the failure is reported,
    // and the worker block is not touched after the report.
    freeExtension(anchor, worker);
    ZEVP_FreeActionReplySource(anchor, &w.reply);
    ZEVP_ReportWorkerStart(worker, 1);
    return;
  }
  ZEVP_ReportWorkerStart(worker, 0);
  while (ActionEntry* action = ZEVP_AwaitWorkerAction(worker, own)) {
    perform(w, action);
    if (!complete(w, action)) break;
  }
  ZEVP_FreeActionReplySource(anchor, &w.reply);
  freeExtension(anchor, worker);
  // Last, because freeExtension still needs the block; nothing here uses it afterwards.
  ZEVP_LeaveWorkerList(anchor, worker);
}
