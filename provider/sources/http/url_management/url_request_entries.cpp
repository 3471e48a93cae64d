// The entries of monitored URLs: added with their first owner, given their sample
// set, found, held and freed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "dp_anchor.h"
#include "http_trace.h"
#include "url_entry_storage.h"
#include "url_management.h"
#include "zev0/storage.h"
#include "zev0/threads.h"

// Keeps the list of monitored URLs. An entry is built in full and then appended under the URL list
// lock; a thread that works on one after releasing that lock takes a hold first, by address or
// from the shared cursor, and gives it back with LetGoURE. Discarding and holding meet under the
// same lock: an entry discarded while held is only marked Unlinked, and the last let-go frees it.
// The calls therefore pair up, and a pointer must not be used after its hold has gone.
TRC_UNIT();

namespace {

// Seconds. A requested interval of 10 becomes 60 and one of 7200 becomes 3600, before the default
// interval is applied as a further ceiling.
constexpr int kShortestInterval = 60;
constexpr int kLongestInterval = 3600;
std::string UpperCased(const char* text) {
  std::string upper = text;
  // The cast to unsigned char matters: toupper is undefined for the negative values that a plain
  // char can hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool HoldsControlCharacter(const char* text) {
  for (const char* c = text; *c != '\0'; ++c)
    if (std::iscntrl(static_cast<unsigned char>(*c))) return true;
  return false;
}

// Copies at most 32 characters, and none from the first control character on (a
// line end there would forge lines in the rewritten URL configuration file).
int32_t CopyOwnerName(char* target, const char* name) {
  // A null name yields an empty text of length 0. The length stops at 32, so the terminator still
  // fits the 33-byte fields of URLownerEntry.
  int32_t length = 0;
  while (name != nullptr && length < ZEVP_URL_OWNER_NAME_MAX && name[length] != '\0' &&
         !std::iscntrl(static_cast<unsigned char>(name[length])))
    ++length;
  if (length > 0) std::memcpy(target, name, static_cast<size_t>(length));
  target[length] = '\0';
  return length;
}

URLownerEntry* NewOwner(const char* user, const char* alias) {
  auto* owner = static_cast<URLownerEntry*>(ZEV0_GetStorage(sizeof(URLownerEntry)));
  if (owner == nullptr) return nullptr;
  // Also makes next null, so a new owner is a complete one-element list.
  std::memset(owner, 0, sizeof *owner);
  owner->UserLength = CopyOwnerName(owner->User, user);
  // A null alias is stored as the four blanks of ZEVP_URL_NO_ALIAS with length 4; an empty alias
  // stays empty with length 0.
  if (alias != nullptr) {
    owner->AliasLength = CopyOwnerName(owner->Alias, alias);
  } else {
    std::strcpy(owner->Alias, ZEVP_URL_NO_ALIAS);
    owner->AliasLength = static_cast<int32_t>(std::strlen(ZEVP_URL_NO_ALIAS));
  }
  return owner;
}

// The caller must have checked the length of the URL, since strcpy does not. The entry has no
// ring, owner or initialized locks until CompleteEntry has run.
URLrequestEntry* NewEntry(const char* url) {
  void* storage = ZEV0_GetStorage(sizeof(URLrequestEntry));
  if (storage == nullptr) return nullptr;
  // The parentheses value-initialize the entry, so fields not set below start at zero:
  // NextCheckTime 0 makes the URL due at once, and SampleSetSize 0 tells
  // ZEVP_DetermineURLsampleSetValues that no size has been chosen.
  auto* entry = new (storage) URLrequestEntry();
  std::strcpy(entry->URL, url);
  entry->URLlength = static_cast<int32_t>(std::strlen(url));
  BSV1_Time now;
  BSV1_GetTime(&now);
  entry->LastCheckTime = now.seconds;
  // Counts the owner that CompleteEntry attaches.
  entry->OwnerCount = 1;
  entry->ObjectCycleCountdown = 1;
  entry->PageOutputCountdown = 2;
  entry->HTTP11 = 1;
  return entry;
}

// The rest of the entry once its sample set is known: the ring, its locks and its owner.
bool CompleteEntry(URLrequestEntry* entry, const char* user, const char* alias) {
  // The ring gets its length from SampleSetSize, which must be set before this and stay unchanged
  // afterwards.
  entry->CurrentRespTimeArray =
      static_cast<int32_t*>(ZEV0_GetStorage(entry->SampleSetSize * static_cast<int32_t>(sizeof(int32_t))));
  entry->Owners = NewOwner(user, alias);
  // Both allocations are tested before a lock is initialized, so after a failure the caller has
  // only the entry's own storage to give back.
  if (entry->CurrentRespTimeArray == nullptr || entry->Owners == nullptr) {
    ZEV0_FreeStorage(&entry->CurrentRespTimeArray);
    ZEV0_FreeStorage(&entry->Owners);
    return false;
  }
  // ZEVP_CalculateURLresponseTime takes the sum and maximum over the whole ring, so places without
  // a sample yet must hold 0.
  std::fill_n(entry->CurrentRespTimeArray, entry->SampleSetSize, 0);
  BSV1_InitializeLock(&entry->EntryLock);
  ZEV0_InitializeMutex(&entry->ConfirmMutex);
  ZEV0_InitializeCondVar(&entry->ConfirmCondition);
  return true;
}

// The caller passes the URL already in upper case and holds the URL list lock; the stored spelling
// is left as it was.
URLrequestEntry* FindByURL(URLmanagementBlock* block, const std::string& upperURL) {
  for (URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    HTTP_TRC(TRC_DETAIL, "Comparing requested URL <%s> against URL <%s>", upperURL.c_str(), entry->URL);
    if (UpperCased(entry->URL) == upperURL) return entry;
  }
  return nullptr;
}

// Compares addresses only and does not read through the entry pointer, so it can be asked about an
// entry that may already have been freed. The URL list lock must be held.
bool InList(const URLmanagementBlock* block, const URLrequestEntry* entry) {
  for (const URLrequestEntry* listed = block->URLs; listed != nullptr; listed = listed->next)
    if (listed == entry) return true;
  return false;
}

// Under the URL list lock: the new entry, or null (with the already-monitored flag).
URLrequestEntry* AddEntry(URLmanagementBlock* block, const char* url, const char* alias, int interval,
                          const char* user, int cachePercent, int* alreadyMonitored) {
  // A duplicate changes nothing in the existing entry: the user is not added as an owner and the
  // interval stays. Null with the flag at 1 means already monitored, null with the flag at 0 means
  // the entry could not be made.
  if (URLrequestEntry* monitored = FindByURL(block, UpperCased(url))) {
    HTTP_TRC(TRC_DETAIL, "Input URL <%s> already being monitored with status interval: %d seconds", url,
             monitored->StatusInterval);
    if (alreadyMonitored != nullptr) *alreadyMonitored = 1;
    return nullptr;
  }
  if (alreadyMonitored != nullptr) *alreadyMonitored = 0;
  int length = static_cast<int>(std::strlen(url));
  // Guards the strcpy in NewEntry: the URL field holds 1027 characters and the terminator.
  if (length > ZEVP_URL_MAX_LENGTH) {
    HTTP_TRC(TRC_ERROR, "URE allocation failed. URL size: %d URL {%s}", length, url);
    return nullptr;
  }
  URLrequestEntry* entry = NewEntry(url);
  if (entry == nullptr) {
    HTTP_TRC(TRC_ERROR, "URE allocation failed. No storage for URL {%s}", url);
    return nullptr;
  }
  // Must come before CompleteEntry, which allocates as many samples as SampleSetSize says.
  ZEVP_DetermineURLsampleSetValues(entry, interval);
  entry->CachePercent = cachePercent;
  if (cachePercent < 0 || cachePercent > 100) {
    HTTP_TRC(TRC_ERROR, "*****Input cache percent %d invalid. Default %d used", cachePercent, 0);
    entry->CachePercent = 0;
  }
  if (!CompleteEntry(entry, user, alias)) {
    HTTP_TRC(TRC_ERROR, "URE allocation failed. No storage for URL {%s}", url);
    // FreeURLrequestEntry would not do here, because it destroys locks that were not initialized.
    // The entry was made by placement new, so its destructor is called by hand before the storage
    // goes back.
    entry->~URLrequestEntry();
    ZEV0_FreeStorage(&entry);
    return nullptr;
  }
  HTTP_TRC(TRC_DETAIL,
           "Monitoring started for URL{%s} Alias{%s} User{%s} Interval{%d seconds} CachePercent{%d} "
           "SampleSetSize{%d}",
           entry->URL, entry->Owners->Alias, entry->Owners->User, entry->StatusInterval, entry->CachePercent,
           entry->SampleSetSize);
  // Walking the address of each link makes an empty list no special case. A walk whose cursor is
  // not yet null still reaches an entry appended here.
  URLrequestEntry** tail = &block->URLs;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  ++block->ManagedURLCount;
  HTTP_TRC(TRC_DETAIL, "Total of %d URL(s) are now being managed", block->ManagedURLCount);
  return entry;
}

}  // namespace

