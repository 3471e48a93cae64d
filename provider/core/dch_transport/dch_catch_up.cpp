#include "dch_catch_up.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "dch_comm.h"
#include "dch_endpoint.h"
#include "dch_messages.h"
#include "dch_receive_task.h"
#include "trc1.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace {

using SteadyClock = std::chrono::steady_clock;

// While the data provider ends, a probe not answered within this is not waited for any
// longer, as a status is not (ZEVP_CheckDCHstatus).
constexpr int kEndingWaitMs = 3000;
// A status reply is 14 or 24 bytes: a longer datagram is read short, and is no answer.
constexpr size_t kAnswerBufferSize = 64;

bool sameAddress(const sockaddr_in& one, const sockaddr_in& other) {
  return one.sin_addr.s_addr == other.sin_addr.s_addr && one.sin_port == other.sin_port;
}

// The address of a local socket as another local socket reaches it: one bound to any
// address on loopback.
sockaddr_in reached(sockaddr_in bound) {
  if (bound.sin_addr.s_addr == htonl(INADDR_ANY)) bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return bound;
}

// The agent's address and the link's own, when the link owes an answer. The receive
// thread closes the link's socket only after it cleared the field under the send lock.
bool owingLink(DCHcomm* comm, sockaddr_in* agent, sockaddr_in* link) {
  BSV1_GetLock(&comm->SendLock);
  bool owing = comm->AnswerOwed != 0 && comm->Socket != 0;
  if (owing) {
    *agent = comm->DCHaddress;
    socklen_t length = sizeof *link;
    owing = getsockname(comm->Socket, reinterpret_cast<sockaddr*>(link), &length) == 0;
    *link = reached(*link);
  }
  BSV1_ReleaseLock(&comm->SendLock);
  return owing;
}

// Whether the agent answers the probe, sent from the socket, within the reply wait.
bool agentAnswersProbe(const DCHcomm* comm, int probeSocket, const sockaddr_in& agent) {
  char probe[kAnswerBufferSize] = {};
  uint32_t length = DCH_BuildUnregister(probe, sizeof probe, "");
  if (length == 0 || sendto(probeSocket, probe, length, 0, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) !=
                         static_cast<ssize_t>(length))
    return false;
  auto deadline = SteadyClock::now() + std::chrono::seconds(ZEVP_DCHreplyWait());
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd readable{probeSocket, POLLIN, 0};
    int ready = poll(&readable, 1, static_cast<int>(std::min<int64_t>(left, kEndingWaitMs)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && ZEVP_DCHlinkEnding(comm)) return false;
    if (ready <= 0) continue;
    char answer[kAnswerBufferSize];
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t bytes = recvfrom(probeSocket, answer, sizeof answer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                             &senderLength);
    if (bytes > 0 && sameAddress(sender, agent)) return true;
  }
}

// Sends the mark from the probe's socket to the link's and waits, as for a status, until
// the receive thread has read it. True when the link owes nothing any more.
bool markRead(DCHcomm* comm, int probeSocket, const sockaddr_in& link) {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  if (getsockname(probeSocket, reinterpret_cast<sockaddr*>(&own), &length) != 0) return false;
  own = reached(own);
  BSV1_GetLock(&comm->SendLock);
  if (comm->AnswerOwed == 0) {  // the late answer came meanwhile
    BSV1_ReleaseLock(&comm->SendLock);
    return true;
  }
  comm->CatchUpMark = own;
  comm->DCHstatus = 0;  // the wait ends with the status it finds: -2 would owe an answer again
  comm->StatusPending = 1;
  comm->RequestSentMs = ZEVP_SteadyMilliseconds();
  if (sendto(probeSocket, "", 0, 0, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
    comm->StatusPending = 0;
    comm->CatchUpMark.sin_port = 0;
    BSV1_ReleaseLock(&comm->SendLock);
    return false;
  }
  ZEVP_CheckDCHstatus(comm);  // releases the send lock while it waits
  BSV1_GetLock(&comm->SendLock);
  comm->CatchUpMark.sin_port = 0;
  bool caughtUp = comm->AnswerOwed == 0;
  BSV1_ReleaseLock(&comm->SendLock);
  return caughtUp;
}

}  // namespace

bool ZEVP_CatchUpDCHlink(DCHcomm* comm) {
  sockaddr_in agent{};
  sockaddr_in link{};
  if (!owingLink(comm, &agent, &link)) return true;
  TRC(TRC_DETAIL, ">>>>> DCH link owes the answer to an earlier request: probe the agent");
  sockaddr_in own{};
  int probeSocket = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &own, 0);
  bool caughtUp = probeSocket >= 0 && agentAnswersProbe(comm, probeSocket, agent) && markRead(comm, probeSocket, link);
  if (probeSocket >= 0) ZEV0_CloseTheSocket(probeSocket);
  if (caughtUp) {
    TRC(TRC_DETAIL, ">>>>> DCH link caught up: no earlier answer can come any more");
    return true;
  }
  BSV1_GetLock(&comm->SendLock);
  comm->DCHstatus = ZEVP_DCH_TIMED_OUT;
  int32_t request = comm->RequestAwaited;
  comm->RequestAwaited = 0;
  BSV1_ReleaseLock(&comm->SendLock);
  TRC(TRC_DETAIL, "*** DCH link owes an answer and did not catch up within the reply wait: request %d not sent",
      request);
  return false;
}

bool ZEVP_TakeCatchUpMark(DCHcomm* comm, const sockaddr_in& sender) {
  BSV1_GetLock(&comm->SendLock);
  bool mark = comm->CatchUpMark.sin_port != 0 && sameAddress(sender, comm->CatchUpMark);
  if (mark) {
    comm->AnswerOwed = 0;
    comm->CatchUpMark.sin_port = 0;
  }
  BSV1_ReleaseLock(&comm->SendLock);
  if (mark) ZEVP_SignalDCHreceiveStatus(comm);
  return mark;
}
