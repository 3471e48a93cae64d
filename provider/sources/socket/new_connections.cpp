/*
 * Carries accepted TCP connections to the point where a partner record owns them, without letting
 * a silent peer hold up the rest. accept parks most connections in waiting_, watch and
 * nextDeadlineMs shape the loop's next poll, and serve reads once from each readable one into the
 * shared receive buffer. Those first bytes decide the partner: a socket partner comes from its
 * address or association record, an API partner from its first request. bind then ties socket,
 * partner and source together and brings the source to the state its mode needs. Until that moment
 * the socket belongs to the waiting list, afterwards to the partner.
 */
#include "new_connections.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "action_hand_over.h"
#include "api_request.h"
#include "application_entry.h"
#include "association_record.h"
#include "dch_work_queue.h"
#include "engine_routines.h"
#include "io_entry.h"
#include "metafile_socket_io.h"
#include "partner_code_conversion.h"
#include "partner_lookup.h"
#include "partner_records.h"
#include "partner_replies.h"
#include "request_state_machine.h"
#include "socket_log_numbers.h"
#include "source_entry.h"
#include "statistics.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace zevp {

namespace {

constexpr int32_t kConnectionRecordLength = 4096;
constexpr int64_t kMillisecondsPerSecond = 1000;
// A clock reading stays below this value, so serve does not time such a connection out. When all
// the waiting connections have it, nextDeadlineMs returns a huge number, not -1, and a caller
// narrowing it to an int must clamp it first.
constexpr int64_t kNoDeadline = INT64_MAX;

// An interrupted receive counts too: it says nothing about the peer, so the connection goes back
// to waiting instead of being dropped.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void closeDuplicate(int socket) {
  ZEV0_CloseTheSocket(socket);
  TRC(TRC_DETAIL, ">>>>> duplicate connection abandoned");
}

// An API partner's session: a dynamic source of no group yet.
IOEntry* openSession(DPAB* anchor, const sockaddr_in& peer) {
  SourceEntry* source = ZEVP_InitializeSourceEntry(anchor, nullptr, "BASE", nullptr, nullptr, nullptr);
  if (source == nullptr) {
    TRC(TRC_ERROR, "*** dp_OpenSession failed. SourceEntry initialization error");
    return nullptr;
  }
  // tcpSessions counts only partners whose source has this flag, so the session limit depends on
  // it.
  source->Dynamic = 1;
  // A dynamic source is released with its partner: no copy of it may outlive it on
  // the delayed-offline queue.
  source->ImmediateOffline = 1;
  std::string host = PeerHostName(peer);
  Routines().sendDPlogMessage(anchor, ZEVP_DPLOG_API_SESSION_OPENED, host.c_str(), nullptr, nullptr, nullptr, nullptr);
  return source->IO;
}

}  // namespace

// Parts of a millisecond are cut off: 2 seconds and 345678901 nanoseconds give 2345.
int64_t NowMs() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return now.seconds * kMillisecondsPerSecond + now.nanoseconds / 1000000;
}

NewConnections::NewConnections(DPAB* anchor, ProcessEntry* server, char* receive, int receiveSize,
                               UnfinishedRecords* unfinished)
    : anchor_(anchor),
      server_(server),
      mode_(ServerModeOf(server)),
      receive_(receive),
      receiveSize_(receiveSize),
      unfinished_(unfinished) {}

// Only connections still waiting are closed here. A bound one has left the list, and its socket is
// the partner record's.
NewConnections::~NewConnections() {
  for (const Waiting& connection : waiting_) ZEV0_CloseTheSocket(connection.socket);
}