URLrequestEntry* ZEVP_AllocateHTTPrequestBlock(DPAB* anchor, const char* url, const char* alias, int interval,
                                               const char* user, int cachePercent, int* alreadyMonitored) {
  // Supplies the management block and stays in scope until the function returns, so it spans the
  // whole use of the block.
  zevp::URLmanagementRequest request(anchor);
  URLmanagementBlock* block = request.block();
  if (anchor != nullptr && block == nullptr) {
    HTTP_TRC(TRC_ERROR, "Unable to allocate new URE.  URLmanagementBlock not available.");
    return nullptr;
  }
  // The refusals up to here leave the already-monitored flag untouched; from here on it is set to
  // 0 or 1 when the caller passed one.
  if (anchor == nullptr || url == nullptr) {
    HTTP_TRC(TRC_ERROR, "URE allocation bypassed. Input invalid. pDPAB @%p URL @%p", static_cast<void*>(anchor),
             static_cast<const void*>(url));
    return nullptr;
  }
  // A line end in the URL would split its line in the statistics file, which writes the URL as it
  // stands.
  if (HoldsControlCharacter(url)) {
    HTTP_TRC(TRC_ERROR, "URE allocation refused. URL holds a control character: {%s}", url);
    if (alreadyMonitored != nullptr) *alreadyMonitored = 0;
    return nullptr;
  }
  // Looked for and appended in one hold of the lock: two requesters of one URL
  // cannot both add it.
  BSV1_GetLock(&block->URLListLock);
  URLrequestEntry* entry = AddEntry(block, url, alias, interval, user, cachePercent, alreadyMonitored);
  BSV1_ReleaseLock(&block->URLListLock);
  return entry;
}

