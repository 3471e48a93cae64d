/*
 * Keeps a pool of threads that each perform one action at a time. Allocation claims an idle worker
 * of the wanted type by an atomic change from idle to assigned, or else starts a thread and waits
 * for its first report; the caller must then hand over an action, which wakes the thread. The
 * common worker body waits, performs, answers automation actions and queues the entry for the
 * automation server again, which leaves the worker idle. Shut-down marks idle and working workers,
 * and each then unlinks and frees its own entry. Where both are held, the worker-list lock is
 * taken before a worker's mutex.
 */
#include "action_worker.h"

#include <cerrno>
#include <new>

#include "action_entry.h"
#include "action_perform.h"
#include "action_replies.h"
#include "automation_server.h"
#include "dch_comm.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "process_entry.h"
#include "trc1.h"
#include "zev/action_codes.h"
#include "zev0/storage.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

// How often an idle worker looks at its process entry's termination flag.
constexpr int kEndLookSeconds = 1;

// Changes the status only if it still is `from`: when an allocator and a shut-down race for one
// idle worker, one of them wins and the result tells each whether it did.
bool changeStatus(ActionWorkerTaskEntry* worker, int32_t from, int32_t to) {
  return worker->ActionWorkerStatus.compare_exchange_strong(from, to);
}

// The thread of every worker: the body of its type, then the end of its entry.
void runWorker(ProcessEntry* own) {
  auto* worker = static_cast<ActionWorkerTaskEntry*>(own->parameter);
  DPAB* anchor = own->anchor;
  if (worker->ActionWorkerType == ZEV_ACTION_SNMP)
    zevp::Routines().snmpWorkerTask(worker, own);
  else
    ZEVP_ActionWorkerTask(worker, own);
  // From here on worker must not be touched: its body has freed the entry on leaving the list, or
  // has left it to the allocator after a failed start.
  ZEVP_ReleaseProcessResources(anchor, own);
  ZEVP_EndThread();
}

ActionWorkerTaskEntry* newWorker(DCHcomm* connection, int32_t type, int32_t logActivity) {
  void* storage = ZEV0_GetStorage(sizeof(ActionWorkerTaskEntry));
  if (storage == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for ActionWorkerTaskEntry");
    return nullptr;
  }
  // Construction in place sets the status to ZEVP_WORKER_STARTING, the value startWorker waits to
  // see change.
  auto* worker = new (storage) ActionWorkerTaskEntry();
  worker->NextWorker = nullptr;
  worker->DCHconnection = connection;
  worker->ActionWorkerType = type;
  worker->WorkerAction = nullptr;
  worker->WorkerExtension = nullptr;
  worker->LogActivity = logActivity;
  ZEV0_InitializeMutex(&worker->WorkerMutex);
  ZEV0_InitializeCondVar(&worker->WorkerCondition);
  BSV1_InitializeLock(&worker->WorkerLock);
  return worker;
}

// The caller must be the last user of the entry, for a mutex that is held or a condition that is
// waited on must not be destroyed.
void freeWorker(ActionWorkerTaskEntry* worker) {
  pthread_mutex_destroy(&worker->WorkerMutex);
  pthread_cond_destroy(&worker->WorkerCondition);
  BSV1_DestroyLock(&worker->WorkerLock);
  worker->~ActionWorkerTaskEntry();
  ZEV0_FreeStorage(&worker);
}

// Finds and claims in one step under the list lock, so the entry cannot be unlinked and freed
// between the two. Once assigned, a worker does not retire before its action has come, so the
// pointer stays good after the lock is released.
ActionWorkerTaskEntry* takeIdleWorker(DPAB* anchor, int32_t type) {
  BSV1_GetLock(&anchor->actionWorkerListLock);
  ActionWorkerTaskEntry* found = nullptr;
  for (ActionWorkerTaskEntry* worker = anchor->actionWorkers; worker != nullptr && found == nullptr;
       worker = worker->NextWorker) {
    if (worker->ActionWorkerType == type && changeStatus(worker, ZEVP_WORKER_IDLE, ZEVP_WORKER_ASSIGNED))
      found = worker;
  }
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
  return found;
}

// Starts the worker's thread and waits for its first word: assigned (a new worker
// is born for the action it was made for, so it cannot end before that action
// comes), or AWshutdown when it could not set itself up (it then leaves the entry
// to this caller).
bool startWorker(DPAB* anchor, ActionWorkerTaskEntry* worker) {
  pthread_mutex_lock(&worker->WorkerMutex);
  if (!ZEVP_CreateProcess(anchor, -1, worker, runWorker, 0, nullptr)) {
    TRC(TRC_ERROR, "***** Action Worker task creation failed. Errno %d", errno);
    pthread_mutex_unlock(&worker->WorkerMutex);
    return false;
  }
  // The new thread reports under this mutex, which the wait gives up only while it sleeps, so the
  // report cannot fall between the test and the wait. The loop also covers wake-ups without a
  // report.
  while (worker->ActionWorkerStatus == ZEVP_WORKER_STARTING)
    pthread_cond_wait(&worker->WorkerCondition, &worker->WorkerMutex);
  bool started = worker->ActionWorkerStatus != AWshutdown;
  pthread_mutex_unlock(&worker->WorkerMutex);
  if (!started) TRC(TRC_ERROR, "***** Action Worker task of type %d could not start", worker->ActionWorkerType);
  return started;
}

