// Handles, buffers and the formatting of values, in process (no data provider needed).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_test_settings.h"
#include "records.h"
#include "zevpapi/dp_api.h"

namespace {

// Exercises the library's handles and buffers in process, reading its control blocks directly to
// see what each call did. A user holds a pointer to the data area, and this helper leads back from
// it to the block that describes it. The fixture gives each test a fresh handle, and the tests get
// their buffers from that handle or from one they make themselves. Handles hang in a chain from
// DPAA, and a look-up in that chain decides whether a pointer is accepted, so a test must free its
// extra handles before the next one starts.
APIbuffer* BlockOf(void* data) { return zevpapi::BlockOfUserBuffer(data); }

// Takes the text from the start of the data area up to the cursor, so it shows what has been
// formatted so far and leaves out the 16 header bytes that `used` also counts.
std::string DataOf(void* data) {
  APIbuffer* block = BlockOf(data);
  return std::string(block->data, static_cast<size_t>(block->cursor - block->data));
}

class HandlesAndBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLoopbackSettings();
    int status = -1;
    handle_ = dp_AllocateHandle(&status);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(status, 0);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so the handle can still be null
  // here. Buffers a test leaves behind need no separate call, because a handle's buffers go with
  // it.
  void TearDown() override {
    if (handle_ != nullptr) dp_FreeHandle(handle_, nullptr);
  }

  // Checks with EXPECT because an ASSERT may not be used in a function that returns a value. After
  // a failed allocation the result can therefore be null. The default request of 0 gives the
  // standard capacity of 2557.
  void* buffer(int requestSize = 0) {
    void* data = nullptr;
    int status = -1;
    EXPECT_EQ(dp_AllocateBuffer(handle_, &data, requestSize, &status), 1);
    EXPECT_EQ(status, 0);
    return data;
  }

  APIhandle* handle_ = nullptr;
};

TEST_F(HandlesAndBuffersTest, CapacityIsTheRequestAnd509AndAnEmptyBufferHoldsTheHeaderOnly) {
  // A request of 0 or less is treated as 2048, so 0 and -5 both give 2048 + 509 = 2557, while 1
  // gives 510 and 100 gives 609.
  const struct {
    int requestSize;
    int capacity;
  } cases[] = {{0, 2557}, {-5, 2557}, {1, 510}, {100, 609}, {2048, 2557}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestSize);
    void* data = buffer(c.requestSize);
    ASSERT_NE(data, nullptr);
    APIbuffer* block = BlockOf(data);
    EXPECT_EQ(block->capacity, c.capacity);
    EXPECT_EQ(block->used, 16);
    // The length is given because the 16 header characters run straight into the data area, with
    // no terminator of their own to rely on.
    EXPECT_EQ(std::string(block->eyeCatcher, 16), "ZEVPAPI300      ");
    EXPECT_EQ(block->data, block->eyeCatcher + 16);
  }
}

// Follows two buffers of capacity 609 through being freed and asked for again. A freed buffer
// stays with its handle and is handed out again when it is large enough.
TEST_F(HandlesAndBuffersTest, AFreedBufferIsReusedForARequestItHoldsAndANewOneMadeOtherwise) {
  void* first = buffer(100);
  void* second = buffer(100);
  EXPECT_NE(first, second);

  ASSERT_EQ(dp_FreeBuffer(first, nullptr), 1);
  EXPECT_EQ(buffer(50), first) << "the freed buffer holds 50 bytes";

  // A reused buffer comes back empty.
  ASSERT_EQ(dp_FormatBufferData(second, "xyz", 3, ZEVP_API_TEXT, nullptr), 1);
  // The first buffer is in use again by now, so the second is the only freed one that the next
  // request can get.
  ASSERT_EQ(dp_FreeBuffer(second, nullptr), 1);
  void* again = buffer(100);
  EXPECT_EQ(again, second);
  EXPECT_EQ(BlockOf(again)->used, 16);
  EXPECT_EQ(static_cast<char*>(again)[0], '\0');

  ASSERT_EQ(dp_FreeBuffer(second, nullptr), 1);
  // The second buffer is free but holds only 609, which is too small for 1000, and the first is
  // still in use. A new block is the only way to meet the request.
  void* larger = buffer(1000);
  EXPECT_NE(larger, first);
  EXPECT_NE(larger, second);
}

