/*
 * Stores the records one source delivers for one table, as single rows or as sets that run from a
 * begin to an end record. addEntry takes the lock, picks the path by control field and sample
 * type, and leaves the work to the methods ending in Locked, which expect the lock to be held.
 * sampleSetType_ follows the last kind filed and decides whether expiry works on rows or on sets.
 * lastEntry_, currentSet_ and walkLast_ point into the two lists, so single elements must be
 * removed through removeRowLocked and removeSetLocked, which keep them valid.
 */
#include "data_list.h"

#include <cstdio>
#include <utility>

#include "agent_limits.h"
#include "dch/channel_functions.h"
#include "nothrow_append.h"
#include "trc1.h"
#include "zev0/text.h"
#include "zev0/threads.h"

TRC_UNIT();

// A null name is stored as an empty string, and a name too long for its field is cut.
dataList::dataList(const char* applKey, const char* tableName, const char* sourceName, int rowSize, int TTL)
    : rowSize_(rowSize), TTL_(TTL) {
  std::snprintf(applKey_, sizeof applKey_, "%s", applKey != nullptr ? applKey : "");
  std::snprintf(tableName_, sizeof tableName_, "%s", tableName != nullptr ? tableName : "");
  std::snprintf(sourceName_, sizeof sourceName_, "%s", sourceName != nullptr ? sourceName : "");
  ZEV0_InitializeMutex(&lock_);
}

dataList::~dataList() {
  sets_.clear();
  rows_.clear();
  pthread_mutex_destroy(&lock_);
}

bool dataList::getLock() {
  if (ZEVA_GetLock(&lock_, this) == 0) return true;
  TRC(TRC_ERROR, "Error: unable to acquire lock");
  return false;
}

void dataList::releaseLock() { ZEVA_ReleaseLock(&lock_, this); }

void dataList::userData(std::shared_ptr<const rowLayout> layout) {
  if (!getLock()) return;
  layout_ = std::move(layout);
  releaseLock();
}

void dataList::addKey(int columnNumber, int type, int offset, int length) {
  // The key must end within the row: in a row of 64 bytes, offset 56 with length 8 is accepted,
  // offset 60 with length 8 is refused. A refused key is traced and not registered, and the caller
  // gets no return code.
  if (offset < 0 || length <= 0 || offset + length > rowSize_) {
    TRC(TRC_ERROR, "Error: key column %d (offset %d, length %d) lies outside the row of %d bytes.", columnNumber,
        offset, length, rowSize_);
    return;
  }
  if (!getLock()) return;
  if (keyCount_ >= kMaxKeys) {
    TRC(TRC_ERROR, "Warning: Maximum number of attribute keys allowed is %d.", kMaxKeys);
  } else {
    keys_[keyCount_++] = keyInfo{columnNumber, type, offset, length};
  }
  releaseLock();
}

bool dataList::hasKeys() {
  if (!getLock()) return false;
  bool registered = keyCount_ > 0;
  releaseLock();
  return registered;
}

void dataList::endOnline(int64_t offlineArrival) {
  // An unknown arrival removes everything and leaves endedUpTo_ as it was, so later records are
  // still filed. With an arrival of 500, rows and sets up to 500 go, and addEntry then drops a
  // record stamped 500 but files one stamped 501. endedUpTo_ does not move back when an earlier
  // offline is handled late.
  int64_t cut = offlineArrival != kArrivalUnknown ? offlineArrival : INT64_MAX;
  if (!getLock()) return;
  if (offlineArrival != kArrivalUnknown && cut > endedUpTo_) endedUpTo_ = cut;
  size_t before = rows_.size() + sets_.size();
  for (auto entry = rows_.begin(); entry != rows_.end();) {
    auto next = std::next(entry);
    if (entry->arrival <= cut) removeRowLocked(entry);
    entry = next;
  }
  for (auto set = sets_.begin(); set != sets_.end();) {
    auto next = std::next(set);
    // If this is the open set, currentSet_ is cleared with it, and its remaining records are
    // refused until the next begin record.
    if (set->arrival() <= cut) removeSetLocked(set);
    set = next;
  }
  size_t kept = rows_.size() + sets_.size();
  releaseLock();
  TRC(TRC_DETAIL, "dataList @%p <%s/%s>: %zu rows and sets of the ended online deleted, %zu of the next kept.",
      static_cast<void*>(this), tableName_, sourceName_, before - kept, kept);
}

