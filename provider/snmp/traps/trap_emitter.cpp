/*
 * Builds an SNMPv1 trap about a situation from an action's parameter text, sends it over UDP to a
 * list of destinations and leaves status and result text on the action. ZEVP_EmitSNMPtrap parses
 * the text, picks the destinations, lets buildTrap encode the message once and sends the same
 * bytes to each resolved address. BER puts lengths before contents, so sizes are added up from the
 * inside out before anything is written, and each size has to agree with what is written later.
 * Socket, encoded identifiers and community are made on the first call and shared by all later
 * ones.
 */
#include "trap_emitter.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "action_entry.h"
#include "ber_message_writer.h"
#include "bsv1.h"
#include "dp_anchor.h"
#include "trap_parameters.h"
#include "trc1.h"
#include "zev0/ber.h"
#include "zev0/env.h"
#include "zev0/sockets.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr int32_t kNoDestination = 14;
constexpr int32_t kSendFailed = 15;
constexpr uint32_t kTrapBufferSize = 4096;
constexpr int kIpAddress = 0x40;
constexpr int kTimeTicks = 0x43;
constexpr int32_t kEnterpriseSpecific = 6;
constexpr int32_t kSpecificTrap = 8;
constexpr size_t kResultTextSize = 256;
// An address is added to the result text only while more than this much room is left.
constexpr size_t kResultAddressRoom = 16;
constexpr char kEmittedText[] = "SNMP trap emitted to agents: ";

// The encoded object identifiers of the trap, in VarBind order after the enterprise.
enum TrapOID { Enterprise, SitName, SitOriginNode, SitTimeStamp, SitSeverity, SitCategory, SitPredicates,
               SitAttrList, TrapOIDcount };
// Indexed by TrapOID, so an identifier has to stand at the same position in both lists. The order
// does not follow the last number: SitSeverity ends in 6 and comes before SitPredicates, which
// ends in 5.
constexpr const char* TrapOIDtext[TrapOIDcount] = {
    "1.3.6.1.4.1.8541.1.3",          "1.3.6.1.4.1.8541.1.2.1.1.1.1", "1.3.6.1.4.1.8541.1.2.1.1.1.2",
    "1.3.6.1.4.1.8541.1.2.1.1.1.3",  "1.3.6.1.4.1.8541.1.2.1.1.1.6", "1.3.6.1.4.1.8541.1.2.1.4.0",
    "1.3.6.1.4.1.8541.1.2.1.1.1.5",  "1.3.6.1.4.1.8541.1.2.1.5.0"};

// Made once for the process; sends are serialised by EmitSockUseLock.
struct Emitter {
  int EmitSock = -1;
  // Its address also goes into every trap as the agent address.
  sockaddr_in local{};
  // Each string is a complete encoded field with tag and length: it is written with raw, and no
  // header is added or counted for it.
  std::string oid[TrapOIDcount];
  std::string DefaultAgentCommunity;
  std::mutex EmitSockUseLock;
};

std::once_flag EmitterOnce;
Emitter* emitter = nullptr;

Emitter& TheEmitter() {
  // Threads that arrive during the first call wait here until the emitter is filled, so none sees
  // a half-made one.
  std::call_once(EmitterOnce, [] {
    emitter = new Emitter;
    for (int i = 0; i < TrapOIDcount; ++i) {
      char* block = nullptr;
      int32_t length = 0;
      // A result of 0 means the text could not be converted; the identifier then stays empty.
      if (ZEV0_FormatOIDfromString(TrapOIDtext[i], &block, &length) != 0) emitter->oid[i].assign(block, length);
      ZEV0_FreeStorage(&block);
    }
    // Read once, so a later change of the variable does not reach a running process.
    emitter->DefaultAgentCommunity = ZEV0_GetEnv("ZEVP_TRAP_EMIT_COMMUNITY", "willow");
    emitter->EmitSock = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &emitter->local, 1);
    if (emitter->EmitSock >= 0) TRC(TRC_DETAIL, "Socket %u opened for emitting SNMP traps", emitter->EmitSock);
  });
  return *emitter;
}

// One VarBind: its OID and an OCTET STRING, or NULL when the text is absent.
struct VarBind {
  const std::string* oid;
  int tag;
  int32_t number;
  const std::string* text;

  // Has to mirror write. An absent text counts as a field of length 0, which is the room the NULL
  // header takes.
  uint32_t valueSize() const {
    if (tag == ZEV0_ASN_INTEGER) return BerMessageWriter::IntegerFieldSize(number);
    return BerMessageWriter::FieldSize(text != nullptr ? static_cast<uint32_t>(text->size()) : 0);
  }
  uint32_t contentSize() const { return static_cast<uint32_t>(oid->size()) + valueSize(); }
  void write(BerMessageWriter& out) const {
    out.header(ZEV0_ASN_SEQUENCE, contentSize());
    out.raw(oid->data(), static_cast<uint32_t>(oid->size()));
    if (tag == ZEV0_ASN_INTEGER)
      out.integer(ZEV0_ASN_INTEGER, number);
    else if (text != nullptr)
      out.field(ZEV0_ASN_OCTETSTRING, text->data(), static_cast<uint32_t>(text->size()));
    else
      out.header(ZEV0_ASN_NULL, 0);
  }
};