// Picks the seconds between samples and, once, the number of samples. With a period of 3600 and a
// default of 300, a request for 120 gives an interval of 120 and a set of 30. A later call with 60
// shortens the interval to 60 and leaves the set at 30.
void ZEVP_DetermineURLsampleSetValues(URLrequestEntry* entry, int interval) {
  URLmanagementBlock* block = zevp::CurrentURLmanagement();
  if (entry == nullptr || block == nullptr) return;
  const int defaultInterval = block->DefaultSampleInterval;
  if (entry->StatusInterval <= 0 || entry->StatusInterval > interval) {
    // An interval below 1 means none was given and selects the default.
    int chosen = interval < 1 ? defaultInterval : interval;
    entry->StatusInterval = std::clamp(chosen, kShortestInterval, kLongestInterval);
  }
  // The default is SampleSetPeriod / MinSetSamples, so a longer interval would leave too few
  // samples in the period: with 3600 and 12 it is 300, and a request for 600 is cut to that. This
  // ceiling comes after the clamp, so a default below 60 wins over the lower bound.
  if (entry->StatusInterval > defaultInterval) {
    entry->StatusInterval = defaultInterval;
    HTTP_TRC(TRC_DETAIL, "Sample interval decreased to max sample set interval limit of %d for URL <%s>",
             defaultInterval, entry->URL);
  }
  // Set only while it is 0: the ring is allocated to this size, and a larger value later would
  // send index and sums past its end.
  if (entry->SampleSetSize == 0) entry->SampleSetSize = block->SampleSetPeriod / entry->StatusInterval;
  HTTP_TRC(TRC_DETAIL, "URL sample interval is %d, sample set size is %d for URL <%s>", entry->StatusInterval,
           entry->SampleSetSize, entry->URL);
}