int dataList::noOfElements() {
  if (!getLock()) return 0;
  int count = static_cast<int>(rows_.size() + sets_.size());
  releaseLock();
  return count;
}

// 0 for single rows, 1 for sets, by the record filed last; a failed lock also gives 0.
int16_t dataList::sampleSetType() {
  if (!getLock()) return 0;
  int16_t setType = sampleSetType_;
  releaseLock();
  return setType;
}

// --- Filing ---------------------------------------------------------------------

int dataList::addEntry(int16_t controlField, rowBuffer row, int16_t noValueFlag, int64_t arrival) {
  if (!getLock()) return 1;
  if (arrival != kArrivalUnknown && arrival <= endedUpTo_) {
    releaseLock();
    TRC(TRC_DETAIL, "Record of source <%s> for table <%s> dropped: it came before the offline that ended its online.",
        sourceName_, tableName_);
    return kEndedOnline;
  }
  char type = sampleTypeLocked();
  int64_t now = rowStoreNow();
  // Room is made for the two control fields that add an element. The others extend an open set or
  // delete a row, so they must not cost an old event.
  if (type == 'E' && (controlField == kSingleRow || controlField == kSetBegin)) dropOldestEventLocked();
  int result = 1;
  switch (controlField) {
    case kSingleRow:
      result = addSingleRowLocked(type, std::move(row), noValueFlag, now, arrival);
      break;
    case kSetRecord:
    case kSetBegin:
    case kSetEnd:
      result = addSetRecordLocked(type, controlField, std::move(row), now, arrival);
      break;
    case kDeleteKeyRecord:
      result = deleteKeyRowLocked(type, std::move(row));
      break;
    default:
      TRC(TRC_ERROR, "Error: unsupported control field <%d>", controlField);
      break;
  }
  releaseLock();
  return result;
}

// Before a record that adds a row or a set: the cap counts rows and sets together; the
// oldest row goes first, and a list without rows gives up its oldest set.
void dataList::dropOldestEventLocked() {
  int count = static_cast<int>(rows_.size() + sets_.size());
  // At most one element goes per call. With a maximum of 100 and 100 stored, one is dropped and
  // the new one brings the count back to 100.
  if (count < Max_Event_Entries()) return;
  TRC(TRC_DETAIL, "Event data and noOfElements %d >= max %d", count, Max_Event_Entries());
  if (!rows_.empty())
    removeRowLocked(rows_.begin());
  else if (!sets_.empty())
    removeSetLocked(sets_.begin());
}

int dataList::addSingleRowLocked(char type, rowBuffer row, int16_t noValueFlag, int64_t now, int64_t arrival) {
  // Runs before sampleSetType_ is reset, because cleanupLocked empties the list that field names:
  // after a sample of sets it has to clear the sets, not the rows.
  if (type == 'P') cleanupLocked('P', 1, now);
  sampleSetType_ = 0;
  if (type == 'K') {
    auto stored = findByKeysLocked(row.get());
    if (stored != rows_.end()) {
      TRC(TRC_DETAIL, "CorrelateResults: Replacing dataListEntry[%p], noValueFlag=%d", static_cast<void*>(&*stored),
          noValueFlag);
      // A nonzero flag merges the new record into the stored row, while 0 swaps in the whole new
      // buffer. Either way the row keeps its place in the list and cleanupCounter_ stays put,
      // since nothing was added.
      if (noValueFlag != 0)
        mergeValuesLocked(stored->row.get(), row.get());
      else
        stored->row = std::move(row);
      stored->timeStamp = now;
      // The row now belongs to the newer record, so an offline that came before that record does
      // not remove it in endOnline.
      stored->arrival = arrival;
      return 0;
    }
  }
  dataListEntry* added = appendOrNull(rows_, dataListEntry{now, std::move(row), arrival});
  if (added == nullptr) {
    TRC(TRC_ERROR, "Error: allocating dataListEntry");
    return 1;
  }
  lastEntry_ = added;
  ++cleanupCounter_;
  if (type == 'S' || type == 'K') {
    // Expiry runs once per cleanUpTrigger() additions rather than at each arrival: with a trigger
    // of 50, the fiftieth row starts a pass and the count begins again at 0. Passing 'S' asks for
    // expiry by age, also for a K table.
    if (cleanupCounter_ >= cleanUpTrigger()) {
      TRC(TRC_DETAIL, "Resetting cleanupCounter");
      cleanupCounter_ = 0;
      cleanupLocked('S', 1, now);
    } else {
      TRC(TRC_DETAIL, "No cleanup needed.");
    }
  }
  return 0;
}

