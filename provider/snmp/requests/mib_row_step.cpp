/*
 * Carries out the two exchanges of a MIB table walk: a GetNext whose reply names the next row, and
 * a Get that fetches one column of that row. Both use the same loop: the request is sent once, and
 * while replies carry an older request ID the loop only listens again. The functions in namespace
 * zevp judge one reply already in the buffer and do no socket work. The buffer holds the request
 * before an exchange and the reply after it, so a request has to be rebuilt before it can be sent
 * again.
 */
#include "mib_row_step.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attribute_entry.h"
#include "ber_attribute_load.h"
#include "dp_environment.h"
#include "mib_io_trace.h"
#include "pdu_exchange.h"
#include "snmp_pdu.h"
#include "zev0/ber.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// A reply to an older request is read past without a resend, four times at most.
constexpr int kMaxReplies = 5;
// Differs from 0 and 1 so that the receive loop can tell an old reply from the end of the column;
// callers of ZEVP_SNMPretrieveCurrentVarInstance get 0 in its place.
constexpr int kStale = -1;
constexpr int32_t kNoSuchName = 2;

// The elements of dotted text; a part that is no number makes it no OID.
std::vector<uint32_t> elementsOf(const std::string& text) {
  std::vector<uint32_t> elements;
  // "1.3.x" gives an empty list because its last part has no digits, while a trailing dot is
  // accepted: "1.3." gives {1, 3}.
  for (const char* p = text.c_str(); *p != '\0';) {
    char* end = nullptr;
    elements.push_back(static_cast<uint32_t>(std::strtoul(p, &end, 10)));
    if (end == p) return {};
    p = *end == '.' ? end + 1 : end;
    if (*end != '.' && *end != '\0') return {};
  }
  return elements;
}

// The dotted text of the VarBind's OID, or empty when it does not decode.
std::string replyOID(char* varBinds, uint32_t length) {
  SNMPvarBind fields{};
  if (ZEVP_ReadVarBind(varBinds, length, &fields) == 0) return {};
  // ZEVP_ReadVarBind returns the OID with its tag and length, but the decoder takes bare content,
  // so the field is opened once more here.
  char* cursor = fields.oidField;
  uint32_t contentLength = 0;
  char* content = nullptr;
  if (ZEV0_ExtractBERfield(&cursor, fields.oidFieldLength, &contentLength, &content) != ZEV0_ASN_OBJECTIDENTIFIER)
    return {};
  int32_t count = 0;
  uint32_t* elements = ZEV0_DecodeOIDfromBER(content, contentLength, &count);
  if (elements == nullptr) return {};
  char* text = ZEV0_ConvertOIDtoString(elements, count);
  ZEV0_FreeStorage(&elements);
  if (text == nullptr) return {};
  // The std::string takes its own copy, so the library's text can be freed before the return.
  std::string dotted = text;
  ZEV0_FreeStorage(&text);
  return dotted;
}

// Request IDs count upwards, so a smaller one belongs to an earlier request. While 7 is awaited, a
// reply with 6 is stale; one with 8 is not, and it ends the wait.
bool isStale(int32_t receivedID, int32_t requestID) { return receivedID < requestID; }

}  // namespace

