/*
 * Holds one source's names, status and row list, and runs the fixed-size queue of requests waiting
 * for it. The slots are allocated once in the constructor; a slot is free when its requestObject
 * is null, and deferredCount_ has to equal the number of occupied slots. AddDeferRequest fills
 * slots, while removal, redrive and the purge of ended requests all empty them through freeSlot,
 * which keeps the count in step. Requests stay in their slots, so free ones can lie between
 * occupied ones.
 */
#include "samples_list_entry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "agent_limits.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// The source part of a subnode name ("source:applRR"): false when there is none or it
// is too long for a source name. Parsed here rather than by the channel library, whose
// result buffer every thread of the agent shares.
bool sourceNameOf(const char* subnodeName, char (&sourceName)[samplesListEntry::kSourceNameSize]) {
  const char* colon = std::strchr(subnodeName, ':');
  // A colon in first place means an empty source name and is refused like a missing one.
  if (colon == nullptr || colon == subnodeName) {
    TRC(TRC_ERROR, "Error: could not determine sourceName from subnodeName <%s>", subnodeName);
    return false;
  }
  size_t length = static_cast<size_t>(colon - subnodeName);
  // The terminator needs a byte, so 32 characters fit and 33 do not. In "host1:abc00" the colon is
  // at offset 5 and "host1" is copied.
  if (length >= sizeof sourceName) {
    TRC(TRC_ERROR, "Error: incorrect length for srcName <%.*s> subnodeName <%s>", static_cast<int>(length),
        subnodeName, subnodeName);
    return false;
  }
  std::memcpy(sourceName, subnodeName, length);
  sourceName[length] = '\0';
  return true;
}

template <size_t N>
void copyName(char (&field)[N], const char* name) {
  // Null becomes an empty string. A longer name is cut without notice: a 12-character table name
  // keeps its first 10.
  std::snprintf(field, N, "%s", name != nullptr ? name : "");
}

}  // namespace

samplesListEntry::samplesListEntry(const char* applKey, const char* tableName, const char* sourceName,
                                   const char* subnodeName) {
  copyName(applKey_, applKey);
  copyName(tableName_, tableName);
  if (subnodeName != nullptr) {
    subnodeStatus_ = kDeferredOnly;
    copyName(subnodeName_, subnodeName);
    // Parses the stored copy, already cut to 32 characters. The result can be ignored because a
    // failure leaves sourceName_ as initialized, an empty string.
    sourceNameOf(subnodeName_, sourceName_);
  } else {
    subnodeStatus_ = kOnline;
    copyName(sourceName_, sourceName);
  }
  // A negative limit becomes 0. That still gives a valid, empty array, and every deferral is then
  // refused as over the limit.
  int slots = std::max(Max_Deferred_Request(), 0);
  // The trailing parentheses value-initialize the slots, so all of them start out free.
  deferredRequestQueue_.reset(new (std::nothrow) deferQueue_t[slots]());
  // queueSize_ stays 0 when the allocation fails, so the slot loops and range checks never reach
  // the null array.
  if (deferredRequestQueue_ != nullptr)
    queueSize_ = slots;
  else
    TRC(TRC_ERROR, "Error: allocating %d deferQueue_t", slots);
}

int samplesListEntry::AddDeferRequest(deferredRequester* agent, uint32_t handle, int kind) {
  // A request already queued is deferred, also when the queue is full.
  for (int slot = 0; slot < queueSize_; ++slot) {
    const deferQueue_t& queued = deferredRequestQueue_[slot];
    // The handle alone identifies a request; the agent is not compared. The null test is needed
    // because a cleared slot has handle 0 and would otherwise match a request with that handle.
    if (queued.requestObject != nullptr && queued.requestHandle == handle) {
      TRC(TRC_DETAIL, "Request<@%p> was already deferred.", static_cast<void*>(agent));
      return 0;
    }
  }
  // Ended requests are looked for only when the queue is full, which spares the check of each slot
  // on ordinary calls. The second test then sees whether that made room.
  if (deferredCount_ >= queueSize_) freeSlotsOfEndedRequests();
  if (deferredCount_ >= queueSize_) {
    TRC(TRC_ERROR, "Error: Max %d deferred request exceeded. Use ZEVA_MAX_DEFERRED_REQUEST to increase.",
        Max_Deferred_Request());
    return -1;
  }
  for (int slot = 0; slot < queueSize_; ++slot) {
    deferQueue_t& free = deferredRequestQueue_[slot];
    if (free.requestObject != nullptr) continue;
    // The agent must not be null, or the slot would still look free although it is counted;
    // requestDefer turns null away beforehand.
    free = deferQueue_t{agent, handle, kind};
    ++deferredCount_;
    TRC(TRC_DETAIL, "Request<@%p/%d> recorded as deferred. deferCount=%d", static_cast<void*>(agent),
        static_cast<int>(handle), deferredCount_);
    return deferredCount_;
  }
  // Reached only when deferredCount_ is lower than the number of occupied slots.
  TRC(TRC_ERROR, "Error: Could not find an empty slot: _deferredCount<%d>", deferredCount_);
  return -1;
}

