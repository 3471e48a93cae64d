/*
 * Keeps the agent's registry of data sources and carries a source's row list from one online to
 * the next. onlineEntry records a source, in an existing entry for its subnode or a new one, and
 * attaches the rows its previous online left; removeEntry does the reverse, parking the list in
 * leftRows_ before the entry goes. In between, updateDataList and leaveDataList attach lists and
 * dataListPtr hands them out. Public operations take the lock themselves and call private helpers
 * that expect it to be held, so a helper must not run without it.
 */
#include "samples_list.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "dch/channel_functions.h"
#include "nothrow_append.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

std::atomic<samplesList*> theDataSamples{nullptr};

// An entry found behind this many others moves to the front.
constexpr int kEntriesBeforeMoveToFront = 20;
// Row lists left by offline sources that are kept at most: sources that never come back
// (any data provider can name new ones) hold no more than this.
constexpr size_t kMostLeftRowLists = 256;

// Null matches nothing, not even another null, so a lookup with a missing name finds no entry. Two
// empty strings do match.
bool sameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// An entry or a row list of that key, table and source.
template <class Named>
bool sameSource(const Named& named, const char* applKey, const char* tableName, const char* sourceName) {
  // Entries hold names cut to their field sizes, at most 3 characters of key and 10 of table, so a
  // longer argument matches no entry.
  return sameName(named.applKey(), applKey) && sameName(named.tableName(), tableName) &&
         sameName(named.sourceName(), sourceName);
}

template <size_t N>
const char* copyResult(char (&result)[N], const char* text) {
  // N comes from the array type, so the text is cut to fit and always terminated. The returned
  // pointer is the caller's own buffer, which stays valid after the lock is released and the entry
  // is erased.
  std::snprintf(result, N, "%s", text);
  return result;
}

}  // namespace

samplesList* dataSamples() { return theDataSamples.load(); }

// Stores the pointer only: a list published earlier is not deleted here, and its lifetime stays
// with its owner.
void setDataSamples(samplesList* list) { theDataSamples.store(list); }

samplesList::samplesList() { ZEV0_InitializeMutex(&lock_); }

samplesList::~samplesList() {
  // Drops only the registry's references; a row list that another holder still shares lives on.
  entries_.clear();
  leftRows_.clear();
  pthread_mutex_destroy(&lock_);
}

// On false nothing is held: callers return their failure value without touching the lists, and
// must not call releaseLock.
bool samplesList::getLock() {
  if (ZEVA_GetLock(&lock_, this) == 0) return true;
  TRC(TRC_ERROR, "Error: unable to acquire samplesList lock.");
  return false;
}

void samplesList::releaseLock() { ZEVA_ReleaseLock(&lock_, this); }

samplesListEntry* samplesList::createEntry(const char* applKey, const char* tableName, const char* sourceName,
                                           const char* subnodeName) {
  // A std::list element keeps its address while others are added, moved or erased, so the pointer
  // holds until this very entry is erased. Null means that the entry could not be allocated.
  return appendOrNull(entries_, applKey, tableName, sourceName, subnodeName);
}

// Under the lock. The row list left for the source of an entry or a list, or the end.
template <class Named>
samplesList::LeftRows::iterator samplesList::leftRowsOf(const Named& named) {
  return std::find_if(leftRows_.begin(), leftRows_.end(), [&named](const std::shared_ptr<dataList>& left) {
    return sameSource(*left, named.applKey(), named.tableName(), named.sourceName());
  });
}

// Under the lock.
void samplesList::leaveRows(std::shared_ptr<dataList> list) {
  // Erasing first keeps one list per source and puts the newest at the back. The parameter has its
  // own reference, so the list survives even if the erased slot held this same one.
  if (auto earlier = leftRowsOf(*list); earlier != leftRows_.end()) leftRows_.erase(earlier);
  if (appendOrNull(leftRows_, std::move(list)) == nullptr) return;
  if (leftRows_.size() <= kMostLeftRowLists) return;
  // With 256 lists left, one more source makes 257 and the front one, left the longest ago, goes.
  // The trace reads through this reference, so it must come before pop_front, which may destroy
  // the list.
  const dataList& oldest = *leftRows_.front();
  TRC(TRC_DETAIL, "Row list @%p of <%s/%s/%s> dropped: %zu row lists of offline sources are kept at most.",
      static_cast<const void*>(&oldest), oldest.applKey(), oldest.tableName(), oldest.sourceName(),
      kMostLeftRowLists);
  leftRows_.pop_front();
}

