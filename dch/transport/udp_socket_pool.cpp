// The process-wide pool of UDP sockets that DCH clients borrow for one call each.
#include "udp_socket_pool.h"

#include <linux/sock_diag.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "bsv1.h"
#include "dch/channel_functions.h"
#include "dch/dch_protocol.h"
#include "dch/ipc_sock.h"
#include "trc1.h"
#include "zev0/sockets.h"
#include "zev0/threads.h"

TRC_UNIT();

namespace {

constexpr int kPoolWaitSeconds = 10;
constexpr unsigned kPauseAfterTimeoutSeconds = 3;
// A sender that keeps flooding a lent socket must not keep its borrower draining.
constexpr int kMaxDrainedDatagrams = 1024;
// Enough for the longest reply the server sends, as the system counts it; where the system
// allows less, the server's burst waits for room as the reader takes.
constexpr int kBurstReceiveBuffer = 4 * static_cast<int>(DCH_MAX_REPLY_SIZE);

struct UDPSockElement {
  short inUse;
  int sockFD;
  // Where the socket is bound: the address its server's replies come to.
  sockaddr_in bound;
  // The last borrower sent without reading a reply after: something may still come.
  bool drainDue;
  // Kept with the socket, so that a borrower sets it only when it needs another.
  int receiveTimeoutMs;
};

// Statically initialised: the pool's lock is usable before and after the pool is made.
pthread_mutex_t UDPSockLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t UDPSockCond = PTHREAD_COND_INITIALIZER;
UDPSockElement* UDPSockList = nullptr;
int poolSize = 0;
// Set once the pool has been made (or tried): it is made only once per process.
int _envDCHUDPInit = 0;

// A socket on a free port, with the receive buffer for a burst where the system allows it.
int openPoolSocket(sockaddr_in* bound) {
  *bound = sockaddr_in{};
  int sockFD = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, bound, 0);
  if (sockFD < 0) return sockFD;
  int size = kBurstReceiveBuffer;
  if (setsockopt(sockFD, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0 &&
      setsockopt(sockFD, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
    TRC(TRC_DETAIL, "UDP socket %d keeps its receive buffer: errno=%d", sockFD, errno);
  socklen_t length = sizeof *bound;
  if (getsockname(sockFD, reinterpret_cast<sockaddr*>(bound), &length) != 0) *bound = sockaddr_in{};
  return sockFD;
}

// What the socket's receive buffer can take now; false when the system does not say.
bool roomOf(int sockFD, int* room) {
  uint32_t memory[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof memory;
  if (getsockopt(sockFD, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0 ||
      length < (SK_MEMINFO_RCVBUF + 1) * sizeof memory[0])
    return false;
  uint32_t taken = memory[SK_MEMINFO_RMEM_ALLOC];
  uint32_t size = memory[SK_MEMINFO_RCVBUF];
  *room = taken == 0 ? INT_MAX : taken >= size ? 0 : static_cast<int>(std::min<uint32_t>(size - taken, INT_MAX));
  return true;
}

int firstFreeElement() {
  for (int element = 0; element < poolSize; ++element) {
    if (UDPSockList[element].inUse == 0) return element;
  }
  return -1;
}

// A reply that came after its caller stopped reading would otherwise be the next
// borrower's answer.
void drain(int sockFD) {
  char discard[16];
  int drained = 0;
  while (drained < kMaxDrainedDatagrams && recv(sockFD, discard, sizeof discard, MSG_DONTWAIT) >= 0) ++drained;
  if (drained > 0) TRC(TRC_DETAIL, "UDP socket %d: %d late datagrams discarded", sockFD, drained);
}

// Under the lock. The new socket is opened while the old one still holds its port, so
// that it cannot get that port (a failed open is tried again at the next borrow).
void replaceSpoiled(UDPSockElement& element) {
  int fresh = openPoolSocket(&element.bound);
  TRC(TRC_DETAIL, "UDP socket %d given up on a reply: replaced by socket %d", element.sockFD, fresh);
  ZEV0_CloseTheSocket(element.sockFD);
  element.sockFD = fresh;
  element.drainDue = false;
  element.receiveTimeoutMs = IPCSOCK_RECEIVE_TIMEOUT_NOT_SET;
}

// Under the lock: the first free element, waiting while none is. -1 when the wait failed;
// the lock is then held only when *locked says so.
int waitForFreeElement(const void* tag, bool* locked) {
  int element;
  while ((element = firstFreeElement()) < 0) {
    int rc = ZEV0_ConditionTimedWait(&UDPSockCond, &UDPSockLock, kPoolWaitSeconds);
    if (rc == 0) continue;
    if (rc != ETIMEDOUT) {
      TRC(TRC_ERROR, "Error: pthread_cond_wait failed. rc=%d errno=%d", rc, errno);
      return -1;
    }
    TRC(TRC_DETAIL, "Wait timeout on UDP sock pool - errno=%d", errno);
    if (ZEVA_ReleaseLock(&UDPSockLock, tag) != 0) continue;
    BSV1_Sleep(kPauseAfterTimeoutSeconds);
    if (ZEVA_GetLock(&UDPSockLock, tag) != 0) {
      TRC(TRC_ERROR, "Error: unable to re-acquire lock");
      *locked = false;
      return -1;
    }
  }
  return element;
}

}  // namespace

int UDPSockPool::make(int count) {
  if (_envDCHUDPInit != 0) return UDPSockList != nullptr ? 0 : 1;
  _envDCHUDPInit = 1;
  UDPSockElement* list = count > 0 ? new (std::nothrow) UDPSockElement[count] : nullptr;
  if (list == nullptr) {
    TRC(TRC_ERROR, "Error: allocation of %d UDPSockElement failed", count);
    return 1;
  }
  for (int element = 0; element < count; ++element) {
    list[element].inUse = 0;
    list[element].sockFD = openPoolSocket(&list[element].bound);
    list[element].drainDue = false;
    list[element].receiveTimeoutMs = IPCSOCK_RECEIVE_TIMEOUT_NOT_SET;
  }
  // Published under the lock: a transport of another kind may be asking holds() meanwhile.
  ZEVA_GetLock(&UDPSockLock, nullptr);
  UDPSockList = list;
  poolSize = count;
  ZEVA_ReleaseLock(&UDPSockLock, nullptr);
  return 0;
}

int UDPSockPool::borrow(const void* tag, int* receiveTimeoutMs) {
  if (ZEVA_GetLock(&UDPSockLock, tag) != 0) {
    TRC(TRC_ERROR, "Error: pthread_cond_lock failed. errno=%d", errno);
    return IPCSOCK_NO_SOCKET;
  }
  // Without a pool a borrower would wait for ever.
  if (poolSize == 0) {
    TRC(TRC_ERROR, "Error: there is no UDP socket pool to borrow from");
    ZEVA_ReleaseLock(&UDPSockLock, tag);
    return IPCSOCK_NO_SOCKET;
  }
  bool locked = true;
  int element = waitForFreeElement(tag, &locked);
  int sockFD = IPCSOCK_NO_SOCKET;
  bool drainDue = false;
  if (element >= 0) {
    UDPSockElement& lent = UDPSockList[element];
    lent.inUse = 1;
    // A socket that failed to open when the pool was made gets another chance.
    if (lent.sockFD < 0) {
      lent.sockFD = openPoolSocket(&lent.bound);
      lent.receiveTimeoutMs = IPCSOCK_RECEIVE_TIMEOUT_NOT_SET;
    }
    sockFD = lent.sockFD;
    *receiveTimeoutMs = lent.receiveTimeoutMs;
    drainDue = lent.drainDue;
    lent.drainDue = false;
  }
  if (locked) ZEVA_ReleaseLock(&UDPSockLock, tag);
  if (sockFD >= 0 && drainDue) drain(sockFD);
  return sockFD;
}

int UDPSockPool::giveBack(int sockFD, const void* tag, bool spoiled, bool sentSinceRead, int receiveTimeoutMs) {
  if (ZEVA_GetLock(&UDPSockLock, tag) != 0) {
    TRC(TRC_ERROR, "Error: pthread_cond_lock failed. errno=%d", errno);
    return 1;
  }
  bool found = false;
  for (int element = 0; element < poolSize && !found; ++element) {
    if (UDPSockList[element].sockFD != sockFD) continue;
    if (spoiled) {
      replaceSpoiled(UDPSockList[element]);
    } else {
      UDPSockList[element].drainDue = sentSinceRead;
      UDPSockList[element].receiveTimeoutMs = receiveTimeoutMs;
    }
    UDPSockList[element].inUse = 0;
    found = true;
  }
  ZEVA_ReleaseLock(&UDPSockLock, tag);
  if (!found) {
    TRC(TRC_ERROR, "Error: UDP socket %d not found.", sockFD);
    return 1;
  }
  int rc = pthread_cond_signal(&UDPSockCond);
  if (rc != 0) {
    TRC(TRC_ERROR, "Error: pthread_cond_signal failed. rc=%d errno=%d", rc, errno);
    return 1;
  }
  return 0;
}

bool UDPSockPool::holds(int sockFD) {
  // Better to leave an own socket open than to close one that others borrow.
  if (ZEVA_GetLock(&UDPSockLock, nullptr) != 0) return true;
  bool held = false;
  for (int element = 0; element < poolSize && !held; ++element) held = UDPSockList[element].sockFD == sockFD;
  ZEVA_ReleaseLock(&UDPSockLock, nullptr);
  return held;
}

// Under the lock, so that the socket asked is the one bound there, not one that took its
// descriptor since.
bool UDPSockPool::receiveRoom(const sockaddr_in& address, int* room) {
  if (ZEVA_GetLock(&UDPSockLock, nullptr) != 0) return false;
  bool known = false;
  for (int element = 0; element < poolSize; ++element) {
    const UDPSockElement& each = UDPSockList[element];
    if (each.sockFD < 0 || each.bound.sin_port != address.sin_port ||
        each.bound.sin_addr.s_addr != address.sin_addr.s_addr)
      continue;
    known = roomOf(each.sockFD, room);
    break;
  }
  ZEVA_ReleaseLock(&UDPSockLock, nullptr);
  return known;
}
