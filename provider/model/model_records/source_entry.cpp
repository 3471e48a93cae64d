/*
 * Builds the record of one data source from the words that describe it, and holds the functions
 * that change or report its state, owner and expiry time. Creation checks the words before it
 * allocates, fills the zeroed record, makes its locks, and only then creates the I/O entry and
 * links the source into its group. Owner and expiry time change under EntryLock but with atomic
 * stores, because other threads read them without the lock.
 */
#include "source_entry.h"

#include <cctype>
#include <cstring>
#include <string>

#include "bsv1.h"
#include "file_pattern_control_block.h"
#include "io_entry.h"
#include "metafile_text.h"
#include "model_lists.h"
#include "table_entry.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

struct SourceType {
  const char* word;
  char letter;
};

constexpr SourceType kSourceTypes[] = {
    {"FILE", ZEVP_SOURCE_FILE}, {"SOCK", ZEVP_SOURCE_SOCK}, {"APPC", ZEVP_SOURCE_APPC},
    {"SNMP", ZEVP_SOURCE_SNMP}, {"ODBC", ZEVP_SOURCE_ODBC}, {"BASE", ZEVP_SOURCE_BASE},
};

// The comparison is exact, so the caller upper-cases the word beforehand. An unknown word gives
// '\0', which the caller turns into a validation message.
char sourceLetter(const std::string& type) {
  for (const SourceType& known : kSourceTypes)
    if (type == known.word) return known.letter;
  return '\0';
}

// A quoted file name (one with blanks) loses its quotes.
std::string unquotedFileName(const char* name) {
  std::string text = name;
  if (!text.empty() && zevp::IsQuote(text[0])) {
    // The search is for the same quote character that opens the name. In "my log" the quotes stand
    // at 0 and 7, so six characters from 1 are kept. If only the opening quote exists, last is 0
    // and the rest of the text is kept.
    size_t last = text.find_last_of(text[0]);
    text = last > 0 ? text.substr(1, last - 1) : text.substr(1);
  }
  return text;
}

// The local host name up to its first '.'.
std::string localNodeName() {
  std::string host = ZEV0_LocalHostNameString();
  // A host name without a dot is kept whole, since find then gives npos.
  return host.substr(0, host.find('.'));
}

// The old name is released before the new one is stored, as a FILE source with a managed system
// comes through here twice: once with the local node, then with the managed system.
void setNodeName(SourceEntry* source, const std::string& node) {
  ZEV0_FreeStorage(&source->pSourceNodeName);
  source->pSourceNodeName = zevp::NewStorageText(node);
  source->SourceNodeNameLength = static_cast<int32_t>(node.size());
}

// For a source that never joined a group's list. It does not touch the locks: a caller that has
// already initialized them must destroy them before the call.
void freeSource(SourceEntry* source) {
  ZEVP_ReleaseFileSpecControl(source);
  ZEV0_FreeStorage(&source->SourceName);
  ZEV0_FreeStorage(&source->pSourceNodeName);
  ZEV0_FreeStorage(&source->FullyQualifiedLU);
  ZEV0_FreeStorage(&source);
}

}  // namespace

