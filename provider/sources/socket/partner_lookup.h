// Finding the partner record of a datagram sender or a new connection by its address.
#pragma once

#include <netinet/in.h>

#include "bsv1.h"

struct ApplicationEntry;
struct IOEntry;

namespace zevp {

// How an address came: UDP and TCP number their ports apart, so a datagram sender and
// a connection from one port number are two peers.
enum class PeerTransport { Datagram, Connection };

}  // namespace zevp

// Addresses count by their IPv4 address, ports as they stand (network order).
// Without an application: the one partner of the list (under its lock) whose fixed
// port, or bound port over the address's transport, is the address's port (none when
// several are), else the first unbound one of that address whose fixed port is 0.
// With an application: the first partner of its sources, group by group, of that
// address that is unbound with fixed port 0, or whose fixed port is the address's port.
IOEntry* ZEVP_LookUpPartnerByAddr(const sockaddr_in* address, zevp::PeerTransport transport, BSV1_Lock* listLock,
                                  IOEntry** listHead, ApplicationEntry* application);

// The partner of the list, named by its host alone (fixed port 0), that holds a TCP
// connection from the address's host now, or null. A further connection from that
// host is its duplicate unless it brings an association record of its own.
IOEntry* ZEVP_LookUpConnectedPartnerByAddr(const sockaddr_in* address, BSV1_Lock* listLock, IOEntry** listHead);