// Under the lock. A list of the source left already gets the rows of a thread that is
// ending: they follow it.
std::shared_ptr<dataList> samplesList::leftRowsOrLeave(std::shared_ptr<dataList> list) {
  if (auto earlier = leftRowsOf(*list); earlier != leftRows_.end()) return *earlier;
  // Passed as a copy because it is returned next: the caller keeps its rows even when the list
  // could not be appended.
  leaveRows(list);
  return list;
}

// Under the lock.
void samplesList::takeLeftRows(samplesListEntry& entry) {
  // An entry that has a list keeps it, and a list left for the source then stays in leftRows_.
  if (entry.dataListPtr() != nullptr) return;
  // The search uses the entry's own key, table and source names, so onlineEntry must set them
  // before it calls this.
  auto left = leftRowsOf(entry);
  if (left == leftRows_.end()) return;
  TRC(TRC_DETAIL, "samplesListEntry[%s/%s/%s] takes over the row list @%p of its earlier online.", entry.applKey(),
      entry.tableName(), entry.sourceName(), static_cast<void*>(left->get()));
  // The move leaves an empty pointer in the slot, which must be erased under the same lock:
  // leftRowsOf dereferences every element.
  entry.setDataListPtr(std::move(*left));
  leftRows_.erase(left);
}

const char* samplesList::onlineEntry(const char* applName, const char* tableName, const char* attrGroup,
                                     const char* release, const char* sourceName, SubnodeName& subnodeName) {
  UntouchedName untouched = {};
  if (applName == nullptr ||
      ZEVA_SetSubnodeName(applName, attrGroup, sourceName, release, subnodeName, untouched) != 0)
    return nullptr;
  char applKey[samplesListEntry::kApplKeySize];
  // The key is the first three characters of the application name, so "ABCDE" gives "ABC", which
  // with its terminator fills the four bytes of the field.
  std::snprintf(applKey, sizeof applKey, "%.3s", applName);
  if (!getLock()) return subnodeName;
  samplesListEntry* entry = nullptr;
  for (samplesListEntry& candidate : entries_) {
    // An entry made by requestDefer has no attribute group yet and is taken by whichever group
    // comes online first. An entry with a group is reused only for the same group, so a second
    // group under the same subnode name gets an entry of its own.
    if (sameName(candidate.subnodeName(), subnodeName) &&
        (candidate.attrGroup()[0] == '\0' || sameName(candidate.attrGroup(), attrGroup))) {
      entry = &candidate;
      break;
    }
  }
  const char* result = subnodeName;
  if (entry != nullptr) {
    entry->setAttrGroup(attrGroup);
    entry->setTableName(tableName);
    // An entry made for deferred requests has the source name of the subnode name,
    // which is cut short for a long source; rows come under the whole name.
    entry->setSourceName(sourceName);
    // Null keeps the subnode name, which matched already; only the untouched form is new.
    entry->setSubnodeName(nullptr, untouched);
    entry->setSubnodeStatus(samplesListEntry::kOnline);
    takeLeftRows(*entry);
    // Comes last because the redrive passes on the entry's subnode and table names, and a deferral
    // entry had an empty table name until setTableName above.
    entry->redriveAll();
  } else if ((entry = createEntry(applKey, tableName, sourceName, nullptr)) != nullptr) {
    // The constructor was given no subnode name, so it set the status to online but left group and
    // subnode name empty. Both are filled before the lock is released, as other lookups match on
    // them. A new entry has an empty queue, so nothing is redriven.
    entry->setAttrGroup(attrGroup);
    entry->setSubnodeName(subnodeName, untouched);
    takeLeftRows(*entry);
  } else {
    TRC(TRC_ERROR, "Error: allocating samplesListEntry[%s/%s/%s]", applKey, tableName, sourceName);
    result = nullptr;
  }
  releaseLock();
  return result;
}

