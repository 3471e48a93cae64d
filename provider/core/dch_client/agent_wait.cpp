#include "agent_wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "application_entry.h"
#include "bsv1.h"
#include "dch_comm.h"
#include "dch_endpoint.h"
#include "dp_anchor.h"
#include "shutdown_request.h"
#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

constexpr int kLookSeconds = 1;

// A connect refused at once is no wait for an answer, though the datagrams sent after it
// were waited for in vain.
std::string Cause(int32_t status, int linkError) {
  if (status == ZEVP_DCH_CONNECTION_LOST) return "the connection ended before an answer";
  if (linkError == ECONNREFUSED) return "the connection was refused: nothing listens at that port";
  if (linkError == EDESTADDRREQ) return "the host has no address";
  if (status == ZEVP_DCH_TIMED_OUT)
    return "nothing answered within " + std::to_string(ZEVP_DCHreplyWait()) + " seconds";
  if (linkError == 0) return "it cannot be reached";
  return std::string("it cannot be reached: ") + std::strerror(linkError);
}

int LinkError(const DPAB* anchor) {
  DCHcomm* comm = anchor->dchLink.load();
  if (comm == nullptr) return 0;
  BSV1_GetLock(&comm->SendLock);
  const int error = comm->LinkError;
  BSV1_ReleaseLock(&comm->SendLock);
  return error;
}

// An application whose registration no agent has answered yet.
bool Waiting(DPAB* anchor) {
  bool waiting = false;
  BSV1_GetLock(&anchor->applicationListLock);
  for (ApplicationEntry* application = anchor->applications; application != nullptr && !waiting;
       application = application->next)
    waiting = ZEVP_ApplicationAwaitsAgent(application) != 0;
  BSV1_ReleaseLock(&anchor->applicationListLock);
  return waiting;
}

}  // namespace

namespace zevp {

bool ForWantOfAgent(int32_t status) {
  return status == ZEVP_DCH_TIMED_OUT || status == ZEVP_DCH_CONNECTION_LOST || status == ZEVP_DCH_NO_AGENT;
}

std::string AgentWantedLine(int32_t status, int linkError) {
  DCHendpoint endpoint = ZEVP_ReadDCHendpoint();
  const std::string wait = std::to_string(ZEVP_DCHreplyWait());
  return "the agent at " + zev::ShownSetting(endpoint.host) + " port " + std::to_string(endpoint.port) +
         " answers no registration (" + Cause(status, linkError) +
         "): the applications wait for it, tried again every " +
         wait + " seconds (ZEVP_DCH_REPLY_WAIT); " + ZEVP_DCHendpointSettings();
}

void NoteRegistrationOutcome(DPAB* anchor, int32_t status, bool unansweredBefore) {
  if (!ForWantOfAgent(status)) {
    // Registered, known already, or refused: an agent answered. Come after a want, it
    // answers the others too: they are tried again at once, not a reply wait later.
    if (anchor->agentWanted.exchange(0) != 0 || unansweredBefore) anchor->registrationRetryDue = 1;
    return;
  }
  if (anchor->agentWanted.exchange(1) != 0) return;
  const std::string line = AgentWantedLine(status, LinkError(anchor));
  TRC(TRC_DETAIL, "*** %s", line.c_str());
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  std::fflush(stderr);
}

void AwaitAgentRegistration(DPAB* anchor, pthread_mutex_t* mutex, pthread_cond_t* condition) {
  for (;;) {
    // Looked at outside the mutex: a shut-down request takes the mutex, and its caller
    // may hold the application list's lock.
    bool waiting = Waiting(anchor);
    pthread_mutex_lock(mutex);
    bool over = !waiting || ShutdownRequested(anchor);
    if (!over) ZEV0_ConditionTimedWait(condition, mutex, kLookSeconds);
    pthread_mutex_unlock(mutex);
    if (over) return;
  }
}

}  // namespace zevp