namespace zevp {

int InstanceFromGetNextReply(char* buffer, uint32_t length, int32_t requestID, const char* columnOID,
                             char instance[ZEVP_SNMP_INSTANCE_SIZE]) {
  int32_t errorStatus = 0;
  int32_t errorIndex = 0;
  // Starts as the expected ID, so a reply that fails before its ID is read is not mistaken for a
  // stale one.
  int32_t receivedID = requestID;
  uint32_t varBindsLength = 0;
  char* varBinds =
      ZEVP_SNMPverifyResponsePDU(buffer, length, requestID, &errorStatus, &errorIndex, &receivedID, &varBindsLength);
  if (varBinds == nullptr) {
    if (isStale(receivedID, requestID)) return kStale;
    ZEVP_MIBIO_TRC(TRC_ERROR, "*****unable to retrieve MIB variable instance - response not verified");
    return 0;
  }
  const std::string received = replyOID(varBinds, varBindsLength);
  const size_t columnLength = std::strlen(columnOID);
  const std::string asked = std::string(columnOID) + instance;
  // The prefix alone is not enough: for column "1.3.6.1.10.1" the OID "1.3.6.1.10.12.4" also
  // starts with it, but the next character is "2" and not ".". The size test comes first, so the
  // index is within the text, and it demands at least one character after the dot.
  if (received.compare(0, columnLength, columnOID) != 0 || received.size() <= columnLength + 1 ||
      received[columnLength] != '.') {
    ZEVP_MIBIO_TRC(TRC_DETAIL, "*****PDU response OID mismatch, I->%s R->%s", asked.c_str(), received.c_str());
    return 0;
  }
  // Compared number by number, since text order would put ".10" before ".9". Without this test an
  // agent that repeats an instance would keep the walk going for ever. An OID that does not parse
  // gives an empty list, which is never greater, so it ends the column too.
  if (elementsOf(received) <= elementsOf(asked)) {
    TRC(TRC_ERROR, "*****MIB instance %s not after %s. Table ended", received.c_str(), asked.c_str());
    return 0;
  }
  const std::string rest = received.substr(columnLength);
  // One byte is needed for the terminator: 255 characters, the leading dot included, still fit.
  // The refusals up to here leave the previous instance unchanged.
  if (rest.size() >= static_cast<size_t>(ZEVP_SNMP_INSTANCE_SIZE)) {
    TRC(TRC_ERROR, "*****MIB instance of %zu characters too long. Column %s ended", rest.size(), columnOID);
    return 0;
  }
  std::memcpy(instance, rest.c_str(), rest.size() + 1);
  ZEVP_MIBIO_TRC(TRC_DETAIL, "Current Var instance %s", instance);
  return 1;
}

ColumnOutcome ColumnFromGetReply(char* buffer, uint32_t length, int32_t requestID, AttributeEntry* attribute,
                                 const char* oidField, int32_t oidFieldLength, int32_t* loaded, bool* stale,
                                 int32_t* errorStatus) {
  *stale = false;
  *errorStatus = 0;
  int32_t errorIndex = 0;
  int32_t receivedID = requestID;
  uint32_t varBindsLength = 0;
  char* varBinds =
      ZEVP_SNMPverifyResponsePDU(buffer, length, requestID, errorStatus, &errorIndex, &receivedID, &varBindsLength);
  if (varBinds != nullptr) {
    *loaded += ZEVP_SNMPloadAttributeFromBER(varBinds, varBindsLength, attribute, oidField, oidFieldLength);
    return ColumnOutcome::Loaded;
  }
  if (isStale(receivedID, requestID)) {
    *stale = true;
    return ColumnOutcome::Empty;
  }
  // A reply whose status cannot be read counts as NoSuchName.
  if (receivedID != requestID || *errorStatus <= 0) *errorStatus = kNoSuchName;
  // The status is at least 1 here. NoSuchName (2) costs only this column, while a status such as 5
  // ends the row.
  return *errorStatus == kNoSuchName ? ColumnOutcome::Empty : ColumnOutcome::EndRow;
}

}  // namespace zevp

int ZEVP_SNMPretrieveCurrentVarInstance(int socketDescriptor, char* buffer, int32_t requestLength, int32_t bufferSize,
                                        char instance[ZEVP_SNMP_INSTANCE_SIZE], int32_t requestID,
                                        const sockaddr_in* agent, const char* columnOID) {
  int result = 0;
  if (requestLength < 1) {
    ZEVP_MIBIO_TRC(TRC_ERROR, "*****unable to retrieve MIB variable instance - invalid PDU length");
  } else {
    for (int reply = 1; reply <= kMaxReplies; ++reply) {
      // From the second round on this only listens, because the buffer now holds the stale reply
      // and no longer the request.
      int32_t received =
          ZEVP_SNMPsendAndReceivePDU(socketDescriptor, buffer, requestLength, bufferSize, agent, reply > 1, 0);
      if (received < 1) {
        ZEVP_MIBIO_TRC(TRC_ERROR, "*****unable to retrieve MIB variable instance - send PDU");
        break;
      }
      result = zevp::InstanceFromGetNextReply(buffer, static_cast<uint32_t>(received), requestID, columnOID, instance);
      if (result != kStale) break;
      // Removes the stale mark, so that a time-out in the next round, or a fifth stale reply,
      // returns 0.
      result = 0;
      ZEVP_MIBIO_TRC(TRC_DETAIL, "Duplicate or out-of-sync PDU discarded");
    }
  }
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  return result;
}