int samplesList::updateDataList(const char* applKey, const char* attrGroup, const char* sourceName,
                                std::shared_ptr<dataList> list) {
  if (list == nullptr || !getLock()) return 1;
  int result = 1;
  for (samplesListEntry& entry : entries_) {
    // The table too: the entry of an earlier release of the table has the same group.
    if (sameName(entry.applKey(), applKey) && sameName(entry.attrGroup(), attrGroup) &&
        sameName(entry.sourceName(), sourceName) && sameName(entry.tableName(), list->tableName())) {
      // The loop must end after this: the move may leave list empty, and the condition above
      // dereferences it.
      if (entry.dataListPtr() == nullptr) entry.setDataListPtr(std::move(list));
      result = 0;
      break;
    }
  }
  releaseLock();
  // The first rows of a source may come before the status monitor records it: the
  // caller waits for the entry, and reports a record it gives up on.
  if (result != 0) TRC(TRC_DETAIL, "No samplesListEntry[%s/%s/%s] yet.", applKey, attrGroup, sourceName);
  return result;
}

std::shared_ptr<dataList> samplesList::leaveDataList(std::shared_ptr<dataList> list) {
  // When the lock fails the caller gets its own list back, so its rows are not lost to it, but
  // nothing is recorded.
  if (list == nullptr || !getLock()) return list;
  auto entry = entries_.begin();
  while (entry != entries_.end() && !sameSource(*list, entry->applKey(), entry->tableName(), entry->sourceName()))
    ++entry;
  // Search and store happen under one lock, so the source cannot come online in between and miss
  // the rows. In the last case the entry's list wins, and the caller has to move its rows into the
  // list returned.
  if (entry == entries_.end())
    list = leftRowsOrLeave(std::move(list));
  else if (entry->dataListPtr() == nullptr)
    entry->setDataListPtr(list);
  else
    list = entry->dataListPtr();
  releaseLock();
  return list;
}

std::shared_ptr<dataList> samplesList::dataListPtr(const char* applKey, const char* tableName,
                                                   const char* sourceName) {
  if (!getLock()) return nullptr;
  std::shared_ptr<dataList> found;
  int position = 0;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry, ++position) {
    if (sameSource(*entry, applKey, tableName, sourceName)) {
      // A shared copy, so the caller's list stays alive when removeEntry erases the entry
      // meanwhile.
      found = entry->dataListPtr();
      // Positions count from 0, so the entry at position 19 stays and the one at 20, the 21st,
      // moves. splice relinks the node without copying it, so pointers to the entry stay valid.
      if (position >= kEntriesBeforeMoveToFront) entries_.splice(entries_.begin(), entries_, entry);
      break;
    }
  }
  releaseLock();
  return found;
}

int samplesList::requestDefer(const char* applKey, const char* subnodeName, deferredRequester* agent,
                              uint32_t handle, int kind) {
  if (subnodeName == nullptr || agent == nullptr || !getLock()) return 1;
  samplesListEntry* entry = nullptr;
  for (samplesListEntry& candidate : entries_) {
    // Only the subnode name is compared; the key serves just to fill a new entry.
    if (sameName(candidate.subnodeName(), subnodeName)) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) entry = createEntry(applKey, nullptr, nullptr, subnodeName);
  int result = 1;
  if (entry == nullptr)
    TRC(TRC_ERROR, "Error: allocating samplesListEntry[%s/%s]", applKey, subnodeName);
  else if (entry->AddDeferRequest(agent, handle, kind) >= 0)
    result = 0;
  releaseLock();
  return result;
}

void samplesList::removeDeferRequest(const char* applKey, const char* tableName, const char* sourceName,
                                     deferredRequester* agent) {
  if (!getLock()) return;
  for (samplesListEntry& entry : entries_) {
    // An entry made by requestDefer has an empty table name until its online, so a call with the
    // real table name passes it by. removeDeferRequests looks at entries whatever their names.
    if (sameSource(entry, applKey, tableName, sourceName)) {
      entry.RemoveDeferRequest(agent);
      break;
    }
  }
  releaseLock();
}

