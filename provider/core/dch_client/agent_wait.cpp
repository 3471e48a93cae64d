#include "agent_wait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

bool Waiting(const DPAB* anchor) { return anchor->agentWanted != 0 && anchor->registeredWithAgent == 0; }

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

void NoteRegistrationOutcome(DPAB* anchor, int32_t status) {
  if (!ForWantOfAgent(status)) {
    // Registered, known already, or refused: an agent answered.
    if (status == 0 || status == 1) anchor->registeredWithAgent = 1;
    anchor->agentWanted = 0;
    return;
  }
  if (anchor->agentWanted.exchange(1) != 0) return;
  const std::string line = AgentWantedLine(status, LinkError(anchor));
  TRC(TRC_DETAIL, "*** %s", line.c_str());
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
  std::fflush(stderr);
}

void AwaitAgentRegistration(DPAB* anchor, pthread_mutex_t* mutex, pthread_cond_t* condition) {
  pthread_mutex_lock(mutex);
  while (Waiting(anchor) && !ShutdownRequested(anchor)) ZEV0_ConditionTimedWait(condition, mutex, kLookSeconds);
  pthread_mutex_unlock(mutex);
}

}  // namespace zevp
