/*
 * Tests and sets a fault's bit in one hold of the send lock, so threads meeting it together get
 * one TRC_ERROR.
 */
#include "dch_link_faults.h"

#include "dch_comm.h"
#include "trc1.h"

uint32_t ZEVP_DCHfaultTraceClass(DCHcomm* comm, ZEVP_DCHlinkFault fault) {
  BSV1_GetLock(&comm->SendLock);
  const bool said = (comm->FaultsSaid & fault) != 0;
  comm->FaultsSaid |= fault;
  BSV1_ReleaseLock(&comm->SendLock);
  return said ? TRC_DETAIL : TRC_ERROR;
}
