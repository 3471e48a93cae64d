/*
 * Keeps one failure text per data-provider type under a single mutex: a new start empties its
 * slot, the failing step fills it, and ZEVP_StartFailure returns a copy that stays valid after the
 * lock is released.
 */
#include "start_failure.h"

#include <mutex>

#include "dp_anchor.h"
#include "shutdown_request.h"
#include "zev/dp_types.h"
#include "zevp/data_provider.h"

namespace zevp {

namespace {

std::mutex failuresLock;
std::string failures[ZEV_DP_TYPE_COUNT];

bool Known(int32_t dpType) { return dpType >= 0 && dpType < ZEV_DP_TYPE_COUNT; }

}  // namespace

void ClearStartFailure(int32_t dpType) {
  if (!Known(dpType)) return;
  std::lock_guard<std::mutex> hold(failuresLock);
  failures[dpType].clear();
}

void NoteStartFailure(int32_t dpType, const std::string& reason) {
  if (!Known(dpType)) return;
  std::lock_guard<std::mutex> hold(failuresLock);
  // An empty slot means that no reason is noted yet.
  if (failures[dpType].empty()) failures[dpType] = reason;
}

std::string TracedStartFailure(int32_t dpType) {
  const char* type = Known(dpType) ? DPtypeString[dpType] : "?";
  return std::string("the ") + type +
         " data provider ended during its start: its trace says why (ZEV_TRACE; its errors go to standard error "
         "when unset)";
}

void NoteFailedStart(const DPAB* anchor) {
  // A reason noted earlier, such as the one for the HTTP transport, survives this call, because
  // NoteStartFailure fills only an empty slot.
  if (!ShutdownRequested(anchor)) NoteStartFailure(anchor->dpType, TracedStartFailure(anchor->dpType));
}

}  // namespace zevp

std::string ZEVP_StartFailure(int32_t dpType) {
  if (!zevp::Known(dpType)) return std::string();
  std::lock_guard<std::mutex> hold(zevp::failuresLock);
  return zevp::failures[dpType];
}