TEST_F(HandlesAndBuffersTest, ValuesAreWrittenBetweenTheHandlesDelimiters) {
  const int16_t minusFive = -5;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the smallest value
  // cannot be written as one negated int literal.
  const int32_t large = -2147483647 - 1;
  // The first four bytes hold 77 on a little-endian machine, which the expected text relies on.
  const int64_t wide = 77;  // only its first four bytes are read
  // A blank begin delimiter adds nothing before a value, while a blank end delimiter does add a
  // blank after it. An end delimiter of 'N' adds nothing at all, and other characters are written
  // as they are.
  const struct {
    const char* name;
    char begin;
    char end;
    std::string expected;
  } cases[] = {
      {"a fresh handle: a blank after each value", ' ', ' ', "abc -5 -2147483648 77 \n"},
      {"end 'N': back to back", ' ', 'N', "abc-5-214748364877\n"},
      {"both delimiters", '<', '>', "<abc><-5><-2147483648><77>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle_->beginDelimiter = c.begin;
    handle_->endDelimiter = c.end;
    void* data = buffer();
    EXPECT_EQ(dp_FormatBufferData(data, "abc", 3, ZEVP_API_TEXT, nullptr), 1);
    EXPECT_EQ(dp_FormatBufferData(data, &minusFive, 2, ZEVP_API_BINARY_INTEGER, nullptr), 1);
    EXPECT_EQ(dp_FormatBufferData(data, &large, 4, ZEVP_API_BINARY_INTEGER, nullptr), 1);
    EXPECT_EQ(dp_FormatBufferData(data, &wide, 8, ZEVP_API_BINARY_INTEGER, nullptr), 1);
    EXPECT_EQ(dp_FormatBufferData(data, "\n", 1, 99, nullptr), 1) << "a lone newline is never wrapped";
    EXPECT_EQ(DataOf(data), c.expected);
    // The count goes up by what was really written, delimiters included. In the first case the
    // text is 23 characters long, so `used` ends at 39.
    EXPECT_EQ(BlockOf(data)->used, 16 + static_cast<int>(c.expected.size()));
    dp_FreeBuffer(data, nullptr);
  }
}

TEST_F(HandlesAndBuffersTest, TextAndASixteenBitIntegerGiveTheirTextWithBlanks) {
  void* data = buffer();
  const int16_t minusFive = -5;
  ASSERT_EQ(dp_FormatBufferData(data, "abc", 3, ZEVP_API_TEXT, nullptr), 1);
  ASSERT_EQ(dp_FormatBufferData(data, &minusFive, 2, ZEVP_API_BINARY_INTEGER, nullptr), 1);
  EXPECT_EQ(DataOf(data), "abc -5 ");
  // The 16 header bytes plus the seven characters of "abc -5 " make 23.
  EXPECT_EQ(BlockOf(data)->used, 23);
}

// Room is reckoned for the value and both delimiters, even when the begin delimiter is blank and
// will not be written. With 510 - 16 = 494 bytes left, 492 characters fit exactly and 493 do not.
TEST_F(HandlesAndBuffersTest, AValueIsTakenOnlyWhileTheBufferHasRoomForItAndTwoDelimiters) {
  void* data = buffer(1);  // capacity 510, 16 of them counted as used
  std::string value(492, 'v');
  int status = -1;
  // The size is one more than the string's length, which still stays inside its storage because of
  // the terminating zero. The call is refused before anything is written, so `used` remains 16.
  EXPECT_EQ(dp_FormatBufferData(data, value.data(), 493, ZEVP_API_TEXT, &status), 0);
  EXPECT_EQ(status, 47);
  EXPECT_EQ(BlockOf(data)->used, 16);
  EXPECT_EQ(dp_FormatBufferData(data, value.data(), 492, ZEVP_API_TEXT, &status), 1);
  EXPECT_EQ(BlockOf(data)->used, 16 + 493);
  // The 492 characters and one blank brought `used` to 509. One byte is left, but a single
  // character needs three.
  EXPECT_EQ(dp_FormatBufferData(data, "x", 1, ZEVP_API_TEXT, &status), 0);
  EXPECT_EQ(status, 47);
}

// An integer of 1 or 3 bytes would be read as 4, past the value: refused.
TEST_F(HandlesAndBuffersTest, AnIntegerOfOneOrThreeBytesIsRefused) {
  void* data = buffer();
  const unsigned char bytes[3] = {1, 2, 3};
  for (int size : {1, 3}) {
    int status = -1;
    EXPECT_EQ(dp_FormatBufferData(data, bytes, size, ZEVP_API_BINARY_INTEGER, &status), 0) << size;
    EXPECT_EQ(status, 46) << size;
  }
  // The refused calls leave no partial text or delimiter behind.
  EXPECT_EQ(BlockOf(data)->used, 16);
}

TEST_F(HandlesAndBuffersTest, ResetKeepsTheBuffersAndTheRequestSocketButEndsTheSession) {
  void* data = buffer();
  // The fields are set by hand to values that differ from a fresh handle's, so that the checks
  // below can tell what the reset changes from what it keeps.
  handle_->sessionKey = 41000;
  handle_->beginDelimiter = 'A';
  handle_->endDelimiter = 'N';
  handle_->serverStamp = 123;
  handle_->replyLength = 3;
  handle_->replyData = handle_->replyArea;
  int status = -1;
  ASSERT_EQ(dp_ResetHandle(handle_, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(handle_->sessionKey, 0);
  EXPECT_EQ(handle_->sessionSocket, 0);
  EXPECT_EQ(handle_->replyLength, 0);
  EXPECT_EQ(handle_->replyData, nullptr);
  EXPECT_EQ(handle_->beginDelimiter, ' ');
  EXPECT_EQ(handle_->endDelimiter, ' ');
  // The server stamp outlives the session, unlike the key, the reply and the delimiters.
  EXPECT_EQ(handle_->serverStamp, 123);
  EXPECT_EQ(ZEVP_ValidateAPIbuffer(BlockOf(data)), 1);
}

// A new handle is added at the end of the chain, so the order is DPAA, handle_, second. Freeing
// the second must cut the link to it and take its buffer out of the look-up as well.
TEST_F(HandlesAndBuffersTest, HandlesChainToTheAnchorUntilFreed) {
  APIhandle* second = dp_AllocateHandle(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DPAA->handles, handle_);
  EXPECT_EQ(handle_->next, second);
  void* data = nullptr;
  ASSERT_EQ(dp_AllocateBuffer(second, &data, 0, nullptr), 1);
  APIbuffer* block = BlockOf(data);
  EXPECT_EQ(ZEVP_ValidateAPIhandle(second), 1);
  EXPECT_EQ(ZEVP_ValidateAPIbuffer(block), 1);

  ASSERT_EQ(dp_FreeHandle(second, nullptr), 1);
  EXPECT_EQ(handle_->next, nullptr);
  // Both pointers serve only as addresses to look up from here on. What they pointed to belongs to
  // the library and must not be read after the handle is freed.
  EXPECT_EQ(ZEVP_ValidateAPIhandle(second), 0);
  EXPECT_EQ(ZEVP_ValidateAPIbuffer(block), 0);
}

// Every call refuses a null or foreign handle or buffer with its own status and leaves
// the handle and its buffers as they were.
TEST_F(HandlesAndBuffersTest, NullAndForeignHandlesAndBuffersAreRefused) {
  void* kept = buffer();
  ASSERT_EQ(dp_FormatBufferData(kept, "kept", 4, ZEVP_API_TEXT, nullptr), 1);
  void* freed = buffer();
  ASSERT_EQ(dp_FreeBuffer(freed, nullptr), 1);
  APIhandle foreignHandle{};
  alignas(APIbuffer) char foreignBytes[1024] = {};
  // Pointing 512 bytes into the zeroed array leaves space in front for the block that a user
  // pointer is taken to follow, so a call that looks there stays inside the array.
  void* foreign = foreignBytes + 512;
  int dataSize = 0;

  // The expected statuses also fix the order of the checks. Missing data and a size of 0 give 45
  // and 46 although the buffer passed is a freed one, and a missing result pointer gives 43
  // although the handle is foreign. The same mistake can have different codes: a null buffer is 40
  // for most buffer calls, but 73 for dp_InputData and 3 for dp_RecvReply.
  const struct {
    const char* call;
    // One signature serves all the calls, and each lambda uses just the arguments it needs. The
    // lambdas capture nothing, which is what lets them convert to a plain function pointer.
    int (*run)(APIhandle* handle, void* foreign, void* freed, int* dataSize, int* status);
    int status;
  } cases[] = {
      {"dp_FreeHandle null", [](APIhandle*, void*, void*, int*, int* s) { return dp_FreeHandle(nullptr, s); }, 1},
      {"dp_FreeHandle foreign", [](APIhandle* h, void*, void*, int*, int* s) { return dp_FreeHandle(h, s); }, 1},
      {"dp_ResetHandle foreign", [](APIhandle* h, void*, void*, int*, int* s) { return dp_ResetHandle(h, s); }, 1},
      {"dp_AllocateBuffer no result pointer",
       [](APIhandle* h, void*, void*, int*, int* s) { return dp_AllocateBuffer(h, nullptr, 10, s); }, 43},
      {"dp_AllocateBuffer foreign handle",
       [](APIhandle* h, void*, void*, int*, int* s) {
         void* data = nullptr;
         return dp_AllocateBuffer(h, &data, 10, s);
       },
       1},
      {"dp_ClearBuffer null", [](APIhandle*, void*, void*, int*, int* s) { return dp_ClearBuffer(nullptr, s); }, 40},
      {"dp_ClearBuffer foreign", [](APIhandle*, void* f, void*, int*, int* s) { return dp_ClearBuffer(f, s); }, 42},
      {"dp_FreeBuffer null", [](APIhandle*, void*, void*, int*, int* s) { return dp_FreeBuffer(nullptr, s); }, 40},
      {"dp_FreeBuffer foreign", [](APIhandle*, void* f, void*, int*, int* s) { return dp_FreeBuffer(f, s); }, 42},
      {"dp_FormatBufferData no data",
       [](APIhandle*, void*, void* b, int*, int* s) { return dp_FormatBufferData(b, nullptr, 3, 3, s); }, 45},
      {"dp_FormatBufferData size 0",
       [](APIhandle*, void*, void* b, int*, int* s) { return dp_FormatBufferData(b, "abc", 0, 3, s); }, 46},
      {"dp_FormatBufferData null buffer",
       [](APIhandle*, void*, void*, int*, int* s) { return dp_FormatBufferData(nullptr, "abc", 3, 3, s); }, 40},
      {"dp_FormatBufferData foreign buffer",
       [](APIhandle*, void* f, void*, int*, int* s) { return dp_FormatBufferData(f, "abc", 3, 3, s); }, 42},
      {"dp_FormatBufferData freed buffer",
       [](APIhandle*, void*, void* b, int*, int* s) { return dp_FormatBufferData(b, "abc", 3, 3, s); }, 42},
      {"dp_BeginInput no application",
       [](APIhandle*, void*, void*, int*, int* s) { return dp_BeginInput(nullptr, nullptr, "GRP", s); }, 50},
      {"dp_BeginInput no group",
       [](APIhandle*, void*, void*, int*, int* s) { return dp_BeginInput(nullptr, "APPL", "", s); }, 50},
      {"dp_BeginInput foreign handle",
       [](APIhandle* h, void*, void*, int*, int* s) { return dp_BeginInput(h, "APPL", "GRP", s); }, 1},
      {"dp_EndInput foreign handle", [](APIhandle* h, void*, void*, int*, int* s) { return dp_EndInput(h, s); }, 1},
      {"dp_BeginSample no handle", [](APIhandle*, void*, void*, int*, int* s) { return dp_BeginSample(nullptr, s); },
       3},
      {"dp_BeginSample foreign handle", [](APIhandle* h, void*, void*, int*, int* s) { return dp_BeginSample(h, s); },
       1},
      {"dp_EndSample no handle", [](APIhandle*, void*, void*, int*, int* s) { return dp_EndSample(nullptr, s); }, 3},
      {"dp_EndSample foreign handle", [](APIhandle* h, void*, void*, int*, int* s) { return dp_EndSample(h, s); }, 1},
      {"dp_InputData null", [](APIhandle*, void*, void*, int*, int* s) { return dp_InputData(nullptr, s); }, 73},
      {"dp_InputData foreign", [](APIhandle*, void* f, void*, int*, int* s) { return dp_InputData(f, s); }, 74},
      {"dp_SetSourceName no name",
       [](APIhandle*, void*, void*, int*, int* s) { return dp_SetSourceName(nullptr, nullptr, s); }, 38},
      {"dp_SetSourceName foreign handle",
       [](APIhandle* h, void*, void*, int*, int* s) { return dp_SetSourceName(h, "SRC", s); }, 1},
      {"dp_RecvReply null", [](APIhandle*, void*, void*, int* d, int* s) { return dp_RecvReply(nullptr, d, s); }, 3},
      {"dp_RecvReply foreign", [](APIhandle*, void* f, void*, int* d, int* s) { return dp_RecvReply(f, d, s); }, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    int status = -1;
    EXPECT_EQ(c.run(&foreignHandle, foreign, freed, &dataSize, &status), 0);
    EXPECT_EQ(status, c.status);
    // The status pointer is optional, so every refusal is repeated without one and must return 0
    // again.
    EXPECT_EQ(c.run(&foreignHandle, foreign, freed, &dataSize, nullptr), 0) << "without a status pointer";
  }
  EXPECT_EQ(DataOf(kept), "kept ");
  EXPECT_EQ(BlockOf(kept)->inUse, 1);
  EXPECT_EQ(BlockOf(freed)->inUse, 0);
  EXPECT_EQ(handle_->sessionSocket, 0) << "nothing was sent";
  // The array was all zeros, so any byte the library wrote through the foreign pointer would show
  // up here.
  EXPECT_EQ(std::string(foreignBytes, sizeof foreignBytes), std::string(sizeof foreignBytes, '\0'));
  EXPECT_EQ(DPAA->handles, handle_);
  EXPECT_EQ(handle_->next, nullptr);
}

// A handle and a buffer block laid out as the library's but never chained to the anchor;
// the handle is the library's to free.
struct Stranger {
  // The zeroed storage leaves the links and lengths of the handle empty, and only the delimiters
  // need a value.
  Stranger() : handle(static_cast<APIhandle*>(std::calloc(1, sizeof(APIhandle)))) {
    handle->beginDelimiter = ' ';
    handle->endDelimiter = ' ';
    // The block points into the body of this same object, so a copied Stranger would still refer
    // to the original. The body has 116 bytes, which is the 16 of the header and the 100 given as
    // capacity.
    APIbuffer& block = laidOut.block;
    block.handle = handle;
    block.eyeCatcher = laidOut.body;
    block.tag = laidOut.body + 10;
    block.data = laidOut.body + 16;
    block.cursor = block.data;
    block.capacity = 100;
    block.used = 16;
    block.inUse = 1;
  }
  void* data() { return laidOut.block.data; }

  APIhandle* handle;
  // The body must come directly after the block, because the library finds the block by stepping
  // back from the data pointer.
  struct {
    APIbuffer block;
    char body[116];
  } laidOut{};
};

// With the bypass, the calls that take a user's handle or buffer as it is skip looking
// it up; freeing a buffer, the buffer's own handle and a handle given to begin input or
// to name the source are looked up still.
TEST_F(HandlesAndBuffersTest, TheBypassSkipsTheListedLookUpsOnly) {
  Stranger stranger;
  void* data = stranger.data();
  ValidationBypassed bypass;
  int status = -1;

  EXPECT_EQ(dp_ClearBuffer(data, &status), 1);
  // The body started as zeros, so the blanks prove that the call worked on the stranger's block
  // and did not merely return 1.
  EXPECT_EQ(std::string(stranger.laidOut.block.tag, 6), "      ");
  EXPECT_EQ(dp_ResetHandle(stranger.handle, &status), 1);
  int dataSize = 0;
  EXPECT_EQ(dp_RecvReply(data, &dataSize, &status), 0);
  // Without the bypass a foreign buffer gives 42 here. Status 80 means that the call got past the
  // look-up and found no reply waiting.
  EXPECT_EQ(status, 80) << "looked at the stranger's handle for reply data";
  void* chained = nullptr;
  EXPECT_EQ(dp_AllocateBuffer(stranger.handle, &chained, 10, &status), 1);
  EXPECT_EQ(BlockOf(chained)->handle, stranger.handle);

  EXPECT_EQ(dp_FreeBuffer(data, &status), 0);
  EXPECT_EQ(status, 42);
  EXPECT_EQ(dp_FormatBufferData(data, "abc", 3, ZEVP_API_TEXT, &status), 0);
  // The status is 41 and not 42: the buffer itself is accepted unseen, but the handle it names is
  // still looked for in the chain and is not there.
  EXPECT_EQ(status, 41);
  EXPECT_EQ(dp_BeginInput(stranger.handle, "APPL", "GRP", &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dp_SetSourceName(stranger.handle, "SRC", &status), 0);
  EXPECT_EQ(status, 1);

  // This has to be the last call, since the stranger's handle is gone afterwards and the calls
  // above still need it.
  EXPECT_EQ(dp_FreeHandle(stranger.handle, &status), 1) << "frees the handle and the buffer it was given";
}

}  // namespace