// A begin record opens a set and is then filed in it like the records that follow, until
// completeSet() closes it. In tables other than P, a set still open when the next one begins stays
// in the list but takes no more records.
int dataList::addSetRecordLocked(char type, int16_t controlField, rowBuffer row, int64_t now, int64_t arrival) {
  if (controlField == kSetBegin) {
    TRC(TRC_DETAIL, "Starting new beginEndList sample set.");
    sampleSetType_ = 1;
    // A P table keeps its complete set until the new one is complete (below), so that a
    // sample between their records sees the last rows rather than none. A set that a pass
    // left open goes: the open set is always the last one made.
    if (type == 'P' && currentSet_ != nullptr) {
      TRC(TRC_DETAIL, "Deleting beginEndList @%p: its set was left open.", static_cast<void*>(currentSet_));
      removeSetLocked(std::prev(sets_.end()));
    }
    currentSet_ = appendOrNull(sets_, now, arrival);
    if (currentSet_ == nullptr) {
      TRC(TRC_ERROR, "Error: allocating beginEndList");
      return 1;
    }
    // Counts sets, not their records, so the trigger below is reached after that many begins.
    ++cleanupCounter_;
  }
  // Only an open set takes records: a lone record would switch the list to sets and
  // hide its single rows.
  if (currentSet_ == nullptr) {
    TRC(TRC_ERROR, "Warning: _last_BE_Entry not set for tableName <%s>", tableName_);
    return 1;
  }
  sampleSetType_ = 1;
  int result = currentSet_->addEntry(controlField, std::move(row), now);
  if (currentSet_->completeSet()) {
    // Closed before the older sets are deleted, so a record that arrives without a new begin is
    // refused instead of joining a complete set.
    currentSet_ = nullptr;
    // The complete set, the last one made, replaces the set of a P table.
    if (type == 'P') {
      while (sets_.size() > 1) {
        TRC(TRC_DETAIL, "Deleting beginEndList @%p: the set completed replaces it.",
            static_cast<void*>(&sets_.front()));
        removeSetLocked(sets_.begin());
      }
    }
  }
  if (type == 'S' && cleanupCounter_ >= cleanUpTrigger()) {
    cleanupCounter_ = 0;
    cleanupLocked('S', 1, now);
  }
  return result;
}

// --- Expiry ---------------------------------------------------------------------

void dataList::cleanupEntries(char sampleType, int16_t force) {
  if (!getLock()) return;
  cleanupLocked(sampleType, force, rowStoreNow());
  releaseLock();
}

void dataList::cleanupLocked(char sampleType, int16_t force, int64_t now) {
  // Events do not age out; dropOldestEventLocked bounds their number instead.
  if (sampleType == 'E') return;
  // Force has an effect for P alone, where it empties the list in use whatever the age. Otherwise
  // an element goes once its age reaches the TTL: stamped 100 with a TTL of 60, it stays at 159
  // and goes at 160.
  bool everything = sampleType == 'P' && force == 1;
  int TTL = TTL_;
  if (sampleSetType_ == 1) {
    for (auto set = sets_.begin(); set != sets_.end();) {
      int64_t age = now - set->timeStamp();
      // The successor is taken first, because erasing an element invalidates its own iterator.
      auto next = std::next(set);
      if (everything || age >= TTL) {
        TRC(TRC_DETAIL, "Deleting beginEndList @%p, Age=%ld", static_cast<void*>(&*set), static_cast<long>(age));
        removeSetLocked(set);
      }
      set = next;
    }
    return;
  }
  // Rows are stamped as they arrive, so the oldest come first, except in a K table, where a
  // replaced row takes a new stamp in its place: elsewhere the first row that stays ends the
  // pass (every row behind it is younger), which keeps a pass over a long list short.
  bool arrivalOrder = sampleTypeLocked() != 'K';
  for (auto entry = rows_.begin(); entry != rows_.end();) {
    int64_t age = now - entry->timeStamp;
    auto next = std::next(entry);
    if (everything || age >= TTL) {
      TRC(TRC_DETAIL, "Deleting dataListEntry @%p, Age=%ld, noOfElements=%d", static_cast<void*>(&*entry),
          static_cast<long>(age), static_cast<int>(rows_.size() + sets_.size()) - 1);
      removeRowLocked(entry);
    } else if (arrivalOrder) {
      break;
    }
    entry = next;
  }
}