// Called only after a successful start, so a worker that failed can be freed without unlinking it.
// The new worker is still assigned and waits for its action, so it cannot try to leave the list
// before it is in it.
void appendToWorkerList(DPAB* anchor, ActionWorkerTaskEntry* worker) {
  BSV1_GetLock(&worker->WorkerLock);
  BSV1_GetLock(&anchor->actionWorkerListLock);
  ActionWorkerTaskEntry** link = &anchor->actionWorkers;
  while (*link != nullptr) link = &(*link)->NextWorker;
  *link = worker;
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
  BSV1_ReleaseLock(&worker->WorkerLock);
}

}  // namespace

ActionWorkerTaskEntry* ZEVP_AllocateActionWorkerTask(DCHcomm* connection, int32_t type, int32_t logActivity) {
  if (connection == nullptr || connection->Anchor == nullptr) {
    TRC(TRC_ERROR, "***** No DCH connection for an action worker of type %d", type);
    return nullptr;
  }
  DPAB* anchor = connection->Anchor;
  // A reused worker keeps the DCHconnection and LogActivity it was made with; logActivity as given
  // here reaches only a new one.
  if (ActionWorkerTaskEntry* idle = takeIdleWorker(anchor, type)) {
    TRC(TRC_DETAIL, "Action worker @%p of type %d reused", static_cast<void*>(idle), type);
    return idle;
  }
  ActionWorkerTaskEntry* worker = newWorker(connection, type, logActivity);
  if (worker == nullptr) return nullptr;
  if (!startWorker(anchor, worker)) {
    freeWorker(worker);
    return nullptr;
  }
  appendToWorkerList(anchor, worker);
  TRC(TRC_DETAIL, "Action worker @%p of type %d started", static_cast<void*>(worker), type);
  return worker;
}

// Has to follow each successful allocation, since an assigned worker heeds no request to end until
// its action arrives. The status is left alone: the worker itself turns to working when it sees
// the pointer.
void ZEVP_AssignWorkerAction(ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  pthread_mutex_lock(&worker->WorkerMutex);
  worker->WorkerAction = entry;
  pthread_cond_signal(&worker->WorkerCondition);
  pthread_mutex_unlock(&worker->WorkerMutex);
}

// An assigned worker is left alone: its action comes, and after it the worker ends
// on its own termination flag.
void ZEVP_EndActionWorkers(DPAB* anchor) {
  BSV1_GetLock(&anchor->actionWorkerListLock);
  for (ActionWorkerTaskEntry* worker = anchor->actionWorkers; worker != nullptr; worker = worker->NextWorker) {
    pthread_mutex_lock(&worker->WorkerMutex);
    // The worker's own steps to working and back to idle are made under this mutex, so none can
    // slip between the two attempts. A working one finishes its action first: its later change
    // from working to idle then fails, the status stays AWshutdown, and its next wait returns
    // null.
    if (!changeStatus(worker, ZEVP_WORKER_IDLE, AWshutdown)) changeStatus(worker, ZEVP_WORKER_WORKING, AWshutdown);
    pthread_cond_signal(&worker->WorkerCondition);
    pthread_mutex_unlock(&worker->WorkerMutex);
  }
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
}

void ZEVP_ReportWorkerStart(ActionWorkerTaskEntry* worker, int failed) {
  pthread_mutex_lock(&worker->WorkerMutex);
  // A plain store is enough, because the worker is not in the list yet and neither an allocator
  // nor a shut-down can reach its status.
  worker->ActionWorkerStatus = failed != 0 ? AWshutdown : ZEVP_WORKER_ASSIGNED;
  pthread_cond_broadcast(&worker->WorkerCondition);
  pthread_mutex_unlock(&worker->WorkerMutex);
}

// Unlinks before freeing: the walks of the list touch an entry only under the list lock, so none
// can still be on this one afterwards. Walking by the address of each link lets the first entry be
// removed like the others.
void ZEVP_LeaveWorkerList(DPAB* anchor, ActionWorkerTaskEntry* worker) {
  BSV1_GetLock(&anchor->actionWorkerListLock);
  for (ActionWorkerTaskEntry** link = &anchor->actionWorkers; *link != nullptr; link = &(*link)->NextWorker) {
    if (*link != worker) continue;
    *link = worker->NextWorker;
    break;
  }
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
  TRC(TRC_DETAIL, "Action worker @%p of type %d ended", static_cast<void*>(worker), worker->ActionWorkerType);
  freeWorker(worker);
}

