// The server's side of one call: the registered interfaces and the answer to a
// request.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "datagram.h"

namespace rpc {

// Answers the request (its header and body as parsed) from the caller through send: the
// reply, or a fault when the call cannot be routed or its stub faults; nothing for a copy
// of a call that is being served. The call counts as served until send has returned, so
// a copy resent meanwhile is not served again after an unregister and its fault cannot
// overtake the reply.
void AnswerRequest(const PacketHeader& request, const uint8_t* body, size_t bodyLength, const sockaddr_in& caller,
                   const std::function<void(const std::vector<uint8_t>&)>& send);

// Drops every registration (the server is taken down).
void DropRegistrations();

}  // namespace rpc
