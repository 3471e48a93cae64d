/*
 * Hands out request buffers that belong to a handle and are kept for reuse. Each block sits on its
 * handle's list, and callers hold only a pointer to its data area, from which the block is found
 * again. Allocation takes a free block that is large enough or adds a new one; freeing only clears
 * the in-use mark. Checks compare pointers against the lists of the anchor's handles.
 */
#include "buffers.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "api_trace.h"
#include "handles.h"
#include "status_codes.h"

namespace zevpapi {

namespace {

// A request index picks its row, so the order must match the ZEVP_API_ values that callers pass.
// Row 0 is the blank tag of an emptied buffer.
constexpr char kRequestTags[][kTagLength + 1] = {"      ", "BGNINP", "ENDINP", "BGNROW", "ENDROW",
                                                 "SNDDTA", "ACCREQ", "RCVREQ", "RESULT", "SETSRC"};
constexpr int kRequestTagCount = sizeof kRequestTags / sizeof kRequestTags[0];

// One allocation holds the block, its header and its data. The tag must stay directly ahead of the
// data, because ZEVP_SetAPIbufferRequest finds it by stepping back kTagLength. The text areas are
// not filled in here; AllocateBuffer does that through Empty.
APIbuffer* NewBlock(APIhandle* handle, int requestSize) {
  size_t size = sizeof(APIbuffer) + kRequestHeaderLength + static_cast<size_t>(requestSize) + kCapacityBeyondRequest;
  auto* block = static_cast<APIbuffer*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  char* body = reinterpret_cast<char*>(block + 1);
  block->next = nullptr;
  block->handle = handle;
  block->eyeCatcher = body;
  block->tag = body + kEyeCatcherLength;
  block->data = body + kRequestHeaderLength;
  block->cursor = block->data;
  // capacity counts the data area alone, while used starts with the header already included.
  block->capacity = requestSize + kCapacityBeyondRequest;
  block->used = kRequestHeaderLength;
  block->inUse = 0;
  // Walking the links themselves makes an empty list and a filled one the same case.
  APIbuffer** end = &handle->buffers;
  while (*end != nullptr) end = &(*end)->next;
  *end = block;
  return block;
}

// A send leaves the request in the network code: the eye-catcher is written again, so
// that a buffer used once more does not send it converted twice.
void Empty(APIbuffer* block) {
  std::memcpy(block->eyeCatcher, kEyeCatcher, kEyeCatcherLength);
  std::memset(block->data, 0, static_cast<size_t>(block->capacity));
  block->cursor = block->data;
  std::memcpy(block->tag, kRequestTags[0], kTagLength);
  block->used = kRequestHeaderLength;
}

}  // namespace

// Only compares addresses and does not read through the given pointer, so it can be asked about a
// pointer of unknown origin.
bool BlockIsKnown(const APIbuffer* block) {
  if (DPAA == nullptr) return false;
  for (const APIhandle* handle = DPAA->handles; handle != nullptr; handle = handle->next)
    for (const APIbuffer* each = handle->buffers; each != nullptr; each = each->next)
      if (each == block) return true;
  return false;
}

// With validation bypassed, any non-null pointer passes and the lists are not searched.
bool BufferPassesCheck(void* userBuffer) {
  return userBuffer != nullptr && (BypassInputValidation != 0 || BlockIsKnown(BlockOfUserBuffer(userBuffer)));
}

int AllocateBuffer(APIhandle* handle, void** userBuffer, int requestSize) {
  if (userBuffer == nullptr) return kNoResultPointer;
  if (!HandlePassesCheck(handle)) return kInvalidHandle;
  if (requestSize < 1) requestSize = kDefaultRequestSize;
  // Keeps the sum of size and extra capacity within an int, as NewBlock stores it in one.
  if (requestSize > INT_MAX - kCapacityBeyondRequest) return kNoBufferStorage;
  // The first free block that fits is taken, not the smallest. Its capacity includes the extra, so
  // it can also serve a request somewhat larger than the one it was made for.
  APIbuffer* block = handle->buffers;
  while (block != nullptr && (block->inUse != 0 || block->capacity < requestSize)) block = block->next;
  if (block == nullptr) block = NewBlock(handle, requestSize);
  if (block == nullptr) return kNoBufferStorage;
  block->inUse = 1;
  // Needed for both kinds: a reused block still holds its last request, and a new one has no
  // contents yet.
  Empty(block);
  *userBuffer = block->data;
  return kSuccess;
}

// The buffer stays in use; only its request is wiped.
int ClearBuffer(void* userBuffer) {
  if (userBuffer == nullptr) return kNullBuffer;
  if (!BufferPassesCheck(userBuffer)) return kNotLibraryBuffer;
  Empty(BlockOfUserBuffer(userBuffer));
  return kSuccess;
}

// Looks the block up even when validation is bypassed, since the block's handle is read next. The
// memory stays on the handle's list, and its contents are wiped at the next allocation.
int FreeBuffer(void* userBuffer) {
  if (userBuffer == nullptr) return kNullBuffer;
  APIbuffer* block = BlockOfUserBuffer(userBuffer);
  if (!BlockIsKnown(block)) return kNotLibraryBuffer;
  if (!HandleIsKnown(block->handle)) return kBufferHandleInvalid;
  for (APIbuffer* each = block->handle->buffers; each != nullptr; each = each->next) {
    if (each->data == userBuffer) {
      each->inUse = 0;
      return kSuccess;
    }
  }
  return kNotLibraryBuffer;
}

}  // namespace zevpapi

using zevpapi::CallScope;

extern "C" int dp_AllocateBuffer(APIhandle* handle, void** userBuffer, int requestSize, int* status) {
  CallScope call("dp_AllocateBuffer", status);
  return call.finish(zevpapi::AllocateBuffer(handle, userBuffer, requestSize));
}

extern "C" int dp_ClearBuffer(void* userBuffer, int* status) {
  CallScope call("dp_ClearBuffer", status);
  return call.finish(zevpapi::ClearBuffer(userBuffer));
}

extern "C" int dp_FreeBuffer(void* userBuffer, int* status) {
  CallScope call("dp_FreeBuffer", status);
  return call.finish(zevpapi::FreeBuffer(userBuffer));
}

extern "C" int ZEVP_ValidateAPIbuffer(APIbuffer* block) { return zevpapi::BlockIsKnown(block) ? 1 : 0; }

// An index outside the table leaves the tag as it was, and no status tells the caller.
extern "C" void ZEVP_SetAPIbufferRequest(void* userBuffer, int requestIndex) {
  if (userBuffer == nullptr || requestIndex < 0 || requestIndex >= zevpapi::kRequestTagCount) return;
  std::memcpy(static_cast<char*>(userBuffer) - zevpapi::kTagLength, zevpapi::kRequestTags[requestIndex],
              zevpapi::kTagLength);
}
