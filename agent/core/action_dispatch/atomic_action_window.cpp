// The de-duplication window of the actions of an atomic situation.
#include <cstdint>
#include <cstring>

#include "atomic_situation_list.h"
#include "bsv1.h"
#include "trc1.h"

TRC_UNIT();

namespace {

unsigned long nowSeconds() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return static_cast<unsigned long>(now.seconds);
}

// Both differences as unsigned 32-bit numbers: an interval below 10 seconds makes the
// window endless.
bool windowOver(unsigned long now, unsigned long windowStart, int interval) {
  // For an interval of 300 the window is 290: 290 elapsed seconds are still inside, 291 are over.
  // For an interval of 5 the subtraction wraps to 4294967291. A clock set back by one second wraps
  // elapsed to 4294967295, which ends the window.
  uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(windowStart);
  uint32_t window = static_cast<uint32_t>(interval) - 10u;
  return elapsed > window;
}

// Runs under the situation list's lock, taken by admitAction, so the event list cannot be removed
// meanwhile.
atomicAdmission admitInWindow(atomicSituationEntry* entry, int interval, const char* atomicValue) {
  atomicEventList* events = entry->getAtomicEventList();
  if (events == nullptr) events = entry->addAtomicEventList();
  if (events == nullptr) return atomicAdmission::act;
  unsigned long now = nowSeconds();
  if (windowOver(now, events->getLastTimeStamp(), interval)) {
    // The clean-up compares with the old window start, so it must run before the new one is set.
    // With an old start of 1000, a value stamped 990 goes and one stamped 1100 stays.
    events->cleanupEntries();
    events->setLastTimeStamp(now);
  }
  if (atomicValue == nullptr || atomicValue[0] == '\0') {
    TRC(TRC_ERROR, "Error: No atomic value was supplied for situation <%s> column number <%d>", entry->getSituation(),
        entry->getColumnNumber());
    return atomicAdmission::noValue;
  }
  TRC(TRC_DETAIL, "Processing atomic value <%s>", atomicValue);
  // A cut value could suppress another value that shares its first characters.
  if (std::strlen(atomicValue) > atomicEventEntry::kMaxValueLength) {
    TRC(TRC_ERROR, "Warning: atomic value <%s> of situation <%s> is longer than %d characters and is not de-duplicated",
        atomicValue, entry->getSituation(), atomicEventEntry::kMaxValueLength);
    return atomicAdmission::act;
  }
  if (atomicEventEntry* seen = events->findEntry(atomicValue)) {
    // The window start is a late enough stamp to survive the next clean-up, which drops stamps
    // below it.
    seen->setTimeStamp(events->getLastTimeStamp());
    TRC(TRC_DETAIL, "Duplicate action request for atomic attribute value <%s> node @%p, skipping action processing",
        atomicValue, static_cast<void*>(seen));
    return atomicAdmission::duplicate;
  }
  // A value that cannot be recorded is still acted upon, but its repeat will not be recognised.
  if (atomicEventEntry* added = events->addEntry(atomicValue))
    TRC(TRC_DETAIL, "Successfully added atomicEventEntry object @%p for atomic attribute value <%s>",
        static_cast<void*>(added), atomicValue);
  else
    TRC(TRC_ERROR, "Error: unable to add atomicEventEntry object for attribute value <%s>", atomicValue);
  return atomicAdmission::act;
}

}  // namespace

void atomicSituationList::recordInterval(atomicSituationEntry* entry, int interval) {
  if (entry == nullptr) return;
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    // The entry keeps its former interval.
    return;
  }
  entry->setSituationInterval(interval);
  TRC(TRC_DETAIL, "Atomic situation <%s> column number <%d> has an interval of %d seconds", entry->getSituation(),
      entry->getColumnNumber(), interval);
  releaseLock();
}

atomicAdmission atomicSituationList::admitAction(atomicSituationEntry* entry, int interval, const char* atomicValue) {
  if (entry == nullptr) return atomicAdmission::act;
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    // Without the lock the event list must not be touched, so the action goes out without
    // de-duplication.
    return atomicAdmission::act;
  }
  atomicAdmission admission = admitInWindow(entry, interval, atomicValue);
  releaseLock();
  return admission;
}
