/*
 * Passes records between threads by copying them into and out of a circular array, with one mutex
 * over all its state. A put fills the slot behind the last waiting record and signals notempty; a
 * get sleeps on that condition, copies out the oldest record and moves start_idx on. Records are
 * kept only after readerStarted, and close must come before destruction, as it waits on readerGone
 * for the reader to finish.
 */
#include "action_ring.h"

#include <cerrno>
#include <new>

#include "dch/channel_functions.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

actionRing::actionRing() {
  ZEV0_InitializeMutex(&buf_lock);
  ZEV0_InitializeCondVar(&notempty);
  ZEV0_InitializeCondVar(&readerGone);
}

actionRing::~actionRing() {
  pthread_cond_destroy(&readerGone);
  pthread_cond_destroy(&notempty);
  pthread_mutex_destroy(&buf_lock);
  for (ActionInfo_t* slot : data) delete slot;
}

bool actionRing::lock() {
  if (ZEVA_GetLock(&buf_lock, this) == 0) return true;
  TRC(TRC_ERROR, "Error: failed to acquire actionInfo->buf_lock");
  return false;
}

void actionRing::unlock() { ZEVA_ReleaseLock(&buf_lock, this); }

// Slot records are made on first use and reused after.
bool actionRing::storeRecord(const ActionInfo_t& record) {
  // The first free slot, wrapping at the end: start 7 with 5 waiting gives 12 % 10 = 2.
  int slot = (start_idx + num_full) % kSlots;
  if (data[slot] == nullptr) {
    data[slot] = new (std::nothrow) ActionInfo_t;
    if (data[slot] == nullptr) {
      TRC(TRC_ERROR, "Error: allocating %d bytes.", static_cast<int>(sizeof(ActionInfo_t)));
      return false;
    }
  }
  *data[slot] = record;
  // Counted only once the copy is in place, so a failed allocation leaves the ring unchanged.
  ++num_full;
  return true;
}

ActionRingPut actionRing::put(const ActionInfo_t& record) {
  if (!lock()) return ActionRingPut::failed;
  ActionRingPut result = ActionRingPut::dropped;
  if (!readerRunning || closed) {
    TRC(TRC_DETAIL, "No action-log thread: action record <%ld> requestType <%d> not logged.", record.actionID,
        record.requestType);
  } else if (writersHeld || num_full == kMaxWaiting) {
    // Stays set while takes leave 8, 7 or 6 records; the get that leaves 5 clears it.
    writersHeld = true;
    TRC(TRC_ERROR, "Error: action buffers full: action record <%ld> requestType <%d> dropped.", record.actionID,
        record.requestType);
  } else if (storeRecord(record)) {
    result = ActionRingPut::stored;
    pthread_cond_signal(&notempty);
  } else {
    result = ActionRingPut::failed;
  }
  unlock();
  return result;
}

int actionRing::get(ActionInfo_t* record) {
  if (!lock()) return 2;
  int rc = 0;
  while (rc == 0 && num_full == 0 && !closed) rc = pthread_cond_wait(&notempty, &buf_lock);
  if (rc != 0) TRC(TRC_ERROR, "Error: pthread_cond_wait failed. rc=%d errno=%d", rc, errno);
  // Closing outranks waiting records: what is still in the ring then is not handed out.
  const int result = rc != 0 ? 2 : closed ? 1 : 0;
  if (result == 0) {
    *record = *data[start_idx];
    start_idx = (start_idx + 1) % kSlots;
    --num_full;
    if (num_full <= kReopenAt)
      writersHeld = false;
    else
      TRC(TRC_DETAIL, "Not signalling waiting writer(s), more than half of the action buffers are in use.");
  }
  unlock();
  return result;
}

void actionRing::readerStarted() {
  if (!lock()) return;
  readerRunning = true;
  unlock();
}

void actionRing::readerStopped() {
  if (!lock()) return;
  readerRunning = false;
  pthread_cond_broadcast(&readerGone);
  unlock();
}

void actionRing::close() {
  if (!lock()) return;
  closed = true;
  // Wakes a reader asleep on an empty ring, which would otherwise never stop. The wait below gives
  // up buf_lock while it sleeps, so readerStopped can take it.
  pthread_cond_broadcast(&notempty);
  while (readerRunning) pthread_cond_wait(&readerGone, &buf_lock);
  unlock();
}