// The answer holds only while the lock is held, so it may be out of date on return. A thread that
// goes on to use the entry needs HoldURE, which looks and counts in one hold of the lock.
int ZEVP_FindURE(URLrequestEntry* entry) {
  URLmanagementBlock* block = zevp::CurrentURLmanagement();
  if (block == nullptr || entry == nullptr) {
    HTTP_TRC(TRC_ERROR, "Unable to locate pURE @%p pUMB @%p", static_cast<void*>(entry), static_cast<void*>(block));
    return 0;
  }
  BSV1_GetLock(&block->URLListLock);
  bool found = InList(block, entry);
  BSV1_ReleaseLock(&block->URLListLock);
  if (!found) HTTP_TRC(TRC_DETAIL, "Failed to locate pURE @%p", static_cast<void*>(entry));
  return found ? 1 : 0;
}

namespace zevp {

// A result of 1 obliges the caller to call LetGoURE once. After 0 the entry is not in the list and
// must not be touched.
int HoldURE(URLrequestEntry* entry) {
  URLmanagementBlock* block = CurrentURLmanagement();
  if (block == nullptr || entry == nullptr) return 0;
  BSV1_GetLock(&block->URLListLock);
  bool found = InList(block, entry);
  if (found) ++entry->Holds;
  BSV1_ReleaseLock(&block->URLListLock);
  return found ? 1 : 0;
}

// Advancing the cursor and counting the hold under one lock keeps two client tasks from taking the
// same step, and keeps the entry from being freed before its taker holds it. Null means the walk
// is complete; otherwise the caller owes a LetGoURE.
URLrequestEntry* TakeEntryFromCursor(URLmanagementBlock* block) {
  BSV1_GetLock(&block->URLListLock);
  URLrequestEntry* entry = block->CurrentURL;
  if (entry != nullptr) {
    block->CurrentURL = entry->next;
    ++entry->Holds;
  }
  BSV1_ReleaseLock(&block->URLListLock);
  return entry;
}

void LetGoURE(URLrequestEntry* entry) {
  URLmanagementBlock* block = CurrentURLmanagement();
  if (block == nullptr || entry == nullptr) return;
  BSV1_GetLock(&block->URLListLock);
  // Both conditions are needed: an entry still in the list stays when its holds drop to 0. With
  // two holds on an unlinked entry, the first let-go leaves 1 and the second frees it.
  if (--entry->Holds <= 0 && entry->Unlinked) {
    HTTP_TRC(TRC_DETAIL, "Last hold of deleted URE @%p let go", static_cast<void*>(entry));
    FreeURLrequestEntry(entry);
  }
  BSV1_ReleaseLock(&block->URLListLock);
}

// The caller holds the URL list lock, which guards Holds and Unlinked, and takes the entry out of
// the list itself; nothing here does so, and a listed entry would leave the list pointing at freed
// storage.
void DiscardURLrequestEntry(URLrequestEntry* entry) {
  if (entry->Holds > 0) {
    HTTP_TRC(TRC_DETAIL, "Deleted URE @%p still held: freed at its last let-go", static_cast<void*>(entry));
    entry->Unlinked = 1;
    return;
  }
  FreeURLrequestEntry(entry);
}

// Only for an entry that went through CompleteEntry, as its locks are destroyed here, and only
// when no thread holds it.
void FreeURLrequestEntry(URLrequestEntry* entry) {
  BSV1_DestroyLock(&entry->EntryLock);
  pthread_mutex_destroy(&entry->ConfirmMutex);
  pthread_cond_destroy(&entry->ConfirmCondition);
  while (URLownerEntry* owner = entry->Owners) {
    // The next owner is read before this one is freed.
    entry->Owners = owner->next;
    ZEV0_FreeStorage(&owner);
  }
  ZEV0_FreeStorage(&entry->CurrentRespTimeArray);
  // PageBuffer is not freed, because it belongs to the client task that lent it.
  ZEV0_FreeStorage(&entry->OutputDirectory);
  entry->~URLrequestEntry();
  ZEV0_FreeStorage(&entry);
}

}  // namespace zevp
