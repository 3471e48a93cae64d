/*
 * Keeps the process's handles in one chain that hangs from DPAA, and gives out, checks, resets and
 * frees them. The exported calls that take a handle to reset or free validate it first, then work
 * through the zevpapi functions. The chain look-up compares addresses and never reads through the
 * pointer it is given, so a handle already freed can be refused.
 */
#include "handles.h"

#include <cstdlib>

#include "anchor.h"
#include "api_trace.h"
#include "status_codes.h"

namespace zevpapi {

int AllocateHandle(APIhandle** result) {
  *result = nullptr;
  int status = EnsureAnchor();
  if (status != kSuccess) return status;
  auto* handle = static_cast<APIhandle*>(std::calloc(1, sizeof(APIhandle)));
  if (handle == nullptr) return kNoHandleStorage;
  // A blank begin delimiter means none, but a blank end delimiter is a real one: the value 12 is
  // formatted as 12 and a blank.
  handle->beginDelimiter = ' ';
  handle->endDelimiter = ' ';
  APIhandle** end = &DPAA->handles;
  while (*end != nullptr) end = &(*end)->next;
  *end = handle;
  *result = handle;
  return kSuccess;
}

bool HandleIsKnown(const APIhandle* handle) {
  if (DPAA == nullptr || handle == nullptr) return false;
  for (const APIhandle* each = DPAA->handles; each != nullptr; each = each->next)
    if (each == handle) return true;
  return false;
}

bool HandlePassesCheck(const APIhandle* handle) {
  return handle != nullptr && (BypassInputValidation != 0 || HandleIsKnown(handle));
}

void CloseSessionSocket(APIhandle* handle) {
  // Connected mode ends with its session: a later datagram request waits for its reply
  // no longer than the request wait.
  handle->connected = 0;
  if (handle->sessionSocket == 0) return;
  ZEVP_CloseSocket(handle->sessionSocket);
  handle->sessionSocket = 0;
}

// Unlinking comes first, so the chain never points at freed memory; the buffers go before the
// handle that holds their chain.
void ReleaseHandle(APIhandle* handle) {
  if (DPAA != nullptr) {
    for (APIhandle** link = &DPAA->handles; *link != nullptr; link = &(*link)->next) {
      if (*link == handle) {
        *link = handle->next;
        break;
      }
    }
  }
  CloseSessionSocket(handle);
  if (handle->requestSocket != 0) ZEVP_CloseSocket(handle->requestSocket);
  for (APIbuffer* block = handle->buffers; block != nullptr;) {
    APIbuffer* next = block->next;
    std::free(block);
    block = next;
  }
  std::free(handle);
}

// A given handle is taken unchecked, with status 0, so callers validate it before.
HandleInUse::HandleInUse(APIhandle* given) : handle_(given), temporary_(given == nullptr) {
  if (temporary_) status_ = AllocateHandle(&handle_);
}

HandleInUse::~HandleInUse() {
  if (temporary_ && handle_ != nullptr) ReleaseHandle(handle_);
}

}  // namespace zevpapi

using zevpapi::CallScope;

extern "C" APIhandle* dp_AllocateHandle(int* status) {
  CallScope call("dp_AllocateHandle", status);
  APIhandle* handle = nullptr;
  call.finish(zevpapi::AllocateHandle(&handle));
  return handle;
}

extern "C" int dp_FreeHandle(APIhandle* handle, int* status) {
  CallScope call("dp_FreeHandle", status);
  if (!zevpapi::HandlePassesCheck(handle)) return call.finish(zevpapi::kInvalidHandle);
  zevpapi::ReleaseHandle(handle);
  return call.finish(zevpapi::kSuccess);
}

// Keeps the handle's buffers, request socket and server stamp; session, reply data and delimiters
// start again.
extern "C" int dp_ResetHandle(APIhandle* handle, int* status) {
  CallScope call("dp_ResetHandle", status);
  if (!zevpapi::HandlePassesCheck(handle)) return call.finish(zevpapi::kInvalidHandle);
  zevpapi::CloseSessionSocket(handle);
  handle->sessionKey = 0;
  handle->replyLength = 0;
  handle->replyData = nullptr;
  handle->beginDelimiter = ' ';
  handle->endDelimiter = ' ';
  return call.finish(zevpapi::kSuccess);
}

// Looks in the chain even when validation is bypassed.
extern "C" int ZEVP_ValidateAPIhandle(APIhandle* handle) { return zevpapi::HandleIsKnown(handle) ? 1 : 0; }
