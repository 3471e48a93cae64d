// Whether an address belongs to this host: the daemons serve only the host's own
// programs, and a data provider's console lets only them name files outside its work
// directory, so that no one on the network steers them at what they choose.
#pragma once

#include <netinet/in.h>

namespace zev0 {

// True for a loopback address (127.0.0.0/8) and for an IPv4 address of one of the
// host's interfaces, as they are now.
bool IsAddressOfThisHost(in_addr address);

}  // namespace zev0