int samplesListEntry::RemoveDeferRequest(int slot) {
  // The range is tested before the array is touched, which also covers a missing queue, where
  // queueSize_ is 0.
  if (slot < 0 || slot >= queueSize_ || deferredRequestQueue_[slot].requestObject == nullptr) {
    TRC(TRC_ERROR, "Error: _deferredRequestQueue<%d>.requestObject was NULL.", slot);
    return 1;
  }
  freeSlot(slot);
  return 0;
}

void samplesListEntry::RemoveDeferRequest(deferredRequester* agent) {
  for (int slot = 0; slot < queueSize_; ++slot) {
    // Free slots hold null, so without the null test a null agent would match one and lower the
    // count wrongly.
    if (agent != nullptr && deferredRequestQueue_[slot].requestObject == agent) {
      freeSlot(slot);
      return;
    }
  }
}

deferredRequester* samplesListEntry::DeferRequest(int slot, int* kind, uint32_t* handle) const {
  // Out of range, kind and handle are left unwritten; for a free slot they receive its cleared
  // values.
  if (slot < 0 || slot >= queueSize_) return nullptr;
  const deferQueue_t& queued = deferredRequestQueue_[slot];
  if (kind != nullptr) *kind = queued.requestKind;
  if (handle != nullptr) *handle = queued.requestHandle;
  return queued.requestObject;
}

void samplesListEntry::freeSlot(int slot) {
  // Only for an occupied slot: clearing a free one would lower the count a second time.
  deferredRequestQueue_[slot] = deferQueue_t{};
  --deferredCount_;
}

void samplesListEntry::redriveAll() {
  // Stops once the count reaches 0: with requests in slots 0 and 3 of 10, slots 4 to 9 are not
  // visited.
  for (int slot = 0; slot < queueSize_ && deferredCount_ > 0; ++slot) {
    const deferQueue_t& queued = deferredRequestQueue_[slot];
    if (queued.requestObject == nullptr) continue;
    if (!redriveDeferred(queued, subnodeName_, tableName_))
      TRC(TRC_ERROR, "Warning: request<@%p/%d> no longer valid", static_cast<void*>(queued.requestObject),
          static_cast<int>(queued.requestHandle));
    // Freed whether or not the redrive succeeded, and after the trace, since queued refers to the
    // slot itself.
    freeSlot(slot);
  }
}

void samplesListEntry::freeSlotsOfEndedRequests() {
  for (int slot = 0; slot < queueSize_; ++slot) {
    const deferQueue_t& queued = deferredRequestQueue_[slot];
    if (queued.requestObject == nullptr || !deferredRequestGone(queued)) continue;
    TRC(TRC_ERROR, "Warning: request<@%p/%d> no longer valid", static_cast<void*>(queued.requestObject),
        static_cast<int>(queued.requestHandle));
    freeSlot(slot);
  }
}

void samplesListEntry::setSubnodeName(const char* subnodeName, const char* untouched) {
  // Null keeps the current subnode name, whereas a null untouched name below clears the stored
  // one.
  if (subnodeName != nullptr) copyName(subnodeName_, subnodeName);
  size_t length = untouched != nullptr ? std::strlen(untouched) : 0;
  // Unlike the other names this one is refused, not cut: 70 characters fit, 71 do not. The subnode
  // name has been set by then, so it changes even when the untouched name is refused.
  if (length >= sizeof subnodeNameUntouched_) {
    TRC(TRC_ERROR, "Error: length %d invalid", static_cast<int>(length));
    return;
  }
  copyName(subnodeNameUntouched_, untouched);
}

void samplesListEntry::setAttrGroup(const char* attrGroup) { copyName(attrGroup_, attrGroup); }

void samplesListEntry::setTableName(const char* tableName) { copyName(tableName_, tableName); }

void samplesListEntry::setSourceName(const char* sourceName) { copyName(sourceName_, sourceName); }

void samplesListEntry::printSelf() const {
  TRC(TRC_DETAIL, ">>>>>   samplesListEntry @%p applKey <%s> tableName <%s> sourceName <%s>",
      static_cast<const void*>(this), applKey_, tableName_, sourceName_);
  TRC(TRC_DETAIL, ">>>>>   subnodeName <%s> subnodeNameUntouched <%s> subnodeStatus <%d>", subnodeName_,
      subnodeNameUntouched_, subnodeStatus_);
  // Prints the list's address without looking into it, so no lock of the list is needed.
  TRC(TRC_DETAIL, ">>>>>   dataList @%p deferredCount <%d>", static_cast<void*>(dataList_.get()), deferredCount_);
}