bool NewConnections::accept(zev0::ListenerRest& listener, int listenSocket) {
  sockaddr_in peer{};
  int socket = listener.accept(listenSocket, &peer);
  if (socket < 0) return false;
  ZEVP_UpdateStatLogSockIO(1, 0);
  // serve's recv must not stall the loop if a socket reported readable turns out to have nothing
  // to read; it then fails at once and wouldBlock sends the connection back to waiting.
  int nonBlocking = 1;
  ZEV0_SetSocketIoctl(socket, FIONBIO, &nonBlocking);
  TRC(TRC_DETAIL, "### New TCP partner %s[%d] connection accepted. Socket %d", DottedAddress(peer).c_str(),
      ntohs(peer.sin_port), socket);
  // An API session opens with its first request that it takes (firstRequest), so that
  // a connection dropped before one costs no source, no log row and no DCH request.
  IOEntry* partner = mode_ == PartnerMode::Socket ? knownPartner(peer) : nullptr;
  // A known socket partner not connected now is bound on its first data: its binding
  // waits for the source to go online, which a peer that only opens and drops
  // connections would otherwise make the server wait for, again and again.
  bool bindOnFirstData = partner != nullptr && !connected(partner);
  // The partner was connected a moment ago, so bind normally closes this socket as a duplicate. If
  // the partner was unbound in between, bind takes the connection with no bytes yet.
  if (partner != nullptr && !bindOnFirstData) {
    bind(socket, peer, partner, 0, {});
    return true;
  }
  // A flood of connections that never send makes the longest waiting go first, so
  // that a partner that comes meanwhile is not refused.
  if (waiting_.size() >= ZEVP_WAITING_CONNECTIONS_MAX) {
    TRC(TRC_ERROR, "***** %d connections wait for their first data already", static_cast<int>(waiting_.size()));
    // The front is the longest waiting because accept appends and serve puts survivors back in
    // their old order. With 64 waiting, the 65th arrival pushes out the first. giveUp closes the
    // socket, so it has to come before the erase that forgets it.
    giveUp(waiting_.front());
    waiting_.erase(waiting_.begin());
  }
  // A known partner may stay silent as long as it likes, as it could once bound; so
  // may a program between opening its API session and its first request.
  bool unlimited = bindOnFirstData || mode_ == PartnerMode::API;
  // A connection from an unknown socket partner accepted at 10000 ms may wait until 15000 ms.
  int64_t deadline = unlimited ? kNoDeadline : NowMs() + ZEVP_FIRST_DATA_WAIT_SECONDS * kMillisecondsPerSecond;
  waiting_.push_back({socket, peer, deadline, bindOnFirstData});
  return true;
}

// Null means that no record fits, but also that several fit the same address and port.
IOEntry* NewConnections::knownPartner(const sockaddr_in& peer) const {
  PartnerList partners = PartnersOf(anchor_, mode_);
  return ZEVP_LookUpPartnerByAddr(&peer, PeerTransport::Connection, partners.lock, partners.head, nullptr);
}

IOEntry* NewConnections::connectedPartner(const sockaddr_in& peer) const {
  PartnerList partners = PartnersOf(anchor_, mode_);
  return ZEVP_LookUpConnectedPartnerByAddr(&peer, partners.lock, partners.head);
}

// Both fields are read under the lock BindPartner sets them under, so a half-made binding is not
// seen. The answer can be out of date once the lock is released, which is why bind asks again.
bool NewConnections::connected(IOEntry* partner) {
  BSV1_GetLock(&partner->Lock);
  bool bound = partner->Socket != 0 && partner->Active != 0;
  BSV1_ReleaseLock(&partner->Lock);
  return bound;
}

void NewConnections::watch(std::vector<pollfd>* watched) const {
  for (const Waiting& connection : waiting_) watched->push_back({connection.socket, POLLIN, 0});
}

// With deadlines at 12000 and 15000, the result is 500 at 11500 and 0 at 13000. Without the lower
// bound of 0, an overdue connection could give -1, the value for an empty list.
int64_t NewConnections::nextDeadlineMs() const {
  if (waiting_.empty()) return -1;
  int64_t first = waiting_.front().deadlineMs;
  for (const Waiting& connection : waiting_) first = std::min(first, connection.deadlineMs);
  return std::max<int64_t>(first - NowMs(), 0);
}

void NewConnections::serve(const std::unordered_set<int>& readable) {
  int64_t now = NowMs();
  std::vector<Waiting> waiting;
  // The list is emptied into a local one first, since the loop body, firstRequest included,
  // appends to waiting_; appending to the vector being walked would invalidate the iteration. Each
  // connection must be put back, bound or closed in its turn, or its descriptor is lost.
  waiting.swap(waiting_);
  for (const Waiting& connection : waiting) {
    // Readability is tested before the deadline, so data that has arrived is still taken when the
    // time has just run out.
    if (readable.count(connection.socket) == 0) {
      if (now < connection.deadlineMs) {
        waiting_.push_back(connection);
      } else {
        TRC(TRC_DETAIL, ">>>>> TCP new connect select timed out");
        refuseSilent(connection);
      }
      continue;
    }
    // The buffer serves one connection after another. Clearing it removes the previous peer's
    // bytes, and the extra byte leaves a zero after even a full receive.
    std::memset(receive_, 0, static_cast<size_t>(receiveSize_) + 1);
    ZEVP_UpdateStatLogSockIO(0, 2);  // the wait for the first data and its receive
    ssize_t received = recv(connection.socket, receive_, static_cast<size_t>(receiveSize_), 0);
    if (received < 0 && wouldBlock(errno)) {
      waiting_.push_back(connection);
      continue;
    }
    // Zero is the peer's orderly close and a negative count a real error; neither leaves anything
    // to wait for.
    if (received <= 0) {
      giveUp(connection);
      continue;
    }
    firstData(connection, static_cast<int>(received));
  }
}

