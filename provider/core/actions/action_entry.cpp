/*
 * Keeps the pool of action entries chained from the anchor and fills in their result texts. A
 * released entry stays in the chain, emptied and marked not in use, and the next allocation takes
 * the first such entry before making a new one. The anchor's list lock guards the chain and the
 * in-use marks, and the searches for duplicates and for start actions walk the chain under it.
 * Storage of the entries themselves is given back only when the whole chain is torn down.
 */
#include "action_entry.h"

#include <cstring>
#include <new>

#include "dp_anchor.h"
#include "monitor_node_list.h"
#include "network_manage_entry.h"
#include "trc1.h"
#include "zev/action_codes.h"
#include "zev0/storage.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

// Indexed by action type, so the order must follow the action codes; the first text also answers
// for types out of range.
constexpr const char* AutoTypeString[] = {" ", "Situation/Policy", "Rule", "SNMP", " "};

// The position is the result number, and blanks hold the places of numbers without a text.
// Inserting or dropping a line would shift every later message.
constexpr const char* ActionResultText[ZEVP_ACTION_RESULT_TEXT_COUNT] = {
    " ", " ", " ", " ", " ", " ", " ", " ", " ",
    "Request syntax error",                                   // 9
    "Monitoring never started",                               // 10
    " ", " ", " ", " ", " ", " ", " ", " ", " ",
    "MIB monitor started",                                    // 20
    "MIB monitor stopped for requested nodes",                // 21
    "Monitoring scheduled for requested resources",           // 22
    "Monitoring stopped for requested resources",             // 23
    "Network resource address unresolved",                    // 24
    "MIB attribute not found",                                // 25
    "MIB attribute not scalar type",                          // 26
    "Agent address invalid or unresolvable",                  // 27
    "Set value not specified",                                // 28
    "Set value invalid",                                      // 29
    "Numeric SET value expected",                             // 30
    "SET OK",                                                 // 31
    "SET value too big",                                      // 32
    "SET no such attribute",                                  // 33
    "SET value invalid or out-of-range",                      // 34
    "SET attribute read only",                                // 35
    "SET attribute Read-Only or agent specific error",        // 36
    "SET agent no response or comm error",                    // 37
};

// The fields a fresh entry and a reset one share.
void clearActionFields(ActionEntry* entry) {
  // NextEntry is deliberately absent from this reset: clearing it on a released entry would cut
  // off the rest of the chain.
  entry->QueueNext = nullptr;
  entry->SourceNext = nullptr;
  entry->WorkerTask = nullptr;
  entry->FieldCount = 0;
  entry->ActionType = ZEV_ACTION_AUTOMATION;
  entry->ActionStatus = ZEV_ACTION_STATUS_UNKNOWN;
  entry->ActionID = 0;
  entry->ResultLength = 0;
  entry->RemoteState = ZEVP_REMOTE_NONE;
  entry->RequestTime = 0;
  entry->CompletionTime = 0;
  // Only forgets the list, so on a used entry freeTexts must have run before.
  entry->MonitorAgentNameEntries = nullptr;
  entry->SnmpRequest = 0;
}

// Frees the blocks the entry owns. The reset in clearActionFields does not cover the text
// pointers, which are handed over here by address.
void freeTexts(ActionEntry* entry) {
  ZEV0_FreeStorage(&entry->ActionName);
  ZEV0_FreeStorage(&entry->ActionParm);
  ZEV0_FreeStorage(&entry->ActionResult);
  ZEV0_FreeStorage(&entry->ActionOwner);
  ZEV0_FreeStorage(&entry->ActionSourceNode);
  ZEV0_FreeStorage(&entry->RequestText);
  ZEV0_FreeStorage(&entry->NetworkManage);
  ZEVP_FreeMonitorAgentNames(&entry->MonitorAgentNameEntries);
}

