/*
 * Ends the monitoring of URLs by taking owners away from them, either one owner from every URL or
 * one user from one URL. Both requests hold the block through URLmanagementRequest and then take
 * URLListLock for all their work on the list. They work in two passes: the first removes matching
 * owners, the second deletes the entries left with none. The first pass therefore never frees the
 * entry it is standing on.
 */
#include "url_monitoring_stop.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "dp_anchor.h"
#include "http_trace.h"
#include "url_management.h"
#include "zev/dp_types.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// Null is treated as an empty string. The cast to unsigned char is needed because toupper is
// undefined for negative values, which bytes above 127 have where char is signed.
std::string UpperCased(const char* text) {
  std::string upper = text != nullptr ? text : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Unlinks and frees every owner of the entry that matches; the number removed.
// The matcher is told whether the owner is the entry's first.
int RemoveOwners(URLrequestEntry* entry, const std::function<bool(const URLownerEntry*, bool)>& matches,
                 std::string* removedUser) {
  int removed = 0;
  // Means first at the start of the walk, not first at the moment. With owners A and B, once A is
  // removed B heads the list but is still passed as not first.
  bool first = true;
  for (URLownerEntry** link = &entry->Owners; *link != nullptr; first = false) {
    // link is the address of the pointer that leads to this owner, be it the list head or a
    // predecessor's next, so removal needs no special case for the head.
    URLownerEntry* owner = *link;
    if (!matches(owner, first)) {
      link = &owner->next;
      continue;
    }
    *link = owner->next;
    HTTP_TRC(TRC_DETAIL, "URL <%s> Owner <%s> removed from list of monitored URLs", entry->URL, owner->User);
    // Copied before the storage goes. When several owners match, the last one removed is the name
    // the caller gets.
    if (removedUser != nullptr) *removedUser = owner->User;
    ZEV0_FreeStorage(&owner);
    --entry->OwnerCount;
    ++removed;
  }
  return removed;
}

// Under the URL list lock: unlinks and deletes every entry left without owners.
void DeleteOwnerlessEntries(DPAB* anchor, URLmanagementBlock* block, const char* ownerName) {
  for (URLrequestEntry** link = &block->URLs; *link != nullptr;) {
    URLrequestEntry* entry = *link;
    // Goes by the count, not the owner list, so whoever unlinks an owner must lower OwnerCount
    // too, as RemoveOwners does.
    if (entry->OwnerCount > 0) {
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    if (link == &block->URLs) HTTP_TRC(TRC_DETAIL, "Assigned pUMB->pURE @%p", static_cast<void*>(block->URLs));
    // The entry is already unlinked and may be freed by this call, so it is not used again. The
    // walk goes on from link, which now leads to the successor.
    ZEVP_DeleteHTTPrequestBlock(anchor, entry, ownerName);
    --block->ManagedURLCount;
    HTTP_TRC(TRC_DETAIL, "Total managed URLs decreased from %d to %d", block->ManagedURLCount + 1,
             block->ManagedURLCount);
  }
}

const char* DPtypeOf(const DPAB* anchor) {
  // A type outside the table gives an empty string instead of an index past its ends.
  return anchor->dpType >= 0 && anchor->dpType < ZEV_DP_TYPE_COUNT ? DPtypeString[anchor->dpType] : "";
}

}  // namespace

void ZEVP_StopSitHTTPrequest(DPAB* anchor, const char* ownerName) {
  // Made before the list lock is taken and destroyed after it is released, so the lock's block
  // outlives its use.
  zevp::URLmanagementRequest request(anchor);
  URLmanagementBlock* block = request.block();
  if (ownerName == nullptr) ownerName = "";
  if (block == nullptr) {
    HTTP_TRC(TRC_ERROR, "Unable to perform Stop Situation request for Owner <%s>. URLmanagementBlock not available.",
             ownerName);
    return;
  }
  const std::string upperOwner = UpperCased(ownerName);
  BSV1_GetLock(&block->URLListLock);
  for (URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    RemoveOwners(
        entry,
        [&](const URLownerEntry* owner, bool) {
          HTTP_TRC(TRC_DETAIL, "Comparing requested OwnerName <%s> against OwnerName <%s> for URL <%s>", ownerName,
                   owner->User, entry->URL);
          // Matches the name as given or its upper-case form: a request for "smith" removes
          // "smith" and "SMITH", but not "Smith".
          return std::strcmp(owner->User, ownerName) == 0 || owner->User == upperOwner;
        },
        nullptr);
  }
  DeleteOwnerlessEntries(anchor, block, ownerName);
  BSV1_ReleaseLock(&block->URLListLock);
}

// Gives 1 when at least one owner was removed, even if the URL stays monitored for others, and 0
// otherwise.
int ZEVP_StopActionURLrequest(DPAB* anchor, const char* url, const char* user) {
  zevp::URLmanagementRequest request(anchor);
  URLmanagementBlock* block = request.block();
  if (url == nullptr) url = "";
  if (user == nullptr) user = "";
  if (block == nullptr) {
    HTTP_TRC(TRC_ERROR, "Unable to perform Stop Action request for URL <%s>. URLmanagementBlock not available.", url);
    return 0;
  }
  HTTP_TRC(TRC_DETAIL, "Received Stop Action request for URL <%s> from DP type: %s", url, DPtypeOf(anchor));
  const std::string upperURL = UpperCased(url);
  const std::string upperUser = UpperCased(user);
  int result = 0;
  std::string removedUser;
  BSV1_GetLock(&block->URLListLock);
  HTTP_TRC(TRC_DETAIL, "Received request to stop monitoring URL <%s> with OwnerName <%s>", url, user);
  for (URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    HTTP_TRC(TRC_DETAIL, "Comparing requested URL <%s> against URL <%s>", url, entry->URL);
    if (UpperCased(entry->URL) != upperURL) continue;
    int removed = RemoveOwners(
        entry,
        [&](const URLownerEntry* owner, bool first) {
          if (UpperCased(owner->User) == upperUser) return true;
          // Only the entry's first owner is traced as a mismatch; later ones are passed over
          // silently.
          if (first)
            HTTP_TRC(TRC_ERROR,
                     "Unable to remove URL <%s>. URL's owning user ID <%s> does not match requesting user ID <%s>",
                     entry->URL, owner->User, user);
          return false;
        },
        &removedUser);
    if (removed > 0) result = 1;
  }
  // The removal row is keyed by the owner name as it was stored: a request by "smith" that removed
  // "SMITH" passes on "SMITH". The pass also runs when nothing was removed, then with the name
  // from the request.
  DeleteOwnerlessEntries(anchor, block, result != 0 ? removedUser.c_str() : user);
  BSV1_ReleaseLock(&block->URLListLock);
  return result;
}
