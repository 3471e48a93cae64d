// Stamping a socket's datagrams as they arrive. The system stamps arriving datagrams only
// while some socket of the host asks for stamps, and it switches stamping on a moment
// after the first one asks, in a task of its own that a busy host runs later still. Until
// then a datagram is stamped as it is read: two sockets read at their own pace would hand
// over stamps out of the order their datagrams arrived in.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>

enum class ArrivalStamps {
  kOnArrival,   // asked for, and the system stamps datagrams as they arrive
  kNotYet,      // asked for, but the system still stamps them as they are read
  kNotAskedFor  // the socket refused (errno tells)
};

// Asks for the socket's datagrams to be stamped, and waits (a few milliseconds at most,
// unless the host is far too busy) until the system stamps them as they arrive.
ArrivalStamps StampArrivals(int sockFD);

// recvfrom, and the system's stamp of the datagram received: nanoseconds since the epoch
// on the real-time clock, or none when it carries none.
ssize_t ReceiveStamped(int sockFD, void* data, size_t size, int flags, sockaddr_in* sender,
                       std::optional<int64_t>* realTimeStamp);