ColumnOutcome ZEVP_SNMPgetColumnValue(int socketDescriptor, char* buffer, const sockaddr_in* agent,
                                      const char* community, int32_t* requestID, AttributeEntry* attribute,
                                      const char* instance, const char* agentAddress, int32_t* loaded) {
  char* ownOID = nullptr;
  const char* oid = attribute->AttrOID;
  int32_t oidLength = attribute->AttrOIDlength;
  if (instance != nullptr) {
    // For a column "1.3.6.1.2.1.2.2.1.2" and the instance ".3" the OID asked is
    // "1.3.6.1.2.1.2.2.1.2.3". A failure to encode it returns before the request ID is counted up.
    const std::string text = std::string(attribute->AttrOIDstring) + instance;
    if (ZEV0_FormatOIDfromString(text.c_str(), &ownOID, &oidLength) == 0) {
      TRC(TRC_ERROR, "*****MIB attribute %s OID %s not encoded", attribute->AttrName, text.c_str());
      return ColumnOutcome::Empty;
    }
    oid = ownOID;
  }
  // A new ID for each Get is what lets a late reply to the previous column be recognised as stale.
  ++*requestID;
  int32_t length = ZEVP_SNMPconstructPDUbuffer(buffer, ZEVP_SNMP_BUFFER_SIZE, ZEVP_SNMP_GET_REQUEST, oid, oidLength,
                                               nullptr, 0, *requestID, community);
  // Remains the result when the request could not be built (length 0), when no reply came in time,
  // and when five replies in a row were stale.
  ColumnOutcome outcome = ColumnOutcome::Empty;
  for (int reply = 1; length > 0 && reply <= kMaxReplies; ++reply) {
    int32_t received = ZEVP_SNMPsendAndReceivePDU(socketDescriptor, buffer, length, ZEVP_SNMP_BUFFER_SIZE, agent,
                                                  reply > 1, 0);
    if (received == 0) {
      ZEVP_MIBIO_TRC(TRC_DETAIL, "%s Agent request timed out", agentAddress);
      break;
    }
    if (received < 0) {
      TRC(TRC_ERROR, "***** %s SNMP request transmission failed", agentAddress);
      outcome = ColumnOutcome::SkipColumns;
      break;
    }
    bool stale = false;
    int32_t status = 0;
    outcome = zevp::ColumnFromGetReply(buffer, static_cast<uint32_t>(received), *requestID, attribute, oid,
                                       oidLength, loaded, &stale, &status);
    if (stale) {
      ZEVP_MIBIO_TRC(TRC_DETAIL, "Duplicate or out-of-sync PDU discarded");
      continue;
    }
    if (outcome == ColumnOutcome::Loaded) break;
    const bool trace = outcome == ColumnOutcome::EndRow || ZEVP_DEBUG_MIBMGR.load() != 0;
    // The status is at least 1 here, and SNMPpduStatusText ends at index 5: a status of 5 is
    // traced as "GenError", one of 6 as a number.
    if (trace && status <= 5)
      TRC1_Printf(&trcUnit_, __LINE__, "*****SNMP response error status received - %s %s MIB attribute %s",
                  agentAddress, SNMPpduStatusText[status], attribute->AttrName);
    else if (trace)
      TRC1_Printf(&trcUnit_, __LINE__, "*****SNMP response error status received - %s %d MIB attribute %s",
                  agentAddress, status, attribute->AttrName);
    break;
  }
  // Freed only after the loop, because in table mode oid points to this storage and the reply
  // handling still reads it.
  ZEV0_FreeStorage(&ownOID);
  return outcome;
}