VarBind textVarBind(const Emitter& e, TrapOID oid, const std::optional<std::string>& text) {
  // Keeps pointers into the emitter and the request, not copies, so both must outlive the VarBind.
  // An absent text becomes NULL, while an empty one becomes a string of length 0.
  return VarBind{&e.oid[oid], ZEV0_ASN_OCTETSTRING, 0, text ? &*text : nullptr};
}

// The whole trap message into out; false when it does not fit.
bool buildTrap(const Emitter& e, const TrapRequest& request, int32_t upSeconds, BerMessageWriter& out) {
  // Room for the five binds that are present in each trap and the two optional ones; another bind
  // needs a larger array.
  VarBind binds[7];
  int count = 0;
  binds[count++] = textVarBind(e, SitName, request.situation);
  binds[count++] = textVarBind(e, SitOriginNode, request.node);
  binds[count++] = textVarBind(e, SitTimeStamp, request.time);
  binds[count++] = VarBind{&e.oid[SitSeverity], ZEV0_ASN_INTEGER, TrapSeverityCode(request.severity), nullptr};
  binds[count++] = VarBind{&e.oid[SitCategory], ZEV0_ASN_INTEGER, TrapCategoryCode(request.category), nullptr};
  // Unlike situation, node and time, which are sent as NULL when absent, these two are left out
  // altogether.
  if (request.predicates) binds[count++] = textVarBind(e, SitPredicates, request.predicates);
  if (request.attributes) binds[count++] = textVarBind(e, SitAttrList, request.attributes);

  uint32_t varBinds = 0;
  for (int i = 0; i < count; ++i) varBinds += BerMessageWriter::FieldSize(binds[i].contentSize());
  const auto& enterprise = e.oid[Enterprise];
  // Counts the fields written below after the PDU header; a field added there must be added here
  // too, or the receiver reads a wrong length. The 4 is the size of the IPv4 address.
  const uint32_t pdu = static_cast<uint32_t>(enterprise.size()) + BerMessageWriter::FieldSize(4) +
                       BerMessageWriter::IntegerFieldSize(kEnterpriseSpecific) +
                       BerMessageWriter::IntegerFieldSize(kSpecificTrap) +
                       BerMessageWriter::IntegerFieldSize(upSeconds) + BerMessageWriter::FieldSize(varBinds);
  const auto communityLength = static_cast<uint32_t>(e.DefaultAgentCommunity.size());
  const uint32_t message = BerMessageWriter::IntegerFieldSize(0) + BerMessageWriter::FieldSize(communityLength) +
                           BerMessageWriter::FieldSize(pdu);

  out.header(ZEV0_ASN_SEQUENCE, message);
  out.integer(ZEV0_ASN_INTEGER, 0);
  out.field(ZEV0_ASN_OCTETSTRING, e.DefaultAgentCommunity.data(), communityLength);
  // The tag of an SNMPv1 Trap-PDU. Its fields follow in the order the protocol fixes, from
  // enterprise to the VarBind list.
  out.header(0xA4, pdu);
  out.raw(enterprise.data(), static_cast<uint32_t>(enterprise.size()));
  // sin_addr is already in network byte order, so its four bytes are copied as they are.
  out.field(kIpAddress, &e.local.sin_addr, 4);
  out.integer(ZEV0_ASN_INTEGER, kEnterpriseSpecific);
  out.integer(ZEV0_ASN_INTEGER, kSpecificTrap);
  out.integer(kTimeTicks, upSeconds);
  out.header(ZEV0_ASN_SEQUENCE, varBinds);
  for (int i = 0; i < count; ++i) binds[i].write(out);
  return out.ok();
}

void traceRequest(const TrapRequest& r) {
  auto shown = [](const std::optional<std::string>& value) { return value ? value->c_str() : "NONE"; };
  TRC(TRC_DETAIL, "Processing SNMP emit trap request:");
  TRC(TRC_DETAIL, "   Destinations----------{%s}", shown(r.destinations));
  TRC(TRC_DETAIL, "   SituationName---------{%s}", shown(r.situation));
  TRC(TRC_DETAIL, "   SituationTime---------{%s}", shown(r.time));
  TRC(TRC_DETAIL, "   ManagedSystem---------{%s}", shown(r.node));
  TRC(TRC_DETAIL, "   Severity--------------{%s}", shown(r.severity));
  TRC(TRC_DETAIL, "   Category--------------{%s}", shown(r.category));
  TRC(TRC_DETAIL, "   SituationPredicates---{%s}", shown(r.predicates));
  TRC(TRC_DETAIL, "   ResultList------------{%s}", shown(r.attributes));
}