void NewConnections::refuseSilent(const Waiting& connection) {
  TRC(TRC_ERROR, "***** TCP dynamic inbound connection, no metafile file specification");
  ZEV0_CloseTheSocket(connection.socket);
  std::string host = PeerHostName(connection.peer);
  Routines().sendDPlogMessage(anchor_, ZEVP_DPLOG_TCP_NO_METAFILE, host.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void NewConnections::giveUp(const Waiting& connection) {
  if (connection.known || mode_ == PartnerMode::API)
    dropKnown(connection);
  else
    refuseSilent(connection);
}

void NewConnections::dropKnown(const Waiting& connection) {
  TRC(TRC_DETAIL, ">>>>> TCP connection from %s[%d] ended before its first data", DottedAddress(connection.peer).c_str(),
      ntohs(connection.peer.sin_port));
  ZEVP_UpdateStatLogSockIO(-1, 0);
  ZEV0_CloseTheSocket(connection.socket);
}

void NewConnections::abandon(const Waiting& connection) {
  TRC(TRC_ERROR,
      "*** TCP connection abandoned. Unable to initialize IO entry. Possibly missing SOURCE statement for "
      "connection partner.");
  ZEV0_CloseTheSocket(connection.socket);
}

void NewConnections::firstData(const Waiting& connection, int received) {
  if (mode_ == PartnerMode::API) {
    firstRequest(connection, received);
    return;
  }
  // Reading the association record may convert the bytes in place, so it works on a copy.
  std::string bytes(receive_, static_cast<size_t>(received));
  if (connection.known) {
    // Still known (an association record it sends anyway is skipped with its records).
    IOEntry* partner = knownPartner(connection.peer);
    // The look-up is repeated because the partner may have changed since accept. When it no longer
    // matches, the connection must identify itself with an association record like a new one.
    if (partner != nullptr) {
      bind(connection.socket, connection.peer, partner, received, bytes);
      return;
    }
  }
  AssociationRecord association = ReadAssociationRecord(bytes);
  // A record is looked for before the duplicate test, so a second program on a connected partner's
  // host can still reach its own application.
  if (!association.present && connectedPartner(connection.peer) != nullptr) {
    closeDuplicate(connection.socket);
    return;
  }
  IOEntry* partner = nullptr;
  if (association.present)
    partner = PartnerOfAssociation(anchor_, association, connection.peer, "TCP");
  else
    RefuseWithoutAssociation(anchor_, connection.peer, "TCP");
  if (partner == nullptr) {
    abandon(connection);
    return;
  }
  // With 20 bytes received and the record ending at 8, the last 12 go on as input, while the
  // acknowledgement still counts all 20. The min keeps substr from throwing if end lies beyond the
  // bytes.
  bind(connection.socket, connection.peer, partner, received, bytes.substr(std::min(association.end, bytes.size())));
}

void NewConnections::firstRequest(const Waiting& connection, int received) {
  ZEVP_ConvertBufferToLocal(receive_, received, 0);
  int refusal = ZEVP_UnassociatedRequestRefusal(receive_, received);
  if (refusal != ZEVP_API_DONE) {
    // Answered as a session would answer it; the connection waits on for a request it takes.
    ZEVP_UpdateStatLogAPIcalls(1);
    ZEVP_SendAPIreply(anchor_, connection.socket, nullptr, refusal, nullptr, 0);
    waiting_.push_back(connection);
    return;
  }
  IOEntry* partner = knownPartner(connection.peer);
  if (partner == nullptr) {
    // The limit applies only where a new source would be made; a partner found on the API list is
    // used without it. The reply has to go out before the close, as it travels over this same
    // socket.
    if (tcpSessions() >= ZEVP_TCP_SESSIONS_MAX) {
      TRC(TRC_ERROR, "*** %zu API sessions over TCP are open: the session of %s[%d] refused", ZEVP_TCP_SESSIONS_MAX,
          DottedAddress(connection.peer).c_str(), ntohs(connection.peer.sin_port));
      ZEVP_UpdateStatLogAPIcalls(1);
      ZEVP_SendAPIreply(anchor_, connection.socket, nullptr, ZEVP_API_NO_SESSION, nullptr, 0);
      ZEVP_UpdateStatLogSockIO(-1, 0);
      ZEV0_CloseTheSocket(connection.socket);
      return;
    }
    partner = openSession(anchor_, connection.peer);
  }
  if (partner == nullptr) {
    abandon(connection);
    return;
  }
  // Zero bytes are passed, so bind sends no receive acknowledgement; the request itself goes to
  // the state machine below, after its verb is stored in the partner.
  if (!bind(connection.socket, connection.peer, partner, 0, {})) return;
  BSV1_GetLock(&partner->Lock);
  partner->APIverb = ZEVP_ExtractAPIcallType(receive_, received);
  BSV1_ReleaseLock(&partner->Lock);
  Routines().processSockRequestByState(anchor_, server_, partner, received, receive_);
}

// The list's lock is taken first and each partner's inside it, the order the partner look-ups use
// too. Reversing it in one place could deadlock the two.
size_t NewConnections::tcpSessions() const {
  PartnerList partners = PartnersOf(anchor_, mode_);
  size_t sessions = 0;
  BSV1_GetLock(partners.lock);
  for (IOEntry* partner = *partners.head; partner != nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    if (partner->Source != nullptr && partner->Source->Dynamic != 0 && HasTCPconnection(partner)) ++sessions;
    BSV1_ReleaseLock(&partner->Lock);
  }
  BSV1_ReleaseLock(partners.lock);
  return sessions;
}

bool NewConnections::bind(int socket, const sockaddr_in& peer, IOEntry* partner, int received,
                          const std::string& records) {
  if (connected(partner)) {
    closeDuplicate(socket);
    return false;
  }
  // Giving the socket twice marks the partner as a TCP one: HasTCPconnection tests the second, the
  // connection socket.
  BindPartner(partner, socket, socket, peer);
  BSV1_GetLock(&partner->Lock);
  partner->RecordLength = kConnectionRecordLength;
  BSV1_ReleaseLock(&partner->Lock);
  SourceEntry* source = partner->Source;
  TakeSourceForPeer(source, server_, peer);
  if (received > 0) ZEVP_SendReceivedDataAck(partner, static_cast<uint32_t>(received));
  EngineRoutines& routines = Routines();
  // An API source stops at connected here. The accepted message, the wait for the DCH and the
  // handling of first records below are for socket partners.
  if (mode_ == PartnerMode::API) {
    routines.updateSourceEntryState(source, ZEVP_Connected);
    return true;
  }
  const TableEntry* group = source->Table;
  std::string host = PeerHostName(peer);
  routines.sendDPlogMessage(anchor_, ZEVP_DPLOG_TCP_ACCEPTED, host.c_str(), DottedAddress(peer).c_str(),
                            PortText(peer).c_str(), group != nullptr ? group->Application->ApplName : nullptr,
                            group != nullptr ? group->TableName : nullptr);
  routines.queueAndWaitDCHstatus(anchor_, server_, source);
  // Only an active source may move on to input. If it did not get there the result is still true,
  // because it reports the binding, not the source's state.
  if (ZEVP_SourceStateOf(source) != ZEVP_Active) {
    TRC(TRC_ERROR, "*** dp_online failed for %s", NodeNameOf(source));
    return true;
  }
  routines.updateSourceEntryState(source, ZEVP_Input);
  // The last argument says whether the receive filled the buffer, so it compares received and not
  // the size of records, which is smaller once an association record is cut off. An empty result
  // leaves nothing to process yet.
  std::string now =
      unfinished_->take(partner, records.data(), static_cast<int>(records.size()), received == receiveSize_);
  if (!now.empty()) routines.processSockRequestByState(anchor_, server_, partner, static_cast<int>(now.size()), now.data());
  return true;
}

}  // namespace zevp
