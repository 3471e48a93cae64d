// A UDP link that owes an answer (DCHcomm::AnswerOwed) catches up before its next
// request, so that the answer, come late, is never taken for that request's. The link
// keeps its socket: the agent sends the actions to the address the data provider waits
// for them from.
//
// The agent takes its requests one after the other and answers each at once. So once it
// has answered a probe sent from a socket of the data provider's own (the unregister of
// the empty name, which it answers and which changes nothing), the owed answer, if it
// ever comes, has come. That socket then sends the link's socket an empty datagram, the
// mark: once the link's receive thread reads it, it has read all that came before, and
// the link owes nothing.
#pragma once

#include <netinet/in.h>

struct DCHcomm;

// Called by the DCH client before a request, with StatusMutex held and SendLock not.
// True when the link owes no answer (any more). False, and the request is not to be
// sent, its status -2, when the agent answered no probe within the reply wait or the
// mark was not read.
bool ZEVP_CatchUpDCHlink(DCHcomm* comm);

// The receive thread, for an empty datagram from someone other than the agent: whether it
// is the mark; if so the link owes nothing, and the catch-up is told.
bool ZEVP_TakeCatchUpMark(DCHcomm* comm, const sockaddr_in& sender);
