/*
 * Fetches one MIB variable with a single GetRequest and hands its value to the caller. The
 * community is chosen, the request is built and sent, and replies are read until one verifies or
 * the attempt ends. The value is then made printable if it is an OCTET STRING and copied out of
 * the buffer, which the next exchange overwrites. The default community is the one thing kept
 * between calls, and std::call_once guards its set-up.
 */
#include "one_variable_get.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine_routines.h"
#include "mib_io_trace.h"
#include "pdu_exchange.h"
#include "printable_characters.h"
#include "snmp_pdu.h"
#include "zev0/ber.h"
#include "zev0/env.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// Counts the replies read: four stale ones are passed over and the fifth ends the call.
constexpr int kMaxStaleReplies = 5;

std::once_flag DefaultCommunityOnce;
char* pDefaultCommunity = nullptr;

// The community of a request to the agent, in *own when it is a copy to free.
const char* communityFor(const sockaddr_in* agent, const char* given, char** own) {
  if (given != nullptr) return given;
  *own = zevp::Routines().locateSNMPnodeCommunityName(agent->sin_addr.s_addr);
  // Only the copy in *own is the caller's to free; the given text and the default must not be
  // freed.
  return *own != nullptr ? *own : ZEVP_DefaultSNMPcommunity();
}

// Hands the value to the caller as the interface says.
void deliver(const char* bytes, int32_t length, int32_t* valueLength, char** value, int32_t valueSize) {
  // This comes before the look at *value, so a caller's own area is replaced by null as well; the
  // caller has to keep its own pointer to it.
  if (length == 0) {
    *value = nullptr;
    *valueLength = 0;
    return;
  }
  int32_t room = length;
  if (*value == nullptr) {
    *value = static_cast<char*>(ZEV0_GetStorage(length + 1));
    // The length is then 0 and *value stays null, but the caller still gets the tag as the result.
    if (*value == nullptr) {
      TRC(TRC_ERROR, "*****no storage for an SNMP value of %d bytes", length);
      *valueLength = 0;
      return;
    }
  } else {
    // One byte is kept for the terminator: a value of 10 bytes in an area of 8 is cut to 7. With
    // valueSize 1 only the terminator is written, with 0 nothing.
    room = std::min(length, valueSize - 1);
    if (room < 0) {
      *valueLength = 0;
      return;
    }
  }
  std::memcpy(*value, bytes, static_cast<size_t>(room));
  (*value)[room] = '\0';
  *valueLength = room;
}

}  // namespace

const char* ZEVP_DefaultSNMPcommunity() {
  // The variable is read at the first use, so later changes to it have no effect. Threads that
  // arrive together wait until the copy is complete, and the copy is kept, so the returned pointer
  // stays valid.
  std::call_once(DefaultCommunityOnce, [] {
    const char* configured = ZEV0_GetEnv("ZEVP_SNMP_NET_COMMUNITY", "willow");
    size_t length = std::strlen(configured);
    pDefaultCommunity = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(length + 1)));
    if (pDefaultCommunity != nullptr) std::memcpy(pDefaultCommunity, configured, length + 1);
  });
  return pDefaultCommunity != nullptr ? pDefaultCommunity : "willow";
}

int ZEVP_RetrieveOneMIBvariable(int socketDescriptor, char* buffer, const sockaddr_in* agent, const char* community,
                                int32_t* requestID, int32_t* errorStatus, const int32_t* oidLength, const char* oid,
                                int32_t* valueLength, char** value, int32_t valueSize, int acceptAnySource) {
  char* ownCommunity = nullptr;
  const char* used = communityFor(agent, community, &ownCommunity);
  ++*requestID;
  int32_t length = ZEVP_SNMPconstructPDUbuffer(buffer, ZEVP_SNMP_BUFFER_SIZE, ZEVP_SNMP_GET_REQUEST, oid,
                                               *oidLength, nullptr, 0, *requestID, used);
  // The finished request in the buffer contains the community, so the copy is no longer needed.
  ZEV0_FreeStorage(&ownCommunity);
  if (length == 0) return 0;

  char* varBinds = nullptr;
  uint32_t varBindsLength = 0;
  for (int reply = 1; varBinds == nullptr; ++reply) {
    int32_t received = ZEVP_SNMPsendAndReceivePDU(socketDescriptor, buffer, length, ZEVP_SNMP_BUFFER_SIZE, agent,
                                                  reply > 1, acceptAnySource);
    // *errorStatus is reset only once a reply has arrived, so without a first reply it keeps the
    // caller's value.
    if (received < 1) return 0;
    int32_t errorIndex = 0;
    int32_t receivedID = *requestID;
    *errorStatus = 0;
    varBinds = ZEVP_SNMPverifyResponsePDU(buffer, static_cast<uint32_t>(received), *requestID, errorStatus,
                                          &errorIndex, &receivedID, &varBindsLength);
    if (varBinds != nullptr) break;
    // The ID is not below the request's when the agent refused this request, or when the reply
    // broke off before its ID was read. Neither calls for more waiting.
    if (receivedID >= *requestID || reply == kMaxStaleReplies) return 0;
    ZEVP_MIBIO_TRC(TRC_DETAIL, "Stale SNMP response %d skipped, waiting for %d", receivedID, *requestID);
  }

  SNMPvarBind fields{};
  int tag = ZEVP_ReadVarBind(varBinds, varBindsLength, &fields);
  if (tag == 0) return 0;
  char* content = fields.value;
  auto shown = static_cast<int32_t>(fields.valueLength);
  char* printable = content;
  if (tag == ZEV0_ASN_OCTETSTRING && shown > 0) {
    printable = ZEVP_ConvertToPrintableCharacters(content, &shown);
    if (printable == nullptr) return 0;
    // Converted text is longer than the value: three bytes shown as hex give a length of 6. Other
    // types skip the conversion and arrive as their BER content, so an INTEGER of 300 is the two
    // bytes 01 2C.
    if (printable != content) shown = static_cast<int32_t>(std::strlen(printable));
  }
  deliver(printable, shown, valueLength, value, valueSize);
  if (printable != content) ZEV0_FreeStorage(&printable);
  return tag;
}
