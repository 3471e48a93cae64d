/*
 * Holds the situations that need de-duplication and gives access to the one published list.
 * Entries are owned by the vector and searched from the front, so the oldest of several with the
 * same name is found. Public operations that search or change the vector lock the mutex and leave
 * the search to findLocked, which expects it held. The same mutex is lent to the entries to guard
 * their event lists.
 */
#include "atomic_situation_list.h"

#include <atomic>
#include <cstring>
#include <new>

#include "dch/channel_functions.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

std::atomic<atomicSituationList*> theAtomicSituations{nullptr};

}  // namespace

atomicSituationList* atomicSituations() { return theAtomicSituations.load(); }

// Stores the pointer without taking ownership: a list replaced here is not deleted.
void setAtomicSituations(atomicSituationList* list) { theAtomicSituations.store(list); }

atomicSituationList::atomicSituationList() { ZEV0_InitializeMutex(&lock_); }

// Emptying needs the mutex, so it is destroyed afterwards.
atomicSituationList::~atomicSituationList() {
  emptyList();
  pthread_mutex_destroy(&lock_);
}

int atomicSituationList::getLock() { return ZEVA_GetLock(&lock_, this); }

int atomicSituationList::releaseLock() { return ZEVA_ReleaseLock(&lock_, this); }

atomicSituationEntry* atomicSituationList::addEntry(const char* situation, int columnNumber) {
  if (situation == nullptr || situation[0] == '\0') {
    TRC(TRC_ERROR, "Error: No situation name was supplied. Unable to allocate atomicSituationEntry.");
    return nullptr;
  }
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    return nullptr;
  }
  atomicSituationEntry* added = nullptr;
  // Uses findLocked because the lock is already held; search and insertion under one lock keep
  // another thread from adding the name in between.
  const atomicSituationEntry* listed = findLocked(situation);
  if (listed != nullptr && listed->getColumnNumber() == columnNumber) {
    TRC(TRC_ERROR, "Error: unable to add duplicate atomicSituationEntry for situation <%s> columnNumber %d", situation,
        columnNumber);
  } else {
    if (listed != nullptr)
      TRC(TRC_ERROR, "Warning: an atomicSituationEntry object already exists for situation <%s>", situation);
    // The entry keeps the address of this mutex, so it must not outlive the list.
    added = new (std::nothrow) atomicSituationEntry(situation, columnNumber, &lock_);
    if (added != nullptr)
      entries_.emplace_back(added);
    else
      TRC(TRC_ERROR, "Error: allocating atomicSituationEntry for situation <%s>", situation);
  }
  releaseLock();
  return added;
}

atomicSituationEntry* atomicSituationList::findEntry(const char* situation) {
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    return nullptr;
  }
  atomicSituationEntry* found = findLocked(situation);
  releaseLock();
  // The lock is released here, so the pointer is good as long as nobody removes the entry.
  return found;
}

atomicSituationEntry* atomicSituationList::findLocked(const char* situation) const {
  if (situation == nullptr) return nullptr;
  for (const auto& entry : entries_) {
    if (std::strcmp(entry->getSituation(), situation) == 0) {
      TRC(TRC_DETAIL, "Found matching node @%p", static_cast<void*>(entry.get()));
      return entry.get();
    }
  }
  return nullptr;
}

int atomicSituationList::removeEntry(atomicSituationEntry* entry) {
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    return 0;
  }
  for (auto listed = entries_.begin(); listed != entries_.end(); ++listed)
    if (listed->get() == entry) {
      if (listed == entries_.begin())
        TRC(TRC_DETAIL, "node @%p is first in list, resetting head of list", static_cast<void*>(entry));
      // Erasing deletes the entry and its event list while the lock is held, so no admission can
      // be using them.
      entries_.erase(listed);
      break;
    }
  releaseLock();
  return 0;
}

int atomicSituationList::emptyList() {
  if (getLock() != 0) {
    TRC(TRC_ERROR, "Error: unable to acquire lock");
    return 0;
  }
  while (!entries_.empty()) {
    // getNumberOfElements takes no lock, so it can be called while this method holds it.
    TRC(TRC_DETAIL, "Deleting atomicSituationEntry @%p, noOfElements=%d", static_cast<void*>(entries_.back().get()),
        getNumberOfElements());
    entries_.pop_back();
  }
  releaseLock();
  return 0;
}