// Returns an entry already marked in use but not yet linked; the caller puts it in the chain. Null
// when there is no storage.
ActionEntry* newEntry() {
  void* storage = ZEV0_GetStorage(sizeof(ActionEntry));
  if (storage == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for ActionEntry");
    return nullptr;
  }
  std::memset(storage, 0, sizeof(ActionEntry));
  auto* entry = new (storage) ActionEntry();
  entry->EyeCatcher = 'A';
  clearActionFields(entry);
  entry->InUse = 1;
  entry->WorkState = ZEVP_ACTION_NEW;
  // Set up once per entry and kept through release and reuse; ZEVP_FreeActionEntries destroys
  // them.
  ZEV0_InitializeMutex(&entry->ActionMutex);
  ZEV0_InitializeCondVar(&entry->ActionCondition);
  BSV1_InitializeLock(&entry->ActionLock);
  TRC(TRC_STORAGE, "Allocated ActionEntry @%p for length %d", static_cast<void*>(entry),
      static_cast<int>(sizeof(ActionEntry)));
  return entry;
}

// Two nulls are equal, but null and an empty text are not.
bool sameText(const char* left, const char* right) {
  if (left == nullptr || right == nullptr) return left == right;
  return std::strcmp(left, right) == 0;
}

}  // namespace

const char* ZEVP_AutoTypeText(int32_t actionType) {
  return actionType >= ZEV_ACTION_AUTOMATION && actionType <= ZEV_ACTION_SNMP ? AutoTypeString[actionType]
                                                                                : AutoTypeString[0];
}