SourceEntry* ZEVP_InitializeSourceEntry(DPAB* anchor, TableEntry* table, const char* typeWord, const char* name,
                                        const char* managedSystem, int32_t* fileSourceFlag) {
  if (typeWord == nullptr || *typeWord == '\0') {
    ZEVP_DisplayValidationMessage(ZEVPV37E, nullptr);
    return nullptr;
  }
  std::string type = zevp::UpperCased(typeWord);
  char letter = sourceLetter(type);
  std::string sourceName = name != nullptr ? (letter == ZEVP_SOURCE_FILE ? unquotedFileName(name) : name) : "";
  // An APPC name must be qualified, so an absent or empty name fails here too and gets this
  // message rather than the general one.
  if (letter == ZEVP_SOURCE_APPC && sourceName.find('.') == std::string::npos) {
    ZEVP_DisplayValidationMessage(ZEVPV58E, sourceName.c_str());
    return nullptr;
  }
  if (letter == '\0' || (letter == ZEVP_SOURCE_FILE && sourceName.empty())) {
    ZEVP_DisplayValidationMessage(ZEVPV37E, nullptr);
    return nullptr;
  }
  // The group's flag is raised by its first FILE source. A further one is accepted only with a
  // managed system, which becomes its node name.
  bool secondFile = letter == ZEVP_SOURCE_FILE && fileSourceFlag != nullptr && *fileSourceFlag != 0;
  if (secondFile && managedSystem == nullptr) {
    ZEVP_DisplayValidationMessage(ZEVPV36E, nullptr);
    return nullptr;
  }

  auto* source = static_cast<SourceEntry*>(ZEV0_GetStorage(sizeof(SourceEntry)));
  if (source == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for SourceEntry <%s>", sourceName.c_str());
    return nullptr;
  }
  // The zeros matter before the fields are set: setNodeName and freeSource release pointers that
  // may not have been filled yet.
  std::memset(source, 0, sizeof *source);
  TRC(TRC_STORAGE, "Allocated source entry @%p for length %d", static_cast<void*>(source),
      static_cast<int>(sizeof *source));
  source->Table = table;
  source->SourceType = letter;
  if (name != nullptr) {
    source->SourceName = zevp::NewStorageText(sourceName);
    source->SourceNameLength = static_cast<int32_t>(sourceName.size());
  }
  if (letter == ZEVP_SOURCE_APPC) source->FullyQualifiedLU = zevp::NewStorageText(zevp::UpperCased(sourceName));
  setNodeName(source, localNodeName());
  if (letter == ZEVP_SOURCE_FILE) {
    if (managedSystem != nullptr) setNodeName(source, managedSystem);
    if (fileSourceFlag != nullptr) *fileSourceFlag = 1;
    // The locks do not exist yet at this point, so on failure freeSource alone undoes the work.
    if (!ZEVP_InitializeFileSpecControl(source)) {
      freeSource(source);
      return nullptr;
    }
  }
  // Whole before its I/O entry joins the anchor's lists, where the periodic task's
  // partner watch looks at its state and takes its locks.
  ZEVP_StoreSourceState(source, ZEVP_Initial);
  source->DataSequence = ZEVP_DATA_SEQUENCE_ROW;
  BSV1_Time now;
  BSV1_GetTime(&now);
  source->CreationTime = now.seconds;
  BSV1_InitializeLock(&source->SummaryLock);
  BSV1_InitializeLock(&source->AttributeLock);
  BSV1_InitializeLock(&source->DataLock);
  BSV1_InitializeLock(&source->ActionListLock);
  BSV1_InitializeLock(&source->EntryLock);
  source->IO = ZEVP_InitializeIOEntry(anchor, source, letter);
  if (source->IO == nullptr) {
    TRC(TRC_ERROR, "***** Unable to initialize IO entry for SOURCE statement. Ignored");
    // Unlike the earlier failure, the five locks have been initialized by now and must go before
    // the record that contains them is freed.
    for (BSV1_Lock* lock : {&source->SummaryLock, &source->AttributeLock, &source->DataLock, &source->ActionListLock,
                            &source->EntryLock})
      BSV1_DestroyLock(lock);
    freeSource(source);
    return nullptr;
  }
  // Linking comes last, so a failed source never has to be taken out of the group's list. Without
  // a table the source joins no group, and the caller has to keep the returned pointer.
  if (table != nullptr) {
    BSV1_GetLock(&table->SourceListLock);
    zevp::AppendToList(&table->FirstSource, source);
    BSV1_ReleaseLock(&table->SourceListLock);
  }
  return source;
}

int ZEVP_CheckSourceState(const SourceEntry* source, int32_t state) {
  if (source == nullptr) return 0;
  // Loaded once, so that the traced state and the answer agree even if another thread changes the
  // state meanwhile.
  const int32_t current = ZEVP_SourceStateOf(source);
  const char* name = ZEVP_SourceStateName(current);
  if (name != nullptr)
    TRC(TRC_UNIT_DETAIL, "Source @%p in %sState", static_cast<const void*>(source), name);
  else
    TRC(TRC_UNIT_DETAIL, "Source @%p in state %d", static_cast<const void*>(source), current);
  return current == state ? 1 : 0;
}

// A lend that is not given back.
void ZEVP_SetSourceOwner(SourceEntry* source, ProcessEntry* owner) { ZEVP_LendSource(source, owner); }

void ZEVP_SetDataExpiryTime(SourceEntry* source, int64_t seconds) {
  BSV1_GetLock(&source->EntryLock);
  __atomic_store_n(&source->DataExpiryTime, seconds, __ATOMIC_RELEASE);
  BSV1_ReleaseLock(&source->EntryLock);
}

ProcessEntry* ZEVP_LendSource(SourceEntry* source, ProcessEntry* waiter) {
  BSV1_GetLock(&source->EntryLock);
  // The exchange stores the waiter and fetches the former owner in one step. The caller must keep
  // the result, as it is what ZEVP_GiveSourceBack needs later.
  ProcessEntry* owner = __atomic_exchange_n(&source->OwningTask, waiter, __ATOMIC_ACQ_REL);
  BSV1_ReleaseLock(&source->EntryLock);
  return owner;
}

void ZEVP_GiveSourceBack(SourceEntry* source, ProcessEntry* waiter, ProcessEntry* owner) {
  BSV1_GetLock(&source->EntryLock);
  // Test and store happen under one hold of the lock. If A owned the source, W borrowed it and S
  // has since taken it, the owner is S and not W, so A is not put back.
  if (ZEVP_SourceOwnerOf(source) == waiter) __atomic_store_n(&source->OwningTask, owner, __ATOMIC_RELEASE);
  BSV1_ReleaseLock(&source->EntryLock);
}
