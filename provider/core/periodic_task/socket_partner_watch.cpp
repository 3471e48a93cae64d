/*
 * Ends the sessions of socket partners that have gone quiet or can no longer be reached. UDP
 * partners go by their expiry time, TCP partners by a second, short-lived connection to their
 * address. Either way the source is set Inactive, its state machine takes it offline, the
 * disconnect is logged and the entry is unbound. Locks are taken in the order application
 * definitions, partner list, partner entry, and the entry's lock is released before the state
 * machine runs.
 */
#include "socket_partner_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "application_entry.h"
#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "dp_log.h"
#include "engine_routines.h"
#include "io_entry.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev0/hostnames.h"
#include "zev0/sockets.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr int32_t kUDPexpiredMessage = 32;
constexpr int32_t kTCPoutageMessage = 74;

std::string dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

std::string hostName(const sockaddr_in& address) {
  std::string dottedName = dotted(address);
  char* name = ZEV0_ResolveAddressToName(dottedName.c_str());
  // Without a resolved name the log message shows the dotted address.
  if (name == nullptr) return dottedName;
  // Copied before the resolver's storage is freed.
  std::string resolved = name;
  ZEV0_FreeStorage(&name);
  return resolved;
}

// The partner's session ends: DP log message with host, port, application, group.
void logDisconnect(DPAB* anchor, int32_t message, const IOEntry* partner) {
  const SourceEntry* source = partner->Source;
  // A partner may have no source, or its source no table; the message then gets null for
  // application and group.
  const TableEntry* table = source != nullptr ? source->Table : nullptr;
  std::string port = std::to_string(ntohs(partner->PartnerAddress.sin_port));
  ZEVP_SendDPlogMessage(anchor, message, hostName(partner->PartnerAddress).c_str(), port.c_str(),
                        table != nullptr && table->Application != nullptr ? table->Application->ApplName : nullptr,
                        table != nullptr ? table->TableName : nullptr);
}

// Both watches select by this test, so a partner whose source is already Inactive is not taken
// offline a second time.
bool inInput(const IOEntry* partner) { return partner->Source != nullptr && ZEVP_SourceStateOf(partner->Source) == ZEVP_Input; }

// The partner leaves the select set and may be bound anew.
void unbind(IOEntry* partner) {
  // ConnectionSocket is not reset here.
  partner->Socket = 0;
  partner->Port = 0;
  partner->Active = 0;
  partner->NewBinding = 1;
}

// Takes the partner's source offline through its state machine. The task owns the
// source meanwhile, so that the DCH client wakes it, not the server thread.
void takeOffline(DPAB* anchor, ProcessEntry* caller, IOEntry* partner) {
  SourceEntry* source = partner->Source;
  // The previous owner is kept so that it can be given back once the state machine has run.
  ProcessEntry* owner = ZEVP_LendSource(source, caller);
  zevp::Routines().processSockRequestByState(anchor, caller, partner, 0, nullptr);
  ZEVP_GiveSourceBack(source, caller, owner);
}

// Compares addresses without reading through the partner, which may have been freed since it was
// noted. The caller holds sockIOListLock.
bool stillListed(DPAB* anchor, const IOEntry* partner) {
  for (const IOEntry* listed = anchor->sockIOEntries; listed != nullptr; listed = listed->NextOfKind)
    if (listed == partner) return true;
  return false;
}

// What a probe needs, copied under the locks; the socket number later shows whether the partner
// still has the same connection.
struct ProbeTarget {
  IOEntry* partner;
  int socket;
  sockaddr_in address;
};

}  // namespace

// Tries a new TCP connection to the partner's address and closes it again without sending data. A
// completed connect means Alive, a refusal Refused, and any other error or a timeout Outage.
PartnerProbe ZEVP_ProbePartnerAddress(const sockaddr_in& address) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    TRC(TRC_ERROR, "*** probe socket not opened, errno %d", errno);
    return PartnerProbe::Alive;  // skipped for this pass
  }
  int rc = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = rc == 0 ? 0 : errno;
  // The socket is non-blocking, so a connect under way reports EINPROGRESS, and poll bounds the
  // wait for its result.
  if (rc != 0 && error == EINPROGRESS) {
    pollfd writable{probe, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&writable, 1, ZEVP_PROBE_CONNECT_SECONDS * 1000);
    } while (ready < 0 && errno == EINTR);
    // Once the socket is writable, SO_ERROR holds the outcome of the connect: 0 if it succeeded,
    // else the error that ended it.
    socklen_t length = sizeof error;
    if (ready == 0)
      error = ETIMEDOUT;
    else if (ready < 0 || getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      error = errno;
  }
  ZEV0_CloseTheSocket(probe);
  if (error == 0) return PartnerProbe::Alive;
  // A refusal is an answer, so the host can be reached although nothing accepts on that port; it
  // is kept apart from an outage.
  return error == ECONNREFUSED ? PartnerProbe::Refused : PartnerProbe::Outage;
}

