/*
 * Builds and releases the block that records one ODBC statement. The operand is checked first,
 * then the type, then the anchor, and storage is obtained only when all three are good, so a
 * refusal leaves nothing behind. The finished block goes on the anchor's list under ombListLock,
 * and the release takes it off under the same lock before freeing it.
 */
#include "odbc_block.h"

#include <cctype>
#include <cstring>

#include "dp_anchor.h"
#include "model_lists.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// The name after the operand's first '='; null when there is none.
const char* DataSourceName(const char* operand) {
  // "DSN=Payroll" gives "Payroll", and "DSN=a=b" gives "a=b", since only the first '=' counts.
  // "DSN=" gives null, as does an operand without '='. The result points into the operand, so the
  // caller copies it.
  const char* equals = operand != nullptr ? std::strchr(operand, '=') : nullptr;
  return equals != nullptr && equals[1] != '\0' ? equals + 1 : nullptr;
}

OMB* Refused() {
  TRC(TRC_ERROR, "OMB initialization failed");
  return nullptr;
}

}  // namespace

OMB* ZEVP_InitializeOMB(DPAB* anchor, const char* type, const char* operand) {
  const char* name = DataSourceName(operand);
  if (name == nullptr) {
    ZEVP_DisplayValidationMessage(ZEVPV98E, nullptr);
    return Refused();
  }
  if (type == nullptr || type[0] == '\0') {
    ZEVP_DisplayValidationMessage(ZEVPV97E, " ");
    return Refused();
  }
  // Only the first letter decides, in either case: "input" and "I" both give 'I'. The cast keeps
  // toupper within its defined range for bytes above 127.
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  if (letter != 'I' && letter != 'O') {
    ZEVP_DisplayValidationMessage(ZEVPV97E, type);
    return Refused();
  }
  if (anchor == nullptr) return Refused();
  auto* block = static_cast<OMB*>(ZEV0_GetStorage(sizeof(OMB)));
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(ZEV0_GetStorage(length + 1));
  if (block == nullptr || copy == nullptr) {
    ZEV0_FreeStorage(&block);
    ZEV0_FreeStorage(&copy);
    return Refused();
  }
  std::memcpy(copy, name, length + 1);
  std::memset(block, 0, sizeof *block);
  block->DataSourceName = copy;
  block->Type = letter;
  // The lock is set up before the block joins the list, because other threads can find the block
  // as soon as ombListLock is let go.
  BSV1_InitializeLock(&block->Lock);

  BSV1_GetLock(&anchor->ombListLock);
  zevp::AppendToList(&anchor->ombs, block);
  BSV1_ReleaseLock(&anchor->ombListLock);
  TRC(TRC_DETAIL, "OMB @%p initialized and queued to DPAB. Type %c DSN %s", static_cast<void*>(block), block->Type,
      block->DataSourceName);
  return block;
}

// The block leaves the list first, so that no later walk under ombListLock can meet it. Its lock
// and its name go before the block that holds them. Nobody may still hold the lock or keep a
// pointer to the block.
void ZEVP_ReleaseOMB(DPAB* anchor, OMB* block) {
  if (anchor == nullptr || block == nullptr) return;
  BSV1_GetLock(&anchor->ombListLock);
  zevp::RemoveFromList(&anchor->ombs, block);
  BSV1_ReleaseLock(&anchor->ombListLock);
  TRC(TRC_STORAGE, "OMB @%p dequeued and released", static_cast<void*>(block));
  BSV1_DestroyLock(&block->Lock);
  ZEV0_FreeStorage(&block->DataSourceName);
  ZEV0_FreeStorage(&block);
}
