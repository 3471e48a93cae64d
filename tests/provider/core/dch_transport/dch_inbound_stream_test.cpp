// Cutting the agent's bytes into messages: every way of splitting them over
// receives gives the same messages, and a length no agent sends is refused
// before anything waits for it.
#include "dch_inbound_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A status reply (14 bytes) and an online reply with its handle (24 bytes).
const std::string kStatusReply("\x00\x00\x00\x0E\x00\x00\x00\x0A\x00\x11\x00\x00\x00\x07", 14);
// The explicit size is needed because the bytes contain zeros, at which a plain C string would
// end. The first word counts itself: 0x18 is 24, made of 4 bytes for the word and two fields of
// 10.
const std::string kOnlineReply(
    "\x00\x00\x00\x18\x00\x00\x00\x0A\x00\x11\x00\x00\x00\x00\x00\x00\x00\x0A\x00\x80\x00\x00\x00\x05", 24);

// Takes messages until front() reports anything else, so a bad length ends the loop just as
// missing bytes do; a caller that must tell them apart asks front() again. Each message is copied
// before pop() removes it.
std::vector<std::string> drain(DCHinboundStream& stream) {
  std::vector<std::string> messages;
  char* message;
  uint32_t length;
  while (stream.front(&message, &length) == DCHinboundStream::Next::message) {
    messages.emplace_back(message, length);
    stream.pop();
  }
  return messages;
}

TEST(DCHinboundStreamTest, AnySplitOfTheBytesGivesTheSameMessages) {
  const std::string bytes = kStatusReply + kOnlineReply + kStatusReply;
  // Both cuts run over all 53 positions of the 52 bytes, with second never before first. That
  // covers cuts inside a length word and empty pieces, where append() gets 0 bytes.
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); ++second) {
      SCOPED_TRACE("split at " + std::to_string(first) + " and " + std::to_string(second));
      DCHinboundStream stream;
      std::vector<std::string> messages;
      for (auto [from, to] : {std::pair{size_t{0}, first}, {first, second}, {second, bytes.size()}}) {
        stream.append(bytes.data() + from, to - from);
        for (std::string& message : drain(stream)) messages.push_back(message);
      }
      EXPECT_EQ(messages, (std::vector<std::string>{kStatusReply, kOnlineReply, kStatusReply}));
      // Nothing may stay behind once the last message has been taken.
      EXPECT_EQ(stream.held(), 0u);
    }
  }
}

TEST(DCHinboundStreamTest, UnfinishedMessageIsKeptWithItsLengthWordCut) {
  DCHinboundStream stream;
  stream.append(kOnlineReply.data(), 3);
  char* message;
  uint32_t length;
  EXPECT_EQ(stream.front(&message, &length), DCHinboundStream::Next::needMore);
  EXPECT_EQ(stream.held(), 3u);
  // Adds 20 bytes to the 3 already held, leaving the 24-byte message one short.
  stream.append(kOnlineReply.data() + 3, kOnlineReply.size() - 4);
  EXPECT_EQ(stream.front(&message, &length), DCHinboundStream::Next::needMore);
  stream.append(kOnlineReply.data() + kOnlineReply.size() - 1, 1);
  ASSERT_EQ(stream.front(&message, &length), DCHinboundStream::Next::message);
  EXPECT_EQ(std::string(message, length), kOnlineReply);
}

TEST(DCHinboundStreamTest, LengthsNoAgentSendsAreRefusedAtOnce) {
  // The smallest accepted length has to be above 9: the word itself takes 4 bytes and a field
  // header 6, together 10.
  struct {
    const char* name;
    std::string lengthWord;
  } const cases[] = {
      {"zero, which would never advance", std::string("\x00\x00\x00\x00", 4)},
      {"the length word alone", std::string("\x00\x00\x00\x04", 4)},
      {"one byte short of a field header", std::string("\x00\x00\x00\x09", 4)},
      {"just over 64 KiB", std::string("\x00\x01\x00\x01", 4)},
      {"all bits set", std::string("\xFF\xFF\xFF\xFF", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DCHinboundStream stream;
    stream.append(kStatusReply.data(), kStatusReply.size());
    // Only the four length bytes arrive, so badLength must come from the word alone, without
    // waiting for a body. The good message ahead of it is still delivered.
    stream.append(c.lengthWord.data(), c.lengthWord.size());
    EXPECT_EQ(drain(stream), std::vector<std::string>{kStatusReply});
    char* message;
    uint32_t length;
    EXPECT_EQ(stream.front(&message, &length), DCHinboundStream::Next::badLength);
  }
}

TEST(DCHinboundStreamTest, LargestMessageIsTaken) {
  std::string largest(DCHinboundStream::kLargestMessage, '\0');
  // The word 0x00010000 is 65536, so the limit itself is allowed, while 65537 is refused in the
  // test above.
  largest.replace(0, 4, std::string("\x00\x01\x00\x00", 4));
  DCHinboundStream stream;
  stream.append(largest.data(), largest.size());
  EXPECT_EQ(drain(stream), std::vector<std::string>{largest});
}

}  // namespace
