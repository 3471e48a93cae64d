/*
 * Fills a reply address and decides whether two of them belong to one requester.
 */
#include "waiter_reply_address.h"

#include <cstring>

bool WaiterReplyAddress::assign(const void* address, int addressLength, unsigned int sockFD, uint32_t generation) {
  if (addressLength < 0 || addressLength > kMaxAddressLength) return false;
  if (address == nullptr && addressLength != 0) return false;
  std::memset(clientAddr, 0, sizeof clientAddr);
  // memcpy must not get a null pointer, which is allowed here with length 0.
  if (addressLength > 0) std::memcpy(clientAddr, address, static_cast<size_t>(addressLength));
  clientAddrLen = addressLength;
  connectedSockFD = sockFD;
  connectionGeneration = generation;
  return true;
}

bool WaiterReplyAddress::sameRequester(const WaiterReplyAddress& other) const {
  if (connectedSockFD != other.connectedSockFD) return false;
  // The socket numbers are equal here, so the generation decides: socket 7 of generation 2 is not
  // socket 7 of generation 3.
  if (connectedSockFD != 0) return connectionGeneration == other.connectionGeneration;
  return clientAddrLen == other.clientAddrLen &&
         std::memcmp(clientAddr, other.clientAddr, static_cast<size_t>(clientAddrLen)) == 0;
}
