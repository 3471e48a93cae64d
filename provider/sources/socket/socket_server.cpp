/*
 * Runs the thread that serves socket or API partners: it opens a UDP and a listening TCP socket,
 * polls and serves in passes until the termination flag is set, then takes its partners offline.
 * The definition lock is held while the poll list is built and while ready sockets are served, but
 * not during the wait, so other threads get their turn there. One receive buffer is shared by the
 * loop and its connections. The calls go start, run, shutDown; a failed start skips the other two.
 */
#include "socket_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "input_ports.h"
#include "io_entry.h"
#include "metafile_socket_io.h"
#include "partner_sources.h"
#include "process_entry.h"
#include "select_interrupt.h"
#include "shutdown_request.h"
#include "socket_log_numbers.h"
#include "socket_server_loop.h"
#include "source_entry.h"
#include "start_failure.h"
#include "statistics.h"
#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/env.h"
#include "zev0/sockets.h"

TRC_UNIT();

namespace zevp {

namespace {

constexpr int kDefaultExpiryFactor = 5;

int64_t expiryFactor() {
  return zev0::NumberSetting("ZEVP_DP_EXPIRE_FACTOR", kDefaultExpiryFactor);
}

void runServerThread(ProcessEntry* entry, bool api) {
  DPAB* anchor = entry->anchor;
  unsigned long thread = BSV1_ThreadID();
  entry->threadId = thread;
  if (api)
    TRC(TRC_DETAIL, ">>>>> DP Socket API server process started. Thread: %lX", thread);
  else
    TRC(TRC_DETAIL, ">>>>> DP socket server process started. Thread: %lX", thread);
  // Held for the thread's whole life: others wait for its end by taking it.
  BSV1_GetLock(&entry->TerminationLock);
  // Must be set before the server loop is built, because its constructor derives the mode from
  // this entry.
  if (api && entry->processType == ZEV_DP_ASFS) entry->processType = ZEV_DP_APIS;
  ZEVP_CommonSocketServer(anchor, entry);
  BSV1_ReleaseLock(&entry->TerminationLock);
  // Follows the unlock, as the lock is part of the entry. Nothing below reads the entry any more:
  // the traces use the local thread number.
  ZEVP_ReleaseProcessResources(anchor, entry);
  if (api)
    TRC(TRC_DETAIL, ">>>>> DP Socket API server process ended. Thread: %lX", thread);
  else
    TRC(TRC_DETAIL, ">>>>> DP socket server process ended. Thread: %lX", thread);
  ZEVP_EndThread();
}

// Errors and hang-ups count as readable, so that the receive that follows finds out about them.
// poll reports them although only POLLIN is asked for.
bool readable(const pollfd& watched) { return (watched.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0; }

}  // namespace

// The buffer is one byte longer than the size given to the connections, which leaves room for a
// zero behind a full receive. They keep a pointer into it, so it must not be resized later.
SocketServerLoop::SocketServerLoop(DPAB* anchor, ProcessEntry* entry)
    : anchor_(anchor),
      entry_(entry),
      mode_(ServerModeOf(entry)),
      expiryFactor_(expiryFactor()),
      receive_(ZEVP_RECEIVE_SIZE + 1),
      connections_(anchor, entry, receive_.data(), ZEVP_RECEIVE_SIZE, &unfinished_) {}

// A negative number means not open. The sockets are closed here and not in shutDown.
SocketServerLoop::~SocketServerLoop() {
  if (listen_ >= 0) ZEV0_CloseTheSocket(listen_);
  if (udp_ >= 0) ZEV0_CloseTheSocket(udp_);
}

char* SocketServerLoop::clearedBuffer() {
  std::fill(receive_.begin(), receive_.end(), '\0');
  return receive_.data();
}

bool SocketServerLoop::start() {
  const bool api = mode_ == PartnerMode::API;
  InputSockets sockets = OpenInputSockets(anchor_->dpType, api ? InputPort::api : InputPort::socket);
  // A text in refusal is the sign of failure. The reason is noted before the shutdown is
  // requested, and no socket is stored.
  if (!sockets.refusal.empty()) {
    TRC(TRC_ERROR, "***** cannot open the sockets for Socket/API DP processing, socket communication impossible");
    NoteStartFailure(anchor_->dpType, sockets.refusal);
    RequestShutdown(anchor_);
    return false;
  }
  udp_ = sockets.udp;
  listen_ = sockets.tcp;
  std::string ports = std::to_string(sockets.port) + " both TCP and UDP";
  // Counts the UDP and the TCP socket; shutDown takes the same two off again.
  ZEVP_UpdateStatLogSockIO(2, 0);
  Routines().sendDPlogMessage(anchor_, ZEVP_DPLOG_SERVER_LISTENING, api ? "Socket API Server" : "Socket",
                              ports.c_str(), nullptr, nullptr, nullptr);
  anchor_->inputServerListening = 1;
  return true;
}

// The flag is looked at only between passes, which is why each pass limits its wait.
void SocketServerLoop::run() {
  while (entry_->terminationFlag == 0) pass();
}

void SocketServerLoop::watchPartners(std::vector<pollfd>* watched) {
  PartnerList partners = PartnersOf(anchor_, mode_);
  BSV1_GetLock(partners.lock);
  for (IOEntry* partner = *partners.head; partner != nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    // Equal numbers mark a partner that has a connection of its own. The UDP socket is added once
    // by pass, not per partner.
    if (partner->Active != 0 && partner->Socket > 0 && partner->Socket == partner->ConnectionSocket) {
      watched->push_back({partner->Socket, POLLIN, 0});
      TRC(TRC_UNIT_DETAIL, "sock %d add to select mask", partner->Socket);
    }
    BSV1_ReleaseLock(&partner->Lock);
  }
  BSV1_ReleaseLock(partners.lock);
}

void SocketServerLoop::pass() {
  std::vector<pollfd> watched;
  // Fixed for the whole pass, so that the listener is accepted from only if it was also polled.
  const bool listening = listen_ >= 0 && listenerRest_.watched();
  BSV1_GetLock(&anchor_->applDefinitionLock);
  if (udp_ >= 0) watched.push_back({udp_, POLLIN, 0});
  if (listening) watched.push_back({listen_, POLLIN, 0});
  watchPartners(&watched);
  connections_.watch(&watched);
  BSV1_ReleaseLock(&anchor_->applDefinitionLock);
  ZEVP_UpdateStatLogSockIO(0, 1);

  int64_t timeout = ZEVP_TERMINATION_LOOK_MS;
  int64_t deadline = connections_.nextDeadlineMs();
  // The shortest limit wins: with a look interval of 1000 ms, for instance, a deadline in 300 and
  // a listener rest of 50, the wait is 50. A negative deadline means there is none; passed on to
  // poll it would wait without end.
  if (deadline >= 0) timeout = std::min(timeout, deadline);
  if (listen_ >= 0 && !listening) timeout = std::min<int64_t>(timeout, listenerRest_.restLeftMs());
  int ready = poll(watched.data(), watched.size(), static_cast<int>(timeout));
  TRC(TRC_UNIT_DETAIL, ">>>>> Socket select completed. nfds=%d errno %d", ready, ready < 0 ? errno : 0);
  if (ready < 0) {
    // Interrupted or failed, the wait tells nothing: no pass.
    if (errno != EINTR) TRC(TRC_ERROR, "***** Socket server poll failed, errno %d", errno);
    return;
  }
  // After a timeout the set is empty but the pass goes on, so connections_.serve is still called.
  std::unordered_set<int> readySockets;
  for (const pollfd& socket : watched)
    if (readable(socket)) readySockets.insert(socket.fd);

  BSV1_GetLock(&anchor_->applDefinitionLock);
  // erase tests and removes in one step, so neither the UDP socket nor a polled listener is still
  // in the set when the connections are served.
  if (udp_ >= 0 && readySockets.erase(udp_) != 0) receiveDatagrams();
  servePartners(&readySockets);
  if (listening && readySockets.erase(listen_) != 0) {
    TRC(TRC_DETAIL, "sock %d selected for inbound TCP connection", listen_);
    // Limited per pass, so that a rush of new connections cannot hold up the partners already
    // connected.
    int accepted = 0;
    while (accepted < ZEVP_CONNECTIONS_PER_PASS && connections_.accept(listenerRest_, listen_)) ++accepted;
  }
  connections_.serve(readySockets);
  BSV1_ReleaseLock(&anchor_->applDefinitionLock);
}

// Collects the partners under the list's lock and works on them after it is released. A partner
// can be in both lists: it is taken offline and unbound first, and released only in the second
// loop.
void SocketServerLoop::shutDown() {
  BSV1_GetLock(&anchor_->applDefinitionLock);
  PartnerList partners = PartnersOf(anchor_, mode_);
  std::vector<IOEntry*> bound;
  std::vector<IOEntry*> dynamic;
  BSV1_GetLock(partners.lock);
  for (IOEntry* partner = *partners.head; partner != nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    if (partner->Socket > 0) bound.push_back(partner);
    if (partner->Source != nullptr && partner->Source->Dynamic != 0) dynamic.push_back(partner);
    BSV1_ReleaseLock(&partner->Lock);
  }
  BSV1_ReleaseLock(partners.lock);
  // The offline requests wait for the DCH client: not under the list's lock.
  for (IOEntry* partner : bound) {
    TRC(TRC_DETAIL, ">>>>> Socket/API server performs dp_offline at shutdown for %s",
        DottedAddress(partner->PartnerAddress).c_str());
    // Inactive together with 0 bytes and a null buffer asks for offline without a reply. The
    // connection is closed only after that.
    Routines().updateSourceEntryState(partner->Source, ZEVP_Inactive);
    Routines().processSockRequestByState(anchor_, entry_, partner, 0, nullptr);
    BSV1_GetLock(&partner->Lock);
    if (HasTCPconnection(partner)) ZEV0_CloseTheSocket(partner->ConnectionSocket);
    partner->ConnectionSocket = 0;
    UnbindPartner(partner);
    BSV1_ReleaseLock(&partner->Lock);
  }
  for (IOEntry* partner : dynamic) {
    // Dropped while the pointer is still valid, as the kept bytes are stored under the partner's
    // address.
    unfinished_.forget(partner);
    ReleaseDynamicPartner(anchor_, partner);
  }
  BSV1_ReleaseLock(&anchor_->applDefinitionLock);
  ZEVP_UpdateStatLogSockIO(-2, 0);
  // With type ZEV_DP_ASFS the flag stays set when this server ends.
  if (anchor_->dpType != ZEV_DP_ASFS) anchor_->inputServerListening = 0;
}

}  // namespace zevp

void ZEVP_SocketServer(ProcessEntry* entry) { zevp::runServerThread(entry, false); }

void ZEVP_SOCKpgmAPIServer(ProcessEntry* entry) { zevp::runServerThread(entry, true); }

void ZEVP_CommonSocketServer(DPAB* anchor, ProcessEntry* entry) {
  // A local object, so its destructor closes the sockets however this function returns.
  zevp::SocketServerLoop loop(anchor, entry);
  if (!loop.start()) return;
  loop.run();
  loop.shutDown();
}
