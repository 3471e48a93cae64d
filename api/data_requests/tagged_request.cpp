/*
 * Runs a tagged request from start to end: TaggedRequest takes a buffer, sets the tag, formats the
 * texts in order, exchanges the block and can hand the reply data to a callback. The reply data
 * waits in the handle until TakeReplyData moves it into the buffer. RequestBuffer gives the buffer
 * back on every return, so the callback's data pointer is good only during the call.
 */
#include "tagged_request.h"

#include <cstring>

#include "buffers.h"
#include "exchange.h"
#include "format_value.h"
#include "handles.h"
#include "status_codes.h"

namespace zevpapi {

// data_ must stay declared before status_: members are initialized in that order, and the null
// default would otherwise overwrite the pointer that AllocateBuffer stored.
RequestBuffer::RequestBuffer(APIhandle* handle, int requestSize)
    : status_(AllocateBuffer(handle, &data_, requestSize)) {}

RequestBuffer::~RequestBuffer() {
  if (status_ == kSuccess) FreeBuffer(data_);
}

int TakeReplyData(void* userBuffer, int* dataSize) {
  if (userBuffer == nullptr) return kMissingParameter;
  int status = ClearBuffer(userBuffer);
  if (status != kSuccess) return status;
  APIhandle* handle = BlockOfUserBuffer(userBuffer)->handle;
  if (!HandlePassesCheck(handle)) return kBufferHandleInvalid;
  if (handle->replyLength < 1 || handle->replyData == nullptr) return kNoReplyData;
  // A reply's data is at most 510 bytes (a status digit and '#' come first), which the
  // smallest buffer holds.
  std::memcpy(userBuffer, handle->replyData, static_cast<size_t>(handle->replyLength));
  if (dataSize != nullptr) *dataSize = handle->replyLength;
  // Reply data is handed out once; a second take without a new exchange gives kNoReplyData.
  handle->replyLength = 0;
  handle->replyData = nullptr;
  return kSuccess;
}

int TaggedRequest(APIhandle* handle, int tag, std::initializer_list<const char*> texts, ReplyDataTaker taken) {
  RequestBuffer buffer(handle);
  if (buffer.status() != kSuccess) return buffer.status();
  ZEVP_SetAPIbufferRequest(buffer.data(), tag);
  for (const char* text : texts) {
    int status = FormatValue(buffer.data(), text, static_cast<int>(std::strlen(text)), ZEVP_API_TEXT);
    if (status != kSuccess) return status;
  }
  int status = ExchangeByTransport(BlockOfUserBuffer(buffer.data()), 0, 0);
  if (status == kSuccess && taken != nullptr) {
    int size = 0;
    int replyStatus = TakeReplyData(buffer.data(), &size);
    taken(handle, replyStatus, static_cast<const char*>(buffer.data()), size);
  }
  // This is the status of the exchange. A failure to take the data reaches only the callback, as
  // replyStatus.
  return status;
}

}  // namespace zevpapi
