/*
 * Loops on one thread over source status notices: wait at the DCH server, copy the text, split it
 * and pass it to processOnline or processOffline according to its request code. Notices are thus
 * handled one at a time, in the order the waits return them. The mutex and the stopped flag tie
 * the loop to stopStatusMonitor, which another thread calls to make sure that no handling is under
 * way or will begin.
 */
#include "status_monitor.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "dch/dch_api.h"
#include "status_notice.h"
#include "subnode_affinity.h"
#include "subnode_registration.h"
#include "trc1.h"
#include "zev/prodspec_items.h"
#include "zev0/prodspec.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

constexpr int kMostFailedWaits = 100;

// Held while a notice is handled; once stopped, no notice is.
std::mutex noticeInHand;
bool stopped = false;

}  // namespace

bool startStatusMonitor() {
  pthread_t thread;
  if (ZEV0_CreateThread(monitorDPStatus, nullptr, PTHREAD_CREATE_DETACHED, &thread) != 0) {
    // Kept across the trace, which may change errno, so that the caller sees the reason the
    // creation failed.
    int error = errno;
    TRC(TRC_ERROR, "Error: monitorDPStatus thread failed creation.");
    errno = error;
    return false;
  }
  TRC(TRC_DETAIL, "monitorDPStatus thread created.");
  return true;
}

void stopStatusMonitor() {
  // Waits here while the loop has a notice in hand. The mutex is not recursive, so a call from
  // within the handling of a notice would block for good.
  std::lock_guard<std::mutex> handling(noticeInHand);
  stopped = true;
}

void handleStatusNotice(const char* text, const char* affinity, int64_t arrival) {
  statusNotice notice;
  if (!parseStatusNotice(text, &notice)) return;
  // Text that is no number gives 0, which matches neither code and is reported as invalid. Digits
  // count up to the first other character: "4117x" is taken as 4117.
  int requestType = std::atoi(notice.requestType.c_str());
  const char* applName = notice.applName.c_str();
  const char* attrGroup = notice.attrGroup.c_str();
  const char* sourceName = notice.sourceName.c_str();
  if (requestType == kSourceOnlineCode) {
    // Only positive results are traced here; the -1 of processOnline, for the limit of
    // applications, has had its own trace.
    if (processOnline(applName, attrGroup, sourceName, affinity) > 0) TRC(TRC_ERROR, "Error: processing ONLINE request");
  } else if (requestType == kSourceOfflineCode) {
    if (processOffline(applName, attrGroup, sourceName, affinity, arrival) > 0)
      TRC(TRC_ERROR, "Error: processing OFFLINE request");
  } else {
    TRC(TRC_ERROR, "Error: Invalid RequestType <%d>", requestType);
  }
}

void* monitorDPStatus(void*) {
  const char* affinityCode = ZEV0_QueryProductSpec(ZEV2_SUBNODE_AFF_STRING);
  char affinity[kSubnodeAffinitySize];
  if (!buildSubnodeAffinity(affinityCode, ZEV0_QueryProductSpec(ZEV2_PACKAGED_PRODUCT),
                            ZEV0_QueryProductSpec(ZEV2_SUBNODE_AFF_FEAT), affinity)) {
    TRC(TRC_ERROR, "Error: ZEV0_QueryProductSpec <@%p> <@%p>", static_cast<const void*>(affinityCode),
        static_cast<const void*>(ZEV0_QueryProductSpec(ZEV2_SUBNODE_AFF_FEAT)));
    std::exit(1);
  }
  DCHclient* handle = dc_waitForDPStatusInitialize();
  if (handle == nullptr) {
    TRC(TRC_ERROR, "Error: dc_waitForDPStatusInitialize failed.");
    return nullptr;
  }
  // A successful wait does not reset the count, so the failures need not follow one another to end
  // the monitor.
  for (int failures = 0; failures < kMostFailedWaits;) {
    TRC(TRC_DETAIL, "Waiting for DP status change.");
    const char* notice = dc_waitForDPStatus(handle);
    // Locked only after the wait has returned, so that stopStatusMonitor is not held up by a
    // notice that may never come.
    std::lock_guard<std::mutex> handling(noticeInHand);
    if (stopped) return nullptr;
    if (notice == nullptr) {
      TRC(TRC_ERROR, "Error: dc_waitForDPStatus failed: erros=%d", failures);
      ++failures;
      continue;
    }
    // The library's buffer is overwritten by the next wait.
    std::string text = notice;
    handleStatusNotice(text.c_str(), affinity, dc_lastArrival(handle));
  }
  TRC(TRC_ERROR, "Error: status monitor ends after %d failed waits.", kMostFailedWaits);
  dc_waitForDPStatusDestroy(handle);
  return nullptr;
}
