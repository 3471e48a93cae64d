// The kernel's tables of the IPv4 sockets in the calling process's network namespace
// (/proc/net/tcp, /proc/net/udp, the socket diagnostics): a test reads what a server has opened without
// talking to it, so that it disturbs nothing it goes on to check.
#pragma once

#include <string>

// True when a TCP socket whose local port is the port (any address) is in the state,
// as the kernel writes it ("0A" listening, "06" TIME_WAIT).
bool TcpSocketInState(unsigned short port, const std::string& state);

// True when a TCP socket listens on the port and a UDP socket is bound to it: a server
// of both is ready for either. That the port is no longer free tells less, as a server
// binds one before the other, and binds before it listens.
bool TcpAndUdpServed(unsigned short port);

// The accept queue of the namespace's TCP socket that listens on the port (any
// address), from the kernel's socket diagnostics, which list the listeners alone: on a
// busy machine the text table holds thousands of sockets.
struct AcceptQueue {
  bool listening = false;
  long waiting = 0;  // connections not yet accepted
  long backlog = 0;  // the most the listener holds
};
AcceptQueue TcpAcceptQueue(unsigned short port);
// Waits at most waitMs until the listener on the port has room in its accept queue for
// one more connection: a connect beyond the backlog is dropped and waits out the
// kernel's retry, a second and more, so that connections made one after another would
// be paced by the retries, not by the server.
void WaitForAcceptRoom(unsigned short port, int waitMs);

// True when no connection to the port waits for its server to close it (none is in
// CLOSE_WAIT): the server has let go of every connection whose peer closed it.
bool PeerClosedConnectionsDropped(unsigned short port);

// The inode of the TCP socket whose local port is localPort and whose peer's port is
// remotePort; 0 when there is none.
unsigned long TcpConnectionInode(unsigned short localPort, unsigned short remotePort);

// True when the namespace has a UDP socket bound to the port (any address).
bool UdpPortBound(unsigned short port);
// The bytes waiting in the receive queue of the namespace's UDP socket bound to the
// port; -1 when there is none.
long UdpReceiveQueue(unsigned short port);
