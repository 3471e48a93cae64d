/*
 * Takes one entry off the singly linked delayed-offline queue, under the queue's lock, and leaves
 * the freeing to the caller.
 */
#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "trc1.h"

TRC_UNIT();

int ZEVP_RemoveSourceFromWaitQueue(DPAB* anchor, SourceEntry* source) {
  if (source == nullptr) return 0;
  int removed = 0;
  BSV1_GetLock(&anchor->offlineQueueLock);
  if (anchor->delayedOfflineQueue == source) {
    anchor->delayedOfflineQueue = source->NextInOfflineQueue;
    TRC(TRC_DETAIL, "Source entry @%p removed from top of offline queue", static_cast<void*>(source));
    removed = 1;
  } else {
    // Looks for the predecessor, whose link must change: with A, B, C queued, removing C stops at
    // B and makes B the end.
    for (SourceEntry* queued = anchor->delayedOfflineQueue; queued != nullptr; queued = queued->NextInOfflineQueue) {
      if (queued->NextInOfflineQueue != source) continue;
      queued->NextInOfflineQueue = source->NextInOfflineQueue;
      TRC(TRC_DETAIL, "Source entry @%p removed from offline queue", static_cast<void*>(source));
      removed = 1;
      break;
    }
  }
  // An entry that was not found keeps its link.
  if (removed != 0) source->NextInOfflineQueue = nullptr;
  BSV1_ReleaseLock(&anchor->offlineQueueLock);
  return removed;
}
