// The causes a try to reach the agent meets again at each try while the agent is missing
// (the DCH host without an address, a connect that fails, a peer that is no agent): each
// is said once, its line at error level, until an agent answers on the link again; its
// later meetings are traced at detail level only, so that a data provider waiting for its
// agent writes no line a try on standard error or at error level in the trace.
#pragma once

#include <cstdint>

struct DCHcomm;

enum ZEVP_DCHlinkFault : uint32_t {
  ZEVP_DCH_FAULT_NO_ADDRESS = 0x01,
  ZEVP_DCH_FAULT_CONNECT_TIMED_OUT = 0x02,
  ZEVP_DCH_FAULT_CONNECT_FAILED = 0x04,
  ZEVP_DCH_FAULT_BAD_LENGTH = 0x08,
  ZEVP_DCH_FAULT_UNREADABLE_STATUS = 0x10,
  ZEVP_DCH_FAULT_UNSUPPORTED_MESSAGE = 0x20,
};

// The trace class of the fault's line as it is met now: TRC_ERROR the first time since
// an agent last answered (a status reply clears DCHcomm::FaultsSaid), which it marks
// said; TRC_DETAIL after. Takes the send lock.
uint32_t ZEVP_DCHfaultTraceClass(DCHcomm* comm, ZEVP_DCHlinkFault fault);
