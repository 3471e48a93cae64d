/*
 * Keeps the probe records in a ring guarded by one mutex and passes their signals on to the
 * threads that wait or wake. Changes look a record up by its full name, fetching a definition by
 * the first three characters. The methods that report or await a built definition copy the shared
 * signals under the lock and use them after its release. cleanUp instead keeps the lock from
 * lookup to deletion, so no new hold on the definition can begin once the exit is asked for. In
 * the lookups, a lock that cannot be had gives the same answer as a missing record.
 */
#include "application_probe_list.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "dch/channel_functions.h"
#include "samples_list.h"
#include "table_name.h"
#include "user_data_list.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

std::atomic<applicationProbeList*> theStartedProbes{nullptr};

constexpr size_t kApplKeyLength = 3;

}  // namespace

applicationProbeList* startedProbes() { return theStartedProbes.load(); }

void setStartedProbes(applicationProbeList* list) { theStartedProbes.store(list); }

applicationProbeListEntry::applicationProbeListEntry(const applDataStruct& record) : info_(record) {
  // Signals that came with the record are dropped here, so two entries made from one
  // applDataStruct do not share flags.
  info_.signals = std::make_shared<probeSignals>();
}

void applicationProbeListEntry::printSelf() const {
  TRC(TRC_DETAIL, ">> applicationProbeListEntry @%p Next @%p Prev @%p.\n", static_cast<const void*>(this),
      static_cast<void*>(Next()), static_cast<void*>(Prev()));
  TRC(TRC_DETAIL, "   applName     <%s>", info_.applName);
  TRC(TRC_DETAIL, "   status       <%d>", info_.status);
  TRC(TRC_DETAIL, "   userDataList <%p>", static_cast<void*>(info_.udl));
}

applicationProbeList::applicationProbeList() { ZEV0_InitializeMutex(&lock_); }

// Takes no lock, so no other thread may be using the list by now. Each entry is unlinked before it
// is deleted, so head() does not return it again; the definitions the records point to are left
// alone.
applicationProbeList::~applicationProbeList() {
  while (applicationProbeListEntry* entry = entries_.head()) {
    entries_.remove(entry);
    delete entry;
  }
  pthread_mutex_destroy(&lock_);
}

int applicationProbeList::getLock() {
  int rc = ZEVA_GetLock(&lock_, this);
  if (rc != 0) TRC(TRC_ERROR, "Error: unable to acquire lock");
  return rc;
}

int applicationProbeList::releaseLock() { return ZEVA_ReleaseLock(&lock_, this); }

applicationProbeListEntry* applicationProbeList::findLocked(const char* applName) const {
  TRC(TRC_DETAIL, "Searching for <%s>", applName);
  RingIterator<applicationProbeListEntry> walk(entries_);
  while (applicationProbeListEntry* entry = walk.Next())
    if (std::strcmp(entry->info().applName, applName) == 0) return entry;
  TRC(TRC_DETAIL, "No match found using <%s>", applName);
  return nullptr;
}

int applicationProbeList::addEntry(const applDataStruct& record) {
  if (getLock() != 0) return 1;
  int result = 0;
  // Lookup and insertion happen under one hold of the lock, so two calls with the same name leave
  // one record. The signals stay out of the replacement: a thread that copied them earlier still
  // meets the record at the same flags, and a flag already set stays set.
  if (applicationProbeListEntry* existing = findLocked(record.applName)) {
    applDataStruct& stored = existing->info();
    std::memcpy(stored.applName, record.applName, sizeof stored.applName);
    stored.status = record.status;
    stored.udl = record.udl;
  } else if (auto* entry = new (std::nothrow) applicationProbeListEntry(record)) {
    entries_.add(entry);
    TRC(TRC_DETAIL, "Allocated applicationProbeListEntry @%p noOfElements=%d", static_cast<void*>(entry),
        entries_.count());
  } else {
    TRC(TRC_ERROR, "Error: allocating applicationProbeListEntry");
    result = 1;
  }
  releaseLock();
  return result;
}

int16_t applicationProbeList::searchProbes(const char* applName) {
  if (getLock() != 0) return 0;
  applicationProbeListEntry* entry = findLocked(applName);
  int16_t status = entry != nullptr ? entry->info().status : 0;
  releaseLock();
  return status;
}

bool applicationProbeList::getApplDataStore(const char* applName, applDataStruct* record) {
  if (getLock() != 0) return false;
  applicationProbeListEntry* entry = findLocked(applName);
  // Copied under the lock, so the fields belong together. The caller's record is left untouched
  // when there is no match.
  if (entry != nullptr) *record = entry->info();
  releaseLock();
  return entry != nullptr;
}

int applicationProbeList::setUserDataList(const char* applName, userDataList* udl) {
  if (getLock() != 0) return 0;
  applicationProbeListEntry* entry = findLocked(applName);
  if (entry != nullptr) entry->setUserDataList(udl);
  releaseLock();
  return entry != nullptr ? 1 : 0;
}

