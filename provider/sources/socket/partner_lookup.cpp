/*
 * Matches a peer's address to a partner record, by walking either one partner list or the sources
 * of one application. In a list, an exact port match beats a partner that accepts any port; in an
 * application, the first fitting source wins. The pointer is returned after the locks are
 * released, so a caller must check the partner's state again before acting on it.
 */
#include "partner_lookup.h"

#include "application_entry.h"
#include "io_entry.h"
#include "metafile_socket_io.h"
#include "partner_binding.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace {

bool sameHost(const IOEntry* partner, const sockaddr_in* address) {
  return partner->PartnerAddress.sin_addr.s_addr == address->sin_addr.s_addr;
}

bool unboundAnyPort(const IOEntry* partner) { return partner->Port == 0 && partner->Socket == 0; }

// A partner bound now is bound over one transport, its port that transport's; an
// unbound one's last port counts for either.
bool boundOverOther(const IOEntry* partner, zevp::PeerTransport transport) {
  // Take a partner bound over TCP from port 5000: a datagram from port 5000 of that host gets true
  // here, so portMatches ignores the bound port and the datagram is not taken for that
  // connection's peer.
  if (zevp::HasTCPconnection(partner)) return transport != zevp::PeerTransport::Connection;
  return partner->Socket != 0 && transport != zevp::PeerTransport::Datagram;
}

bool portMatches(IOEntry* partner, const sockaddr_in* address, zevp::PeerTransport transport) {
  BSV1_GetLock(&partner->Lock);
  // The fixed port counts for either transport; only the bound port depends on how the address
  // came.
  bool matches = partner->Port == address->sin_port ||
                 (partner->PartnerAddress.sin_port == address->sin_port && !boundOverOther(partner, transport));
  BSV1_ReleaseLock(&partner->Lock);
  return matches;
}

IOEntry* lookUpInList(const sockaddr_in* address, zevp::PeerTransport transport, BSV1_Lock* listLock,
                      IOEntry** listHead) {
  BSV1_GetLock(listLock);
  IOEntry* match = nullptr;
  int count = 0;
  for (IOEntry* partner = *listHead; partner != nullptr; partner = partner->NextOfKind) {
    TRC(TRC_UNIT_DETAIL, "IO spec %s %d %d %d", zevp::DottedAddress(partner->PartnerAddress).c_str(),
        ntohs(partner->Port), ntohs(partner->PartnerAddress.sin_port), partner->Active);
    if (!sameHost(partner, address) || !portMatches(partner, address, transport)) continue;
    // The walk goes on after the first match, because a second one makes the address ambiguous.
    if (count++ == 0) match = partner;
  }
  TRC(TRC_DETAIL, ">>>>> Match count %d", count);
  if (count > 1) {
    TRC(TRC_ERROR, "***** More than one IO Entry found for exact address %s[%d]", zevp::DottedAddress(*address).c_str(),
        ntohs(address->sin_port));
    // Two matches, say one partner with fixed port 5000 and another bound from 5000, give null.
    // The any-port search is then left out too, as it runs only for a count of 0.
    match = nullptr;
  } else if (count == 0) {
    for (IOEntry* partner = *listHead; partner != nullptr && match == nullptr; partner = partner->NextOfKind)
      if (sameHost(partner, address) && unboundAnyPort(partner)) match = partner;
  }
  BSV1_ReleaseLock(listLock);
  return match;
}

IOEntry* lookUpInApplication(const sockaddr_in* address, ApplicationEntry* application) {
  IOEntry* match = nullptr;
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* group = application->FirstTable; group != nullptr && match == nullptr; group = group->next) {
    BSV1_GetLock(&group->SourceListLock);
    for (SourceEntry* source = group->FirstSource; source != nullptr && match == nullptr; source = source->next) {
      IOEntry* partner = source->IO;
      if (partner == nullptr || !sameHost(partner, address)) continue;
      // Unlike the list search, a bound port does not count here: a partner with fixed port 0 that
      // is already bound is passed over even if the address is its own.
      if (unboundAnyPort(partner) || (partner->Port != 0 && partner->Port == address->sin_port)) match = partner;
    }
    BSV1_ReleaseLock(&group->SourceListLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
  return match;
}

}  // namespace

IOEntry* ZEVP_LookUpConnectedPartnerByAddr(const sockaddr_in* address, BSV1_Lock* listLock, IOEntry** listHead) {
  BSV1_GetLock(listLock);
  IOEntry* match = nullptr;
  for (IOEntry* partner = *listHead; partner != nullptr && match == nullptr; partner = partner->NextOfKind) {
    BSV1_GetLock(&partner->Lock);
    // The connection socket is tested because a datagram partner also has a nonzero Socket, the
    // server's UDP one.
    if (sameHost(partner, address) && partner->Port == 0 && partner->ConnectionSocket != 0 && partner->Active != 0)
      match = partner;
    BSV1_ReleaseLock(&partner->Lock);
  }
  BSV1_ReleaseLock(listLock);
  return match;
}

IOEntry* ZEVP_LookUpPartnerByAddr(const sockaddr_in* address, zevp::PeerTransport transport, BSV1_Lock* listLock,
                                  IOEntry** listHead, ApplicationEntry* application) {
  TRC(TRC_DETAIL, "Match input address ->%s port ->%d", zevp::DottedAddress(*address).c_str(), ntohs(address->sin_port));
  // With an application given, the transport and both list arguments are not used.
  return application != nullptr ? lookUpInApplication(address, application)
                                : lookUpInList(address, transport, listLock, listHead);
}
