#include "dch_comm.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dch_endpoint.h"
#include "dch_tcp_transport.h"
#include "dp_anchor.h"
#include "process_entry.h"
#include "shutdown_request.h"
#include "trc1.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

// How long a lost wake-up of the status wait goes unnoticed.
constexpr int kStatusWaitSeconds = 3;

// A status that is not waited for any longer: the link is dropped, so that a late
// status is never taken for a later request's, and the request ends with the status.
void giveUpStatus(DCHcomm* comm, int32_t status) {
  ZEVP_DropDCHconnection(comm);
  BSV1_GetLock(&comm->SendLock);
  comm->DCHstatus = status;
  BSV1_ReleaseLock(&comm->SendLock);
}

// Milliseconds left of the bounded reply wait of the request in flight; -1 when its
// wait has no bound: a peer that answered once is an agent, which may be slow. The DCH
// client's own fields: it is the caller.
int64_t boundedWaitLeftMs(const DCHcomm* comm) {
  if (comm->ReplyWaitBounded == 0 || comm->PeerAnswered != 0 || comm->ConnectionState != ZEVP_DCH_OVER_TCP) return -1;
  int64_t left = comm->RequestSentMs + ZEVP_DCHreplyWait() * 1000LL - ZEVP_SteadyMilliseconds();
  return left > 0 ? left : 0;
}

// A datagram that got no answer within the reply wait, on a link still up: the link
// owes its answer, which may yet come.
void oweAnswerOfUnansweredDatagram(DCHcomm* comm) {
  BSV1_GetLock(&comm->SendLock);
  bool unanswered =
      comm->DCHstatus == ZEVP_DCH_TIMED_OUT && comm->Socket != 0 && comm->ConnectionState != ZEVP_DCH_OVER_TCP;
  if (unanswered) comm->AnswerOwed = 1;
  BSV1_ReleaseLock(&comm->SendLock);
  if (unanswered)
    TRC(TRC_DETAIL, "*** DCH status for request %d not received within the reply wait, owed by the DCH link",
        comm->RequestAwaited);
}

}  // namespace

bool ZEVP_DCHlinkEnding(const DCHcomm* comm) {
  const DPAB* anchor = comm->Anchor;
  if (anchor == nullptr) return false;
  const ProcessEntry* client = anchor->dchClientEntry.load();
  return zevp::ShutdownRequested(anchor) || (client != nullptr && client->terminationFlag != 0);
}

void ZEVP_InitializeDCHcomm(DCHcomm* comm, DPAB* anchor) {
  std::memset(comm, 0, sizeof *comm);
  comm->Anchor = anchor;
  comm->RequestBufferSize = ZEVP_DCH_REQUEST_BUFFER_SIZE;
  TRC(TRC_DETAIL, "Initializing locks and mutex for DCHcomm");
  ZEV0_InitializeMutex(&comm->ReceiveReadyMutex);
  ZEV0_InitializeCondVar(&comm->ReceiveReadyCond);
  ZEV0_InitializeMutex(&comm->StatusMutex);
  ZEV0_InitializeCondVar(&comm->StatusCond);
  BSV1_InitializeLock(&comm->SendLock);
}

void ZEVP_DestroyDCHcomm(DCHcomm* comm) {
  pthread_mutex_destroy(&comm->ReceiveReadyMutex);
  pthread_cond_destroy(&comm->ReceiveReadyCond);
  pthread_mutex_destroy(&comm->StatusMutex);
  pthread_cond_destroy(&comm->StatusCond);
  BSV1_DestroyLock(&comm->SendLock);
}

int64_t ZEVP_SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ZEVP_AwaitReceiveTaskEnd(DCHcomm* comm) {
  pthread_mutex_lock(&comm->ReceiveReadyMutex);
  while (comm->ReceiveTaskRunning != 0) pthread_cond_wait(&comm->ReceiveReadyCond, &comm->ReceiveReadyMutex);
  pthread_mutex_unlock(&comm->ReceiveReadyMutex);
}

int32_t ZEVP_DCHconnectionNumber(DCHcomm* comm) {
  pthread_mutex_lock(&comm->ReceiveReadyMutex);
  int32_t number = comm->ReceiveTaskStarts;
  pthread_mutex_unlock(&comm->ReceiveReadyMutex);
  return number;
}

void ZEVP_CheckDCHstatus(DCHcomm* comm) {
  TRC(TRC_DETAIL, ">>>>> Ready to wait for DCH status");
  BSV1_ReleaseLock(&comm->SendLock);
  for (int waits = 1; comm->StatusPending != 0; ++waits) {
    TRC(TRC_DETAIL, ">>>>> Wait %d DCH status for request %d", waits, comm->RequestAwaited);
    int seconds = kStatusWaitSeconds;
    const int64_t boundLeftMs = boundedWaitLeftMs(comm);
    if (boundLeftMs >= 0 && boundLeftMs < seconds * 1000LL) seconds = static_cast<int>((boundLeftMs + 999) / 1000);
    int rc = seconds > 0 ? ZEV0_ConditionTimedWait(&comm->StatusCond, &comm->StatusMutex, seconds) : ETIMEDOUT;
    if (rc == 0) {
      TRC(TRC_DETAIL, ">>>>> DCH status signal received, %d", comm->StatusPending);
      continue;
    }
    TRC(TRC_DETAIL, ">>>>> DCH status not yet received, %d", comm->StatusPending);
    if (comm->StatusPending == 0) continue;
    // While the data provider ends, a status that did not come within a whole wait is
    // not waited for any longer (over TCP the wait has no limit of its own). The agent,
    // when it is there, answers well within the wait.
    if (ZEVP_DCHlinkEnding(comm)) {
      TRC(TRC_ERROR, "*** DCH status for request %d not received while the data provider ends, DCH link dropped",
          comm->RequestAwaited);
      giveUpStatus(comm, ZEVP_DCH_CONNECTION_LOST);
    } else if (boundedWaitLeftMs(comm) == 0) {
      // Each try of a registration whose agent is missing comes here: not an error line.
      TRC(TRC_DETAIL, "*** DCH status for request %d not received within the reply wait, DCH link dropped",
          comm->RequestAwaited);
      giveUpStatus(comm, ZEVP_DCH_TIMED_OUT);
    }
  }
  oweAnswerOfUnansweredDatagram(comm);
  TRC(TRC_DETAIL, ">>>>> Wait DCH status completed");
}
