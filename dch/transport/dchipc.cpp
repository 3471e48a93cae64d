// The abstract DCH transport: serve or connect, the server thread and the request ring.
#include "dch/dchipc.h"

#include <new>

#include "trc1.h"
#include "zev0/threads.h"

// Starts a transport as server or client and passes requests through a ring. A server makes the
// ring, then a thread that runs IPCServer; a client runs IPCClient on the caller's thread and gets
// no ring. ipc_put_data and ipc_get_data go through ring() and record their outcome with
// ipcSetError, so callers learn of a failure from the transport's error and not from a return
// value.
TRC_UNIT();

namespace {

constexpr int kDefaultTimeout = 30;

}  // namespace

DCHipc::DCHipc(short typeOfService) : _typeOfService(typeOfService) {}

DCHipc::DCHipc() {
  TRC(TRC_ERROR, "Error: this constructor should not be used.");
  ipcSetError(1);
}

DCHipc::~DCHipc() {
  // A receive loop that never returns is left running: nothing stops it before the process ends.
  if (_serverThreadRunning) pthread_detach(_serverThread);
  if (_typeOfService == DCHIPC_SERVER) ipc_delete_cb();
}

int DCHipc::DCHtimeout() { return kDefaultTimeout; }

int DCHipc::startup(void* address, int connectTo) {
  switch (_typeOfService) {
    case DCHIPC_SERVER:
      TRC(TRC_DETAIL, "DCHipc SERVER Service initializing.");
      // The ring comes before the thread, so IPCServer finds it from its first moment. A failure
      // has already set the error that startup returns.
      if (ipc_new_cb() != 0) break;
      if (ZEV0_CreateThread(IPCServerThread, this, PTHREAD_CREATE_JOINABLE, &_serverThread) != 0) {
        TRC(TRC_ERROR, "Error: IPCServerThread thread failed creation.");
        ipcSetError(1);
        break;
      }
      // Set only once the thread exists: joining or detaching _serverThread without one would be
      // undefined.
      _serverThreadRunning = true;
      break;
    case DCHIPC_CLIENT:
    case DCHIPC_DCHCLIENT:
      TRC(TRC_DETAIL, "DCHipc CLIENT Service initializing.");
      ipcSetError(IPCClient(address, connectTo, _typeOfService));
      if (ipcGetError() != 0) TRC(TRC_ERROR, "Error: IPCClient failed.");
      break;
    default:
      TRC(TRC_ERROR, "Error: Invalid type of service for DCHipc: %d", _typeOfService);
      ipcSetError(1);
      break;
  }
  // For a server, 0 means only that the thread was started; a failure of IPCServer is recorded
  // later, from that thread.
  return ipcGetError();
}

void* DCHipc::IPCServerThread(void* channel) {
  auto* transport = static_cast<DCHipc*>(channel);
  if (transport->IPCServer() != 0) {
    TRC(TRC_ERROR, "Error: IPCServer initialization failure, cannot continue processing.");
    transport->ipcSetError(1);
  }
  return nullptr;
}

void DCHipc::joinServerThread() {
  if (!_serverThreadRunning) return;
  pthread_join(_serverThread, nullptr);
  // Keeps a second call from joining again and the destructor from detaching a thread already
  // joined.
  _serverThreadRunning = false;
}

int DCHipc::ipc_new_cb() {
  // With nothrow, lack of memory gives a null pointer and an error code instead of an exception
  // out of startup.
  _ipcCircularBuffer = new (std::nothrow) ipcCircularBuffer(this);
  if (_ipcCircularBuffer == nullptr) {
    TRC(TRC_ERROR, "Error: failed to allocate a circular buffer.");
    ipcSetError(1);
    return 1;
  }
  return 0;
}

void DCHipc::ipc_delete_cb() {
  delete _ipcCircularBuffer;
  // ring() tests for null, and deleting null does nothing, so a repeated call does no harm.
  _ipcCircularBuffer = nullptr;
}

// Only a server-mode transport has a ring.
ipcCircularBuffer* DCHipc::ring() {
  if (_ipcCircularBuffer == nullptr) TRC(TRC_ERROR, "Error: no circular buffer: type of service %d", _typeOfService);
  return _ipcCircularBuffer;
}

void DCHipc::ipc_put_data(int length, const void* message, const void* clientAddr, int clientAddrLen,
                          const char* clientName, unsigned int connectedSockFD, DCHmessageKind kind,
                          unsigned int connectionGeneration) {
  ipcCircularBuffer* buffer = ring();
  ipcSetError(buffer == nullptr ? 1
                                : buffer->put(length, message, clientAddr, clientAddrLen, clientName,
                                              connectedSockFD, kind, connectionGeneration));
}

void DCHipc::ipc_get_data(char** buffer, int* bufferSize, void* clientAddr, int* clientAddrLen, char* clientName,
                          unsigned int* connectedSockFD, DCHmessageKind* kind,
                          unsigned int* connectionGeneration) {
  ipcCircularBuffer* taken = ring();
  // Without a ring the error is 1 and the caller's outputs are not written, so the error must be
  // looked at before they are used.
  ipcSetError(taken == nullptr ? 1
                               : taken->get(buffer, bufferSize, clientAddr, clientAddrLen, clientName,
                                            connectedSockFD, kind, connectionGeneration));
}