// The text needs no terminator, as only length bytes are read, and it may be null when length is
// 0, which gives an empty text. The caller owns the copy.
char* ZEVP_CopyActionText(const char* text, uint32_t length) {
  auto* copy = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The chain holds only entries made here, linked under the action lock: a link is
// an entry or null, and there is nothing else to check before following it.
ActionEntry* ZEVP_AllocateActionEntry(DPAB* anchor) {
  BSV1_GetLock(&anchor->actionListLock);
  // Walks the links rather than the entries: when no entry is free, link is the address of the
  // last NextEntry, or of the anchor's head if the chain is empty, and the new entry is stored
  // there.
  ActionEntry** link = &anchor->actionEntries;
  for (; *link != nullptr; link = &(*link)->NextEntry) {
    ActionEntry* entry = *link;
    if (entry->InUse != 0) continue;
    // Marked before the lock is released, so that no second caller can take the same entry.
    entry->InUse = 1;
    entry->WorkState = ZEVP_ACTION_NEW;
    BSV1_ReleaseLock(&anchor->actionListLock);
    TRC(TRC_DETAIL, "ActionEntry @%p reused", static_cast<void*>(entry));
    return entry;
  }
  ActionEntry* entry = newEntry();
  // Still under the lock taken before the walk; otherwise two callers could append at the same
  // link and one entry would be lost.
  if (entry != nullptr) *link = entry;
  BSV1_ReleaseLock(&anchor->actionListLock);
  return entry;
}

void ZEVP_ReleaseActionEntry(DPAB* anchor, ActionEntry* entry) {
  if (entry == nullptr) return;
  BSV1_GetLock(&anchor->actionListLock);
  // Lock order is the list first, then the entry. Code that needs both must keep to it or risk a
  // deadlock.
  BSV1_GetLock(&entry->ActionLock);
  freeTexts(entry);
  clearActionFields(entry);
  entry->SnmpWord = ZEVP_SNMP_WORD_RESET;
  // The entry becomes available to ZEVP_AllocateActionEntry once the list lock is released, by
  // which time its texts are freed and its fields reset.
  entry->InUse = 0;
  BSV1_ReleaseLock(&entry->ActionLock);
  BSV1_ReleaseLock(&anchor->actionListLock);
}

void ZEVP_FreeActionEntries(DPAB* anchor) {
  BSV1_GetLock(&anchor->actionListLock);
  ActionEntry* entry = anchor->actionEntries;
  // Detaches the chain under the lock, so later searches find it empty and the freeing below can
  // run without the lock. No thread may still be using an entry, because its mutex, condition and
  // lock are destroyed too.
  anchor->actionEntries = nullptr;
  anchor->heldActions = nullptr;
  BSV1_ReleaseLock(&anchor->actionListLock);
  while (entry != nullptr) {
    // Read before the entry's storage is gone.
    ActionEntry* next = entry->NextEntry;
    freeTexts(entry);
    pthread_mutex_destroy(&entry->ActionMutex);
    pthread_cond_destroy(&entry->ActionCondition);
    BSV1_DestroyLock(&entry->ActionLock);
    TRC(TRC_STORAGE, "Freeing ActionEntry @%p", static_cast<void*>(entry));
    // The entry was constructed in place in storage from ZEV0_GetStorage, so the destructor is
    // called by hand and the block freed separately.
    entry->~ActionEntry();
    ZEV0_FreeStorage(&entry);
    entry = next;
  }
}

// The old result is freed before the new text is copied, so text must not point into it. A null
// text just leaves the entry without a result. ResultLength is left to the caller.
void ZEVP_SetActionResult(ActionEntry* entry, const char* text) {
  ZEV0_FreeStorage(&entry->ActionResult);
  if (text != nullptr) entry->ActionResult = ZEVP_CopyActionText(text, static_cast<uint32_t>(std::strlen(text)));
}

// A number outside the table leaves the earlier result as it was. For example, 31 stores "SET OK"
// with ResultLength 6, and a blank place such as 5 stores one blank with length 1.
void ZEVP_SetActionResultText(ActionEntry* entry, int32_t index) {
  if (index < 0 || index >= ZEVP_ACTION_RESULT_TEXT_COUNT) {
    TRC(TRC_ERROR, "***** Action result text %d does not exist", index);
    return;
  }
  ZEVP_SetActionResult(entry, ActionResultText[index]);
  entry->ResultLength = entry->ActionResult != nullptr ? static_cast<int32_t>(std::strlen(entry->ActionResult)) : 0;
}

// Answers 1 for an entry pointer that fails the check as well, so a caller cannot tell that from a
// real duplicate.
int ZEVP_CheckDuplicateActiveAction(DPAB* anchor, const ActionEntry* entry) {
  if (!ZEV0_IsValidBlockPointer(entry)) {
    TRC(TRC_ERROR, "*****Invalid input ActionEntry bypassed");
    return 1;
  }
  BSV1_GetLock(&anchor->actionListLock);
  int duplicate = 0;
  // Automation actions are not compared at all, so identical ones may run side by side.
  if (entry->ActionType != ZEV_ACTION_AUTOMATION) {
    for (const ActionEntry* active = anchor->actionEntries; active != nullptr; active = active->NextEntry) {
      // The entry itself may already be in the chain and would match itself. Skipping entries
      // without a source node also keeps two missing nodes from counting as equal.
      if (active == entry || active->InUse == 0 || active->ActionSourceNode == nullptr) continue;
      if (active->ActionType == ZEV_ACTION_AUTOMATION || active->ActionType == ZEV_ACTION_SNMP) continue;
      // The action ID plays no part: the same source node, owner, name and parameter make a
      // duplicate even under another ID.
      if (sameText(active->ActionSourceNode, entry->ActionSourceNode) &&
          sameText(active->ActionOwner, entry->ActionOwner) && sameText(active->ActionName, entry->ActionName) &&
          sameText(active->ActionParm, entry->ActionParm)) {
        TRC(TRC_DETAIL, "Duplicate of active action %u ID %u dropped", active->ActionID, entry->ActionID);
        duplicate = 1;
        break;
      }
    }
  }
  BSV1_ReleaseLock(&anchor->actionListLock);
  return duplicate;
}

ActionEntry* ZEVP_LocateStartActionByID(DPAB* anchor, uint32_t actionID, const char* owner) {
  // Without this, sameText would match a missing owner with an entry that has none.
  if (owner == nullptr) return nullptr;
  BSV1_GetLock(&anchor->actionListLock);
  ActionEntry* found = nullptr;
  for (ActionEntry* entry = anchor->actionEntries; entry != nullptr && found == nullptr; entry = entry->NextEntry) {
    if (entry->InUse != 0 && entry->ActionID == actionID && sameText(entry->ActionOwner, owner) &&
        sameText(entry->ActionName, ZEVP_SNMPSTARTGET))
      found = entry;
  }
  // The entry is not held after this, so the caller must know that it stays in use.
  BSV1_ReleaseLock(&anchor->actionListLock);
  return found;
}
