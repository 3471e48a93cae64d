// The messages the agent sends to a data provider: status replies, which end the
// wait of the request in flight, and action messages for the automation server.
#include "dch_inbound_messages.h"

#include "dch_comm.h"
#include "dch_link_faults.h"
#include "dch_message_parser.h"
#include "dch_receive_task.h"
#include "engine_routines.h"
#include "trc1.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// False only for a reply that cannot be parsed, which makes the caller give up the connection; a
// late reply is dropped but still counts as taken.
bool takeStatusReply(DCHcomm* comm, char* message, uint32_t length) {
  DCHstatusReply reply;
  if (!DCH_ParseStatusReply(message, length, &reply)) return false;
  // The sender holds this lock until it starts its status wait, so even a very quick reply is
  // stored only after the request's own fields are set.
  BSV1_GetLock(&comm->SendLock);
  // The answer the link owes, come after its request's reply wait: no later request's.
  bool late = comm->AnswerOwed != 0;
  comm->FaultsSaid = 0;  // a peer that answers is an agent: what fails after is said anew
  if (late) {
    // DCHstatus and DCHhandle stay untouched, so the next request cannot pick up this answer's
    // values.
    comm->AnswerOwed = 0;
  } else {
    comm->DCHstatus = reply.status;
    // A reply without a handle stores 0, so the handle of an earlier reply does not linger.
    comm->DCHhandle = reply.hasHandle ? reply.handle : 0;
  }
  // Released before the signal, because the receive thread must not hold one lock of the block
  // while it takes another.
  BSV1_ReleaseLock(&comm->SendLock);
  // No signal is given for a late reply: a catch-up that is already waiting is ended by its mark,
  // not by this answer.
  if (late) {
    TRC(TRC_DETAIL, "DCH status %d came after its request's reply wait, dropped", reply.status);
    return true;
  }
  TRC(TRC_DETAIL, "Received DCH status %d", reply.status);
  if (reply.hasHandle) TRC(TRC_DETAIL, "Received DCH Handle %08X", reply.handle);
  ZEVP_SignalDCHreceiveStatus(comm);
  return true;
}

void traceAction(const DCHactionMessage& action) {
  if (!TRC_ON(TRC_DETAIL)) return;
  // The view's length is the precision of %.*s, which must be an int and keeps the print from
  // running past the field.
  auto text = [](const DCHview& view) { return static_cast<int>(view.length); };
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionSourceNode %.*s", text(action.node),
              action.node.data);
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionType %d", action.actionType);
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionName %.*s", text(action.name), action.name.data);
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionID   %08X", action.actionID);
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionParm %.*s", text(action.parms), action.parms.data);
  TRC1_Printf(&trcUnit_, __LINE__, "DCH dp_provideAction ActionOwner %.*s", text(action.owner), action.owner.data);
}

void takeActionMessage(DCHcomm* comm, char* message, uint32_t length) {
  DCHactionMessage action;
  // An action that cannot be parsed is skipped and the connection stays, unlike an unreadable
  // status reply.
  if (!DCH_ParseActionMessage(message, length, &action)) return;
  traceAction(action);
  // Runs on the calling thread, so messages behind this one in the stream wait until the routine
  // returns.
  zevp::Routines().provideAction(comm->Anchor, &action);
}

// One whole message; false when the peer no longer speaks the DCH.
bool takeMessage(DCHcomm* comm, char* message, uint32_t length) {
  uint16_t requestCode = 0;
  int firstField = DCH_PeekFirstField(message, length, &requestCode);
  TRC(TRC_DETAIL, "Extracted DCHfieldType: %d", firstField);
  if (firstField == DCH_status) return takeStatusReply(comm, message, length);
  if (firstField == DCH_requestType && requestCode == DCH_dp_provideAction) {
    takeActionMessage(comm, message, length);
    return true;
  }
  // Asked once and kept, so that the line and its dump are traced at the same class.
  const uint32_t traceClass = ZEVP_DCHfaultTraceClass(comm, ZEVP_DCH_FAULT_UNSUPPORTED_MESSAGE);
  TRC(traceClass, "***** unsupported DCH request ignored");
  if (TRC_ON(traceClass)) ZEV0_PrintDump(message, 0, static_cast<int>(length));
  return true;
}

}  // namespace

// Handles whole messages in order of arrival until the stream has none left. True means keep
// receiving, with a partial message left in the stream for the next call; false means the
// connection is to be dropped.
bool ZEVP_TakeInboundDCHmessages(DCHcomm* comm, DCHinboundStream& stream) {
  char* message;
  uint32_t length;
  for (;;) {
    switch (stream.front(&message, &length)) {
      case DCHinboundStream::Next::message:
        // With 40 bytes held and a first message of 24, the other 16 belong to what follows and
        // are looked at in the next round.
        if (stream.held() > length)
          TRC(TRC_DETAIL, ">>>>> data length received %d, not equal protocol specification %d, multiple requests in packet",
              static_cast<int>(stream.held()), static_cast<int>(length));
        if (!takeMessage(comm, message, length)) {
          TRC(ZEVP_DCHfaultTraceClass(comm, ZEVP_DCH_FAULT_UNREADABLE_STATUS),
              "***** DCH status reply not readable, connection dropped");
          return false;
        }
        // Removed only after it was handled, as message points to what front() handed out.
        stream.pop();
        break;
      case DCHinboundStream::Next::needMore:
        if (stream.held() > 0)
          TRC(TRC_DETAIL, ">>>>> Incomplete DCH packet remains in buffer, residual %d bytes. Doing next receive",
              static_cast<int>(stream.held()));
        return true;
      // Without a valid length there is no telling where the next message starts, so the rest of
      // the stream cannot be used.
      case DCHinboundStream::Next::badLength:
        TRC(ZEVP_DCHfaultTraceClass(comm, ZEVP_DCH_FAULT_BAD_LENGTH),
            "***** DCH message of a length no agent sends, connection dropped");
        return false;
    }
  }
}

