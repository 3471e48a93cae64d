// A data provider whose agent is not there (nothing listens at the DCH port, nothing
// answers there, the DCH host has no address or no route) keeps the applications it
// could not register: they wait, as registrations the agent deferred, for the periodic
// task to try them again. It says so once on standard error, naming the agent and the
// settings that chose it, and it is not ready (no "DP ready") while an agent has not
// answered every one of them. A registration the agent itself refuses is no such want.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

struct DPAB;

namespace zevp {

// True for the link statuses of a registration that no agent answered: no answer within
// the reply wait (-2), the connection lost before the answer (-3), no agent reached (-4).
bool ForWantOfAgent(int32_t status);

// The DCH client's record of a registration's status on the anchor. The first want of
// the agent since the agent last answered says the line (AgentWantedLine) on standard
// error, after the program's name. An answer after a want, or to an application whose
// last attempt got none (unansweredBefore), makes the periodic task's retry of the
// others, and of the log source's online, due at once (registrationRetryDue).
void NoteRegistrationOutcome(DPAB* anchor, int32_t status, bool unansweredBefore);

// Which agent cannot be registered with and why, from the status and the link's error
// (DCHcomm::LinkError): no answer within the reply wait, the connection refused or
// ended, the host without an address or without a route; its host and port, the
// settings that chose them, and how often it is tried again.
std::string AgentWantedLine(int32_t status, int linkError);

// Waits while a registration of one of the data provider's applications has got no
// answer from an agent (ApplicationEntry::AwaitsAgent), until none has or a shut-down
// request; the caller keeps a ShutdownWake on the
// mutex and the condition, which the wait holds and looks at once a second.
void AwaitAgentRegistration(DPAB* anchor, pthread_mutex_t* mutex, pthread_cond_t* condition);

}  // namespace zevp