void dataList::removeRowLocked(std::list<dataListEntry>::iterator entry) {
  if (lastEntry_ == &*entry) lastEntry_ = nullptr;
  // Moves the walk of getEntry off the row being erased. With rows A, B, C and B returned last,
  // removing B steps back to A, so the next call gives C; if A was last and goes, the walk
  // restarts at the head and gives B.
  if (walking_ && !walkAtHead_ && walkLast_ == entry) {
    // The walk goes on with the row after it.
    if (entry == rows_.begin())
      walkAtHead_ = true;
    else
      walkLast_ = std::prev(entry);
  }
  rows_.erase(entry);
}

void dataList::removeSetLocked(std::list<beginEndList>::iterator set) {
  if (currentSet_ == &*set) currentSet_ = nullptr;
  sets_.erase(set);
}

// Clears the single rows and leaves the sets. The walk is put back to the head because walkLast_
// would otherwise point at an erased row; a walk in progress goes on with rows filed later.
int dataList::emptyList() {
  if (!getLock()) return 0;
  rows_.clear();
  lastEntry_ = nullptr;
  walkAtHead_ = true;
  releaseLock();
  return 0;
}

// The position is kept in the list, so there is one walk at a time, and a nonzero first restarts
// it for everyone. It covers single rows, not sets. Past the last row the walk ends, and calls
// with 0 return nothing until a restart.
std::optional<dataList::rowEntry> dataList::getEntry(int16_t first) {
  if (!getLock()) return std::nullopt;
  if (first != 0) {
    walking_ = true;
    walkAtHead_ = true;
  }
  std::optional<rowEntry> next;
  if (walking_) {
    auto entry = walkAtHead_ ? rows_.begin() : std::next(walkLast_);
    if (entry != rows_.end()) {
      // The bytes are copied under the lock, so the result stays valid when the row is replaced or
      // expires. A row without a buffer gives an empty string.
      std::string row = entry->row != nullptr ? std::string(entry->row.get(), rowSize_) : std::string();
      next = rowEntry{entry->timeStamp, std::move(row)};
      walkLast_ = entry;
      walkAtHead_ = false;
    } else {
      walking_ = false;
    }
  }
  releaseLock();
  return next;
}

void dataList::printList() {
  // Tracing is tested before locking, so a dump that would print nothing does not hold up filing.
  if (!TRC_ON(TRC_DETAIL) || !getLock()) return;
  TRC(TRC_DETAIL, ">>>>>   dataList       @%p \n", static_cast<void*>(this));
  TRC(TRC_DETAIL, ">>>>>   sampleSetType  <%d>", sampleSetType_);
  TRC(TRC_DETAIL, ">>>>>   applKey <%s> tableName <%s> sourceName <%s>", applKey_, tableName_, sourceName_);
  TRC(TRC_DETAIL, ">>>>>   rowSize <%d> TTL <%d> cleanupCounter <%d> noOfElements <%d>", rowSize_, TTL(),
      cleanupCounter_, static_cast<int>(rows_.size() + sets_.size()));
  for (int i = 0; i < keyCount_; ++i)
    TRC(TRC_DETAIL, ">>>>>   KeyInfo[%d] ColNo <%d> type <%d> offset <%d> length <%d>", i, keys_[i].ColNo,
        keys_[i].type, keys_[i].offset, keys_[i].length);
  int64_t now = rowStoreNow();
  for (const dataListEntry& entry : rows_) {
    TRC(TRC_DETAIL, ">> dataListEntry @%p.\n", static_cast<const void*>(&entry));
    TRC(TRC_DETAIL, "   Age          <%d>", static_cast<int>(now - entry.timeStamp));
    TRC(TRC_DETAIL, "   ControlField <%x>", kSingleRow);
    ZEV0_PrintDump(entry.row.get(), 0, rowSize_);
  }
  for (const beginEndList& set : sets_) set.printList(rowSize_);
  releaseLock();
}