void samplesList::removeDeferRequests(deferredRequester* agent) {
  if (agent == nullptr || !getLock()) return;
  for (samplesListEntry& entry : entries_) entry.RemoveDeferRequest(agent);
  releaseLock();
}

std::shared_ptr<dataList> samplesList::leftDataList(const char* applKey, const char* tableName,
                                                    const char* sourceName) {
  if (!getLock()) return nullptr;
  std::shared_ptr<dataList> left;
  auto found = std::find_if(leftRows_.begin(), leftRows_.end(), [&](const std::shared_ptr<dataList>& list) {
    return sameSource(*list, applKey, tableName, sourceName);
  });
  // Shares the list without taking it: it stays in leftRows_ for the next online.
  if (found != leftRows_.end()) left = *found;
  releaseLock();
  return left;
}

// Under the lock.
void samplesList::rememberOfflineWithoutRows(const char* applKey, const char* tableName, const char* sourceName,
                                             int64_t arrival) {
  // Removing the earlier record first keeps one per source, with the latest offline at the back.
  offlinesWithoutRows_.remove_if(
      [&](const OfflineWithoutRows& offline) { return sameSource(offline, applKey, tableName, sourceName); });
  try {
    // The names must not be null, as std::string cannot be built from null; removeEntry calls this
    // only after sameName has matched all three.
    offlinesWithoutRows_.push_back(OfflineWithoutRows{applKey, tableName, sourceName, arrival});
  } catch (const std::bad_alloc&) {
    // Running out of memory only loses this record: offlineWithoutRows then answers
    // kArrivalUnknown for the source.
    return;
  }
  if (offlinesWithoutRows_.size() > kMostLeftRowLists) offlinesWithoutRows_.pop_front();
}

int64_t samplesList::offlineWithoutRows(const char* applKey, const char* tableName, const char* sourceName) {
  if (!getLock()) return dataList::kArrivalUnknown;
  int64_t arrival = dataList::kArrivalUnknown;
  // Neither reading a record nor a new online of the source removes it. It goes when a later
  // offline without rows replaces it or when it is the oldest of more than 256.
  for (const OfflineWithoutRows& offline : offlinesWithoutRows_)
    if (sameSource(offline, applKey, tableName, sourceName)) arrival = offline.arrival;
  releaseLock();
  return arrival;
}

int samplesList::removeEntry(const char* applKey, const char* tableName, const char* sourceName,
                             int64_t offlineArrival) {
  if (!getLock()) return 0;
  std::shared_ptr<dataList> ended;
  // Counts every entry of the key, the removed one included, so the walk goes on after the
  // removal. Two entries before the call give 1 although one is left; a single entry gives 0.
  int withKey = 0;
  bool removed = false;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    // Taken before a possible erase, which invalidates the iterator of the erased entry only.
    auto next = std::next(entry);
    if (sameName(entry->applKey(), applKey)) {
      ++withKey;
      if (!removed && sameName(entry->tableName(), tableName) && sameName(entry->sourceName(), sourceName)) {
        TRC(TRC_DETAIL, "Deleting samplesListEntry @%p [%s/%s/%s]", static_cast<void*>(&*entry), applKey,
            tableName, sourceName);
        // This reference outlives the entry and lets endOnline run after the lock is released,
        // even if the source's next entry has taken the list over by then.
        ended = entry->dataListPtr();
        if (ended != nullptr)
          leaveRows(ended);
        else
          rememberOfflineWithoutRows(applKey, tableName, sourceName, offlineArrival);
        entries_.erase(entry);
        removed = true;
      }
    }
    entry = next;
  }
  releaseLock();
  // Outside the registry's lock: none of its operations takes a list's lock.
  if (ended != nullptr) ended->endOnline(offlineArrival);
  return withKey >= 2 ? 1 : 0;
}

