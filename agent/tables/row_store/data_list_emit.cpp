// A sample of the table hands the stored rows to the sampling request.

#include "data_list.h"
#include "row_offer.h"
#include "trc1.h"

TRC_UNIT();

int dataList::emitToRAF(Pxraf& request, const char* originNode, unsigned long lastSampleTime) {
  if (!getLock()) return 0;
  int64_t now = rowStoreNow();
  if (lastSampleTime == 0) {
    TRC(TRC_DETAIL, "Calling cleanupEntries for request @%p. originNode<%s>", static_cast<void*>(&request),
        originNode != nullptr ? originNode : "");
    // This pass drops what has expired before the walk. Its force value 2 is not the 1 that would
    // empty a type P list.
    cleanupLocked(sampleTypeLocked(), 2, now);
  }
  int taken = sampleSetType_ == 1 ? emitSetsLocked(request, originNode, now)
                                  : emitRowsLocked(request, originNode, lastSampleTime, now);
  releaseLock();
  return taken;
}

int dataList::emitSetsLocked(Pxraf& request, const char* originNode, int64_t now) {
  int TTL = TTL_;
  int taken = 0;
  // lastSampleTime does not reach sets; only age and completeness decide. With TTL 60, a set aged
  // 60 is still offered and one aged 61 is skipped.
  for (beginEndList& set : sets_) {
    int64_t age = now - set.timeStamp();
    if (age > TTL) {
      TRC(TRC_DETAIL, "Ignoring sample set @%p with age=%d, TTL=%d", static_cast<void*>(&set), static_cast<int>(age),
          TTL);
      continue;
    }
    taken += set.emitToRAF(request, originNode, rowSize_);
  }
  return taken;
}

int dataList::emitRowsLocked(Pxraf& request, const char* originNode, unsigned long lastSampleTime, int64_t now) {
  // Only type S rows are held back by age here; rows of other types are offered however old they
  // are.
  bool expires = sampleTypeLocked() == 'S';
  int TTL = TTL_;
  int taken = 0;
  for (dataListEntry& entry : rows_) {
    // Stamps are whole seconds, so the last sample's own second stays in: with lastSampleTime 100,
    // a row stamped 99 is skipped and one stamped 100 is offered. Skipping 100 too would lose rows
    // stored later in that second.
    if (lastSampleTime != 0 && lastSampleTime > static_cast<unsigned long>(entry.timeStamp)) continue;
    int64_t age = now - entry.timeStamp;
    if (expires && age > TTL) {
      TRC(TRC_DETAIL, "Ignoring row @%p with age=%d", static_cast<void*>(&entry), static_cast<int>(age));
      continue;
    }
    if (entry.row == nullptr) {
      TRC(TRC_ERROR, "Error: no row data exists for originNode <%s>", originNode != nullptr ? originNode : "");
      continue;
    }
    rowOffer offered = offerRow(request, entry.row.get(), rowSize_, originNode);
    // The rows counted so far are still returned; a declined row is not counted and the walk goes
    // on.
    if (offered == rowOffer::failed) break;
    if (offered == rowOffer::taken) ++taken;
  }
  return taken;
}
