// TCP sessions: a handle connected to the API data provider sends its requests on the
// connection and waits for each reply without a time-out.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "api_trace.h"
#include "handles.h"
#include "records.h"
#include "socket_waits.h"
#include "status_codes.h"

namespace zevpapi {

namespace {

constexpr int kConnectWaitSeconds = 3;

// Closes through the handle, so the handle must already hold the socket when this is called.
int Abandon(APIhandle* handle, int status) {
  CloseSessionSocket(handle);
  return status;
}

// Connected only once the pending connect has ended without an error: a refused one
// makes the socket writable as well.
bool ConnectCompleted(int socket) {
  const Clock::time_point deadline = DeadlineIn(kConnectWaitSeconds);
  if (!AwaitSocket(socket, POLLOUT, &deadline)) {
    TraceStep("session", "connection not made within %d seconds", kConnectWaitSeconds);
    return false;
  }
  // SO_ERROR holds the outcome of the pending connect, with 0 for success. If the query itself
  // fails, its errno takes that place, so the connection counts as failed.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  TraceStep("session", "connection ended with error %d", error);
  return error == 0;
}

// Resolves the data provider's address again for each session, refreshing the anchor's copy, then
// binds, connects and waits. The handle is marked connected only after the last step.
int OpenTCP(APIhandle* handle) {
  int status = ZEVP_GetAPIdpAddr(reinterpret_cast<sockaddr*>(&DPAA->dpAddress));
  if (status != kSuccess) return status;
  int socket = ZEVP_OpenSocket(SOCK_STREAM);
  if (socket < 0) return kConnectFailed;  // without a socket there is no connection
  // Stored before anything else can fail, because Abandon closes the socket it finds in the
  // handle.
  handle->sessionSocket = socket;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // The port in the zeroed address is 0, so the system picks a free one. Binding before the
  // connect makes that port readable at once.
  if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    TraceStep("session", "bind failed, errno %d", errno);
    return Abandon(handle, kBindFailed);
  }
  socklen_t length = sizeof local;
  getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
  // The key is the local port just assigned, in host byte order.
  handle->sessionKey = ntohs(local.sin_port);
  // EAGAIN and EINPROGRESS are not taken as failures: the connect may still be pending, and
  // ConnectCompleted decides how it ended.
  if (connect(socket, reinterpret_cast<const sockaddr*>(&DPAA->dpAddress), sizeof DPAA->dpAddress) != 0 &&
      errno != EAGAIN && errno != EINPROGRESS) {
    TraceStep("session", "connect failed, errno %d", errno);
    return Abandon(handle, kConnectFailed);
  }
  if (!ConnectCompleted(socket)) return Abandon(handle, kConnectFailed);
  handle->connected = 1;
  TraceStep("session", "socket %d connected, key %u", socket, handle->sessionKey);
  return kSuccess;
}

// A sessionSocket of 0 means that no session is open; anything else refuses a second open, which
// would overwrite the socket in use. The anchor's transport letter then picks the way to connect.
int OpenSession(APIhandle* handle) {
  if (DPAA == nullptr || !HandlePassesCheck(handle)) return kInvalidHandle;
  if (handle->sessionSocket != 0) return kSessionOpen;
  if (DPAA->transport == 'I') return ZEVP_OpenTCP(handle);
  if (DPAA->transport == 'R') return ZEVP_OpenRPC(handle);
  return kStartupConfigurationError;
}

}  // namespace

}  // namespace zevpapi

using zevpapi::CallScope;

// Repeats the null checks because this entry can be called without passing through OpenSession.
extern "C" int ZEVP_OpenTCP(APIhandle* handle) {
  if (handle == nullptr || DPAA == nullptr) return zevpapi::kInvalidHandle;
  return zevpapi::OpenTCP(handle);
}

// Makes no connection and leaves the handle alone; the status tells the caller that the transport
// is RPC.
extern "C" int ZEVP_OpenRPC(APIhandle*) { return zevpapi::kRpcTransport; }

extern "C" int dp_OpenSession(APIhandle* handle, int* status) {
  CallScope call("dp_OpenSession", status);
  return call.finish(zevpapi::OpenSession(handle));
}

// A handle that passes the check gives kSuccess, as the close reports no status of its own.
extern "C" int dp_CloseSession(APIhandle* handle, int* status) {
  CallScope call("dp_CloseSession", status);
  if (!zevpapi::HandlePassesCheck(handle)) return call.finish(zevpapi::kInvalidHandle);
  zevpapi::CloseSessionSocket(handle);
  return call.finish(zevpapi::kSuccess);
}
