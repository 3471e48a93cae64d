#include "agent_wait.h"

#include <cerrno>
#include <cstdio>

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

std::string Cause(int32_t status) {
  switch (status) {
    case ZEVP_DCH_TIMED_OUT:
      return "nothing answered within " + std::to_string(ZEVP_DCHreplyWait()) + " seconds";
    case ZEVP_DCH_CONNECTION_LOST:
      return "the connection ended before an answer";
    default:
      return "it cannot be reached: the host has no address, or no route leads there";
  }
}

bool Waiting(const DPAB* anchor) { return anchor->agentWanted != 0 && anchor->registeredWithAgent == 0; }

}  // namespace

namespace zevp {

bool ForWantOfAgent(int32_t status) {
  return status == ZEVP_DCH_TIMED_OUT || status == ZEVP_DCH_CONNECTION_LOST || status == ZEVP_DCH_NO_AGENT;
}

std::string AgentWantedLine(int32_t status) {
  DCHendpoint endpoint = ZEVP_ReadDCHendpoint();
  const std::string wait = std::to_string(ZEVP_DCHreplyWait());
  return "the agent at " + zev::ShownSetting(endpoint.host) + " port " + std::to_string(endpoint.port) +
         " answers no registration (" + Cause(status) + "): the applications wait for it, tried again every " +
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
  const std::string line = AgentWantedLine(status);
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