userDataList* applicationProbeList::getUDLPtr(const char* applName) {
  if (getLock() != 0) return nullptr;
  TRC(TRC_DETAIL, "Searching for <%s>", applName);
  userDataList* udl = nullptr;
  bool found = false;
  RingIterator<applicationProbeListEntry> walk(entries_);
  while (applicationProbeListEntry* entry = walk.Next()) {
    // Three characters decide: with records ABC1 and ABC2, a request for ABC9 takes whichever the
    // ring yields first, even when its definition is still null.
    if (std::strncmp(entry->info().applName, applName, kApplKeyLength) == 0) {
      udl = entry->info().udl;
      found = true;
      TRC(TRC_DETAIL, "Found match. Returning @%p", static_cast<void*>(udl));
      break;
    }
  }
  if (!found) TRC(TRC_DETAIL, "No match found using <%s>", applName);
  releaseLock();
  return udl;
}

userDataListHold applicationProbeList::holdUDL(const char* applName) {
  if (getLock() != 0) return {};
  userDataListHold hold;
  RingIterator<applicationProbeListEntry> walk(entries_);
  while (applicationProbeListEntry* entry = walk.Next()) {
    // The first record with the key ends the walk. If it has no definition yet the hold stays
    // empty, even when a later record with the same key has one.
    if (std::strncmp(entry->info().applName, applName, kApplKeyLength) != 0) continue;
    // Taken under the list's lock: cleanUp cannot let the probe go in between.
    if (entry->info().udl != nullptr && entry->info().signals != nullptr)
      hold = userDataListHold(entry->info().udl, entry->info().signals);
    break;
  }
  releaseLock();
  return hold;
}

int applicationProbeList::signalWaiters(const char* applName) {
  if (getLock() != 0) return 1;
  applicationProbeListEntry* entry = findLocked(applName);
  std::shared_ptr<probeSignals> signals = entry != nullptr ? entry->info().signals : nullptr;
  // The definition is marked before the flag is set, so a monitor woken by the signal finds the
  // status in place. The signals are already copied: cleanUp may delete the record after the
  // release below, yet the flags live on in this copy.
  if (entry != nullptr && entry->info().udl != nullptr) entry->info().udl->status(1);
  releaseLock();
  return signals != nullptr ? signals->signalBuilt(applName) : 1;
}

int applicationProbeList::WaitForUDL(const char* applName) {
  if (getLock() != 0) return 1;
  applicationProbeListEntry* entry = findLocked(applName);
  std::shared_ptr<probeSignals> signals = entry != nullptr ? entry->info().signals : nullptr;
  // Released before the wait, which can last many seconds. The probe needs this same lock in
  // signalWaiters, so waiting with it held would keep the awaited signal from coming.
  releaseLock();
  if (signals == nullptr) return 1;
  TRC(TRC_DETAIL, "Match found using <%s>", applName);
  return signals->waitForBuilt(applName);
}

int applicationProbeList::signalExit(const char* applName) {
  RingIterator<applicationProbeListEntry> walk(entries_);
  while (applicationProbeListEntry* entry = walk.Next()) {
    TRC(TRC_DETAIL, "Comparing applName <%s> against <%s>", entry->info().applName, applName);
    if (std::strcmp(entry->info().applName, applName) == 0) return entry->info().signals->signalExit(applName);
  }
  return 1;
}

int applicationProbeList::cleanUp(const char* applName, const char* attrGroup, const char* RR,
                                  const char* sourceName, int64_t offlineArrival) {
  char applKey[kApplKeyLength + 1];
  // Cuts the name to the key, ABC1 to ABC, because the sample registry is asked by key and by a
  // table name that begins with it.
  std::snprintf(applKey, sizeof applKey, "%s", applName);
  TRC(TRC_DETAIL, "Parm: applName<%s> attrGroup<%s> RR<%s> sourceName<%s> applKey<%s>", applName, attrGroup, RR,
      sourceName, applKey);
  if (getLock() != 0) return 1;
  applicationProbeListEntry* entry = findLocked(applName);
  if (entry == nullptr) {
    releaseLock();
    return 1;
  }
  char tableName[kTableNameSize];
  formatTableName(tableName, applKey, attrGroup, RR);
  samplesList* registry = dataSamples();
  // Without a registry no source can be left, so 0 lets the application go.
  int othersLeft = registry != nullptr ? registry->removeEntry(applKey, tableName, sourceName, offlineArrival) : 0;
  int result = 0;
  if (othersLeft == 0) {
    // Must come before the entry is removed, since signalExit finds the flags through the ring.
    // The probe's own share of the signals keeps them alive after the deletion below.
    signalExit(applName);
    // The probe deletes the definition itself once it has left its wait.
    entry->setUserDataList(nullptr);
    entries_.remove(entry);
    TRC(TRC_DETAIL, "Deleting applicationProbeListEntry @%p, noOfElements=%d", static_cast<void*>(entry),
        entries_.count());
    delete entry;
    result = -1;
  }
  releaseLock();
  return result;
}

int applicationProbeList::noOfElements() {
  if (getLock() != 0) return 0;
  int count = entries_.count();
  releaseLock();
  return count;
}

void applicationProbeList::printList() {
  // The trace test comes first, so the lock is not taken when detail tracing is off.
  if (!TRC_ON(TRC_DETAIL) || getLock() != 0) return;
  TRC(TRC_DETAIL, ">>>>>   applicationProbeList   @%p \n", static_cast<void*>(this));
  int count = 0;
  RingIterator<applicationProbeListEntry> walk(entries_);
  while (applicationProbeListEntry* entry = walk.Next()) {
    TRC(TRC_DETAIL, ">>>>>   count %d \n", ++count);
    entry->printSelf();
  }
  releaseLock();
}