// A partner's state machine runs on the socket server's thread under the anchor's
// application-definition lock: the watch takes it too, so that the two never run
// the machine of one partner at once.
bool ZEVP_ExpireIdleUDPpartners(DPAB* anchor, ProcessEntry* caller, int64_t now) {
  bool expired = false;
  BSV1_GetLock(&anchor->applDefinitionLock);
  BSV1_GetLock(&anchor->sockIOListLock);
  for (IOEntry* partner = anchor->sockIOEntries; partner != nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    // An entry without a connection socket is a UDP contact; it is due from the very second of its
    // expiry time.
    bool due = partner->Active != 0 && partner->ConnectionSocket == 0 && inInput(partner) && partner->ExpiryTime <= now;
    if (!due) {
      BSV1_ReleaseLock(&partner->Lock);
      continue;
    }
    TRC(TRC_DETAIL, "UDP contact expired for %s[%d]", dotted(partner->PartnerAddress).c_str(),
        ntohs(partner->PartnerAddress.sin_port));
    // Set before takeOffline, because the state machine acts on the source's state.
    ZEVP_UpdateSourceEntryState(partner->Source, ZEVP_Inactive);
    BSV1_ReleaseLock(&partner->Lock);
    takeOffline(anchor, caller, partner);
    logDisconnect(anchor, kUDPexpiredMessage, partner);
    BSV1_GetLock(&partner->Lock);
    unbind(partner);
    BSV1_ReleaseLock(&partner->Lock);
    expired = true;
  }
  BSV1_ReleaseLock(&anchor->sockIOListLock);
  BSV1_ReleaseLock(&anchor->applDefinitionLock);
  return expired;
}

// The probes run without the list lock, so that a host that does not answer holds
// up no input; a partner is acted on only while it is still listed.
bool ZEVP_ProbeTCPpartners(DPAB* anchor, ProcessEntry* caller, int64_t now, bool disconnectByTTL) {
  // Only copies leave this block, since the list may change while the probes run.
  std::vector<ProbeTarget> targets;
  BSV1_GetLock(&anchor->sockIOListLock);
  for (IOEntry* partner = anchor->sockIOEntries; partner != nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    if (partner->Active != 0 && partner->ConnectionSocket != 0 && inInput(partner))
      targets.push_back({partner, partner->ConnectionSocket, partner->PartnerAddress});
    BSV1_ReleaseLock(&partner->Lock);
  }
  BSV1_ReleaseLock(&anchor->sockIOListLock);

  bool disconnected = false;
  for (const ProbeTarget& target : targets) {
    // May wait up to ZEVP_PROBE_CONNECT_SECONDS for each partner, so no lock is held here.
    PartnerProbe probe = ZEVP_ProbePartnerAddress(target.address);
    if (probe == PartnerProbe::Alive) continue;
    // The locks are taken anew for each partner to be judged and released before the next probe.
    BSV1_GetLock(&anchor->applDefinitionLock);
    BSV1_GetLock(&anchor->sockIOListLock);
    IOEntry* partner = target.partner;
    bool same = stillListed(anchor, partner);
    if (same) {
      BSV1_GetLock(&partner->Lock);
      // The partner may have been rebound or left Input during the probe; the result then no
      // longer concerns it.
      same = partner->ConnectionSocket == target.socket && inInput(partner);
      // An outage ends the session at once. A refused partner stays while its rows are valid: with
      // an expiry time of 1200 it is kept at 1199 and dropped at 1200. Without disconnectByTTL a
      // refusal never ends it.
      bool stays = probe == PartnerProbe::Refused &&
                   (!disconnectByTTL || now < ZEVP_DataExpiryTimeOf(partner->Source));
      BSV1_ReleaseLock(&partner->Lock);
      same = same && !stays;
    }
    if (!same) {
      BSV1_ReleaseLock(&anchor->sockIOListLock);
      BSV1_ReleaseLock(&anchor->applDefinitionLock);
      continue;
    }
    if (probe == PartnerProbe::Outage)
      TRC(TRC_ERROR, "TCP connection terminated for sock %d due to outage", target.socket);
    else
      TRC(TRC_ERROR, "TCP connection terminated for sock %d due to TTL interval expired", target.socket);
    logDisconnect(anchor, kTCPoutageMessage, partner);
    // Ends both directions but leaves the descriptor open, so its number cannot pass to another
    // connection meanwhile.
    if (shutdown(target.socket, SHUT_RDWR) != 0) TRC(TRC_ERROR, "shutdown rc %d errno %d", -1, errno);
    // The rows expire now instead of living out the rest of their time.
    ZEVP_SetDataExpiryTime(partner->Source, now);
    ZEVP_UpdateSourceEntryState(partner->Source, ZEVP_Inactive);
    takeOffline(anchor, caller, partner);
    BSV1_GetLock(&partner->Lock);
    unbind(partner);
    BSV1_ReleaseLock(&partner->Lock);
    BSV1_ReleaseLock(&anchor->sockIOListLock);
    BSV1_ReleaseLock(&anchor->applDefinitionLock);
    // Tells the periodic task to interrupt the select loop, which may still be waiting on the
    // dropped socket.
    disconnected = true;
  }
  return disconnected;
}