int samplesList::getSubnodeName(const char* applKey, const char* sourceName, const char* attrGroup,
                                SubnodeName& subnodeName) {
  // Emptied first, so that a failed lock or search leaves an empty name and not the buffer's
  // former content.
  subnodeName[0] = '\0';
  if (!getLock()) return 1;
  int result = 1;
  for (const samplesListEntry& entry : entries_) {
    if (sameName(entry.applKey(), applKey) && sameName(entry.sourceName(), sourceName) &&
        sameName(entry.attrGroup(), attrGroup)) {
      copyResult(subnodeName, entry.subnodeName());
      result = 0;
      break;
    }
  }
  releaseLock();
  if (result != 0) TRC(TRC_ERROR, "Error: samplesListEntry[%s/%s/%s] not found.", applKey, sourceName, attrGroup);
  return result;
}

const char* samplesList::getSourceNameFromSubnodeName(const char* subnodeName, SourceName& sourceName) {
  if (!getLock()) return nullptr;
  const char* result = nullptr;
  for (const samplesListEntry& entry : entries_) {
    // The status is not checked, so an entry that only stands for deferred requests answers too,
    // with the source name parsed from its subnode name.
    if (sameName(entry.subnodeName(), subnodeName)) {
      result = copyResult(sourceName, entry.sourceName());
      break;
    }
  }
  releaseLock();
  return result;
}

int samplesList::subnodeOnline(const char* subnodeName) {
  if (!getLock()) return 0;
  int previous = 0;
  for (samplesListEntry& entry : entries_) {
    if (sameName(entry.subnodeName(), subnodeName)) {
      // Read before it is overwritten. When onlineEntry takes the entry over again it sets the
      // status back to 1, and the next call returns 1 once more.
      previous = entry.subnodeStatus();
      entry.setSubnodeStatus(samplesListEntry::kRegistered);
      break;
    }
  }
  releaseLock();
  return previous;
}

// Call it under the lock and use the iterator, including its comparison with end(), before
// releasing: another thread may erase the entry after that. Status 1 and 3 both count as online.
samplesList::Entries::iterator samplesList::findOnlineForTable(const char* subnodeName, const char* tableName) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->subnodeStatus() > samplesListEntry::kDeferredOnly && sameName(entry->subnodeName(), subnodeName) &&
        sameName(entry->tableName(), tableName))
      return entry;
  }
  return entries_.end();
}

int samplesList::subnodeOnlineForTable(const char* subnodeName, const char* tableName) {
  if (!getLock()) return 0;
  int online = findOnlineForTable(subnodeName, tableName) != entries_.end() ? 1 : 0;
  releaseLock();
  return online;
}

const char* samplesList::getOriginalSubnodeName(const char* subnodeName, const char* tableName,
                                                UntouchedName& untouched) {
  if (!getLock()) return nullptr;
  auto entry = findOnlineForTable(subnodeName, tableName);
  const char* result = entry != entries_.end() ? copyResult(untouched, entry->subnodeNameUntouched()) : nullptr;
  releaseLock();
  return result;
}

int samplesList::countOfAttrGroups(const char* applKey, const char* sourceName) {
  if (!getLock()) return 0;
  int count = 0;
  // Entries are counted whatever their status, so one made for a deferred request counts once its
  // source name is known.
  for (const samplesListEntry& entry : entries_)
    if (sameName(entry.applKey(), applKey) && sameName(entry.sourceName(), sourceName)) ++count;
  releaseLock();
  return count;
}

int samplesList::noOfElements() {
  // A result of 0 can also mean that the lock was not obtained.
  if (!getLock()) return 0;
  int count = static_cast<int>(entries_.size());
  releaseLock();
  return count;
}

void samplesList::printList() {
  // The trace test must come first: with the order reversed, a switched-off trace would return
  // with the lock held.
  if (!TRC_ON(TRC_DETAIL) || !getLock()) return;
  TRC(TRC_DETAIL, ">>>>>   samplesList   @%p \n", static_cast<void*>(this));
  int count = 0;
  for (const samplesListEntry& entry : entries_) {
    TRC(TRC_DETAIL, ">>>>>   count %d \n", ++count);
    entry.printSelf();
  }
  releaseLock();
}