// An action given is done before an end is heeded. Told to end by shut-down, an
// idle worker retires (idle to AWshutdown, which no allocator can then take); it
// looks every second, for shut-down signals its process entry, not this condition.
ActionEntry* ZEVP_AwaitWorkerAction(ActionWorkerTaskEntry* worker, ProcessEntry* own) {
  pthread_mutex_lock(&worker->WorkerMutex);
  ActionEntry* entry = nullptr;
  for (;;) {
    entry = worker->WorkerAction;
    if (entry != nullptr) {
      // No other thread changes the status of an assigned worker, so this store overwrites
      // nobody's change.
      worker->ActionWorkerStatus = ZEVP_WORKER_WORKING;
      break;
    }
    if (worker->ActionWorkerStatus == AWshutdown) break;
    // If an allocator has just claimed the worker, the change fails and the wait goes on, so the
    // action it was claimed for is still performed.
    if (own->terminationFlag != 0 && changeStatus(worker, ZEVP_WORKER_IDLE, AWshutdown)) break;
    ZEV0_ConditionTimedWait(&worker->WorkerCondition, &worker->WorkerMutex, kEndLookSeconds);
  }
  pthread_mutex_unlock(&worker->WorkerMutex);
  return entry;
}

bool ZEVP_GiveActionBack(DPAB* anchor, ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  // Under the list's lock, under which the SNMP collectors look for the starts they serve.
  BSV1_GetLock(&anchor->actionListLock);
  // This state makes the server release the entry when it comes round again, instead of giving it
  // to another worker.
  entry->WorkState = ZEVP_ACTION_FINISHED;
  entry->WorkerTask = nullptr;
  BSV1_ReleaseLock(&anchor->actionListLock);
  TRC(TRC_DETAIL, "Action %u finished by worker @%p, status %d", entry->ActionID, static_cast<void*>(worker),
      entry->ActionStatus);
  // The server may release the entry as soon as it is queued, so the trace reads it and the worker
  // drops its pointer before that. The caller must not use the entry afterwards either.
  ZEVP_ReleaseWorkerAction(worker);
  return ZEVP_EnqueueActionToServer(anchor, entry) == 1;
}

// Both changes are made under one hold of the mutex. An allocator may claim the worker the moment
// it is idle, but its ZEVP_AssignWorkerAction then waits here, so the new action cannot be wiped
// out by the null.
void ZEVP_ReleaseWorkerAction(ActionWorkerTaskEntry* worker) {
  pthread_mutex_lock(&worker->WorkerMutex);
  worker->WorkerAction = nullptr;
  changeStatus(worker, ZEVP_WORKER_WORKING, ZEVP_WORKER_IDLE);
  pthread_mutex_unlock(&worker->WorkerMutex);
}

// The answer describes the moment of the walk only, as the locks are released before it is
// returned.
bool ZEVP_ActionHeldByWorker(DPAB* anchor, const ActionEntry* entry, const ActionWorkerTaskEntry* except) {
  bool held = false;
  BSV1_GetLock(&anchor->actionWorkerListLock);
  for (ActionWorkerTaskEntry* worker = anchor->actionWorkers; worker != nullptr && !held; worker = worker->NextWorker) {
    if (worker == except) continue;
    pthread_mutex_lock(&worker->WorkerMutex);
    held = worker->WorkerAction == entry;
    pthread_mutex_unlock(&worker->WorkerMutex);
  }
  BSV1_ReleaseLock(&anchor->actionWorkerListLock);
  return held;
}

void ZEVP_ActionWorkerTask(ActionWorkerTaskEntry* worker, ProcessEntry* own) {
  DPAB* anchor = own->anchor;
  // Made before the start is reported, so that a failure reaches the allocator, which returns null
  // while the action can still be refused.
  SourceEntry* reply = ZEVP_NewActionReplySource(own);
  ZEVP_ReportWorkerStart(worker, reply == nullptr ? 1 : 0);
  if (reply == nullptr) return;  // the allocator frees the entry
  while (ActionEntry* entry = ZEVP_AwaitWorkerAction(worker, own)) {
    ZEVP_PerformAction(worker, own, entry);
    // Answered before the entry is given back, since the answer is built from the entry. Other
    // types get no answer from this loop.
    if (entry->ActionType == ZEV_ACTION_AUTOMATION) ZEVP_ReplyThroughDCHclient(anchor, own, reply, entry);
    ZEVP_GiveActionBack(anchor, worker, entry);
  }
  ZEVP_FreeActionReplySource(anchor, &reply);
  ZEVP_LeaveWorkerList(anchor, worker);
}