void setResult(ActionEntry* entry, int32_t status, const std::string& text) {
  entry->ActionStatus = status;
  ZEVP_SetActionResult(entry, text.empty() ? nullptr : text.c_str());
  // The length follows the stored result, not the text alone: it is 0 when the action holds no
  // result.
  entry->ResultLength = entry->ActionResult != nullptr ? static_cast<int32_t>(text.size()) : 0;
}

std::string sendFailedText(long rc, int error) {
  char text[kResultTextSize];
  std::snprintf(text, sizeof text, "Send trap rc=%ld errno=%d", rc, error);
  return text;
}

}  // namespace

void ZEVP_EmitSNMPtrap(DPAB* anchor, ActionEntry* entry) {
  Emitter& e = TheEmitter();
  const TrapRequest request = ParseTrapRequest(entry->ActionParm);
  traceRequest(request);

  sockaddr_in* own = nullptr;
  int32_t count = 0;
  const sockaddr_in* destinations = anchor->trapDestinations;
  int32_t destinationCount = anchor->trapDestinationCount;
  // Without a list, or with _DEFAULT, the destinations of the anchor are used and own stays null.
  // Only an array made here is freed, on each way out, and never the one of the anchor.
  if (request.destinations && *request.destinations != "_DEFAULT") {
    own = ZEVP_ConstructTrapDestinationArray(request.destinations->c_str(), &count);
    destinations = own;
    destinationCount = count;
  }
  if (destinations == nullptr || destinationCount < 1) {
    TRC(TRC_ERROR, "*****No SNMP trap destination");
    setResult(entry, kNoDestination, "");
    ZEV0_FreeStorage(&own);
    return;
  }

  BSV1_Time now;
  BSV1_GetTime(&now);
  const auto upSeconds = static_cast<int32_t>(now.seconds - static_cast<int64_t>(anchor->startTime));
  char message[kTrapBufferSize];
  BerMessageWriter out(message, sizeof message);
  if (!buildTrap(e, request, upSeconds, out)) {
    TRC(TRC_ERROR, "*****SNMP trap does not fit in %u bytes: not sent", kTrapBufferSize);
    // Nothing was sent, so rc is given as 0 and EMSGSIZE stands in for the errno of a send.
    setResult(entry, kSendFailed, sendFailedText(0, EMSGSIZE));
    ZEV0_FreeStorage(&own);
    return;
  }

  long rc = 0;
  int error = 0;
  std::string sentTo;
  {
    // Held over the whole list, so the sends of two traps do not mix.
    std::lock_guard<std::mutex> hold(e.EmitSockUseLock);
    for (int32_t i = 0; i < destinationCount; ++i) {
      const sockaddr_in& to = destinations[i];
      // A zero address marks a destination that was not resolved. It is skipped without touching
      // rc, so if all are skipped rc is still 0 and the failure result below is set.
      if (to.sin_addr.s_addr == 0) {
        TRC(TRC_DETAIL, "Unresolved trap destination %d bypassed", i);
        continue;
      }
      char dotted[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &to.sin_addr, dotted, sizeof dotted);
      rc = sendto(e.EmitSock, message, out.length(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      // Taken before the trace call, which could change errno.
      error = rc < 1 ? errno : 0;
      TRC(TRC_DETAIL, "SNMP trap Sendto %s[%d], rc=%ld, errno=%d", dotted, ntohs(to.sin_port), rc, error);
      if (rc < 1) {
        TRC(TRC_ERROR, "*ERROR: Send SNMP trap failed. rc=%ld, errno=%d", rc, error);
        // rc and error keep the values of this send for the result text; the destinations after it
        // are not tried.
        break;
      }
      // Limits only the text, not the sending. The opening words take 29 characters, so an address
      // is added while sentTo has at most 209: 29 + 209 + 16 is 254, below 255. The longest entry,
      // 15 characters and a separator of 2, then brings the total to 255, and 253 remain once the
      // last separator is cut.
      if (sizeof kEmittedText - 1 + sentTo.size() + kResultAddressRoom < kResultTextSize - 1)
        sentTo.append(dotted).append(", ");
    }
  }
  ZEV0_FreeStorage(&own);
  if (rc < 1) {
    setResult(entry, kSendFailed, sendFailedText(rc, error));
    return;
  }
  // Drops the ", " after the last address.
  if (sentTo.size() >= 2) sentTo.resize(sentTo.size() - 2);
  setResult(entry, 0, kEmittedText + sentTo);
}
