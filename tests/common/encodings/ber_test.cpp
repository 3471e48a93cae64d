/*
 * Exercises the BER readers and writers with packets and expected bytes written out as hex. A
 * successful read moves the caller's cursor past the field and hands back the content's address
 * and length; a sequence is entered by setting a second cursor on its content and bounding it by
 * the sequence's length. The writers advance their cursor in the same way and return the bytes
 * written, except for the length writer, which returns 1. The table of malformed packets judges a
 * refusal by the result, the cursor's position and the captured trace together.
 */
#include "zev0/ber.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "ber_bytes.h"
#include "trace_capture.h"
#include "zev0/storage.h"

namespace {

// --- reading fields ---

TEST(BerFieldTest, ReadsShortAndLongFormLengths) {
  struct Case {
    const char* header;
    uint32_t length;
  };
  const Case cases[] = {
      {"04 00", 0},       {"04 7f", 127},          {"04 81 80", 128},
      {"04 81 c8", 200},  {"04 82 00 c8", 200},    {"04 82 01 00", 256},
      {"04 83 01 00 00", 65536},
      {"04 85 00 00 00 00 c8", 200},  // leading zero bytes are valid BER
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Two digits make one byte, so this appends exactly as many bytes 55 as the header announces.
    Packet packet(c.header + std::string(2 * c.length, '5'));
    char* cursor = packet.data();
    // Starts at 99 so that the length 0 of an empty field has to be written by the call.
    uint32_t length = 99;
    char* value = nullptr;
    EXPECT_EQ(ZEV0_ExtractBERfield(&cursor, packet.size(), &length, &value), 0x04);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(cursor, packet.end());
    // An empty field has a null value. Otherwise the content is the last part of the packet,
    // whatever the size of the header.
    EXPECT_EQ(value, c.length == 0 ? nullptr : packet.end() - c.length);
  }
}

TEST(BerFieldTest, StepsIntoASequenceThroughItsValue) {
  Packet packet("30 08 02 01 05 04 03 61 62 63 05 00");
  char* cursor = packet.data();
  uint32_t length = 0;
  char* value = nullptr;
  ASSERT_EQ(ZEV0_ExtractBERfield(&cursor, packet.size(), &length, &value), ZEV0_ASN_SEQUENCE);
  EXPECT_EQ(length, 8u);
  // The sequence takes 2 header bytes and 8 content bytes of the 12, which leaves the null field
  // 05 00.
  EXPECT_EQ(cursor, packet.end() - 2);  // past the whole sequence

  // The inner cursor is a copy, so that value still marks the start of the content when the
  // remaining size is worked out.
  char* inner = value;
  int32_t number = 0;
  ASSERT_EQ(ZEV0_ExtractBERinteger(&inner, length, &number), 1);
  EXPECT_EQ(number, 5);
  // The integer used 3 of the 8 bytes, so 5 remain. That size is computed before the call replaces
  // length and value.
  ASSERT_EQ(ZEV0_ExtractBERfield(&inner, static_cast<uint32_t>(value + length - inner), &length, &value), 0x04);
  EXPECT_EQ(std::string(value, length), "abc");
  // The last inner field ends where the outer cursor already stands, so the sequence is used up
  // exactly.
  EXPECT_EQ(inner, cursor);
}

// Every reader refuses a packet that is cut, padded or out of range, without
// reading one byte past it (the packets are exact heap blocks, the tests run
// under the address sanitizer).
enum class Reader { Field, Integer, ObjectIdentifier };

// Runs one reader and reduces its outcome to 0 for a refusal and nonzero for success, which is the
// tag for a plain field. The object identifier needs two steps, first the field and then its
// content, so the cursor has already moved when the content is refused.
int readWith(Reader reader, char** cursor, uint32_t remaining) {
  uint32_t length = 7;
  // An address other than null, to show that a failed read clears it. It is never dereferenced.
  char* value = reinterpret_cast<char*>(1);
  switch (reader) {
    case Reader::Field: {
      int tag = ZEV0_ExtractBERfield(cursor, remaining, &length, &value);
      if (tag == 0) {
        EXPECT_TRUE(length == 0 && value == nullptr) << "outputs cleared";
      }
      return tag;
    }
    case Reader::Integer: {
      int32_t number = 0;
      return ZEV0_ExtractBERinteger(cursor, remaining, &number);
    }
    case Reader::ObjectIdentifier: {
      // A cut field ends here, before the decoder is called, with the cursor still at the start.
      if (ZEV0_ExtractBERfield(cursor, remaining, &length, &value) != ZEV0_ASN_OBJECTIDENTIFIER) return 0;
      int32_t count = -1;
      uint32_t* elements = ZEV0_DecodeOIDfromBER(value, length, &count);
      int read = elements != nullptr;
      if (!read) {
        EXPECT_EQ(count, 0);
      }
      ZEV0_FreeStorage(&elements);
      return read;
    }
  }
  return 0;
}

TEST(BerMalformedTest, EveryCaseIsAFailureWithinThePacket) {
  struct Case {
    const char* name;
    Reader reader;
    const char* bytes;
    bool cursorMoves;  // the field itself was whole; only its content is refused
    const char* trace;
  };
  // The length 41 is 65 bytes: 2b stands for two elements and the 64 bytes 11 for one each. The
  // string must outlive the table, which keeps a pointer to its text.
  const std::string tooManyElements = "06 41 2b" + std::string(64 * 2, '1');  // 66 elements
  // A case fails either in its header or in its content. For example, 04 05 announces five bytes
  // where three follow, so the cursor stays; 06 02 2b 86 is a whole field whose last byte promises
  // another, so the cursor moves. The element 90 80 80 80 00 is 16 * 2^28 = 2^32, one more than 32
  // bits hold.
  const Case cases[] = {
      {"empty packet", Reader::Field, "", false, "*****BER field missing at the end of the buffer"},
      {"tag without length", Reader::Field, "04", false, "*****BER length field missing"},
      {"length past the buffer", Reader::Field, "04 05 61 62 63", false, "runs past the end of the buffer"},
      {"long-form length cut short", Reader::Field, "04 82 01", false, "length field of 2 bytes runs past"},
      {"long-form length past the buffer", Reader::Field, "04 82 01 00 61", false, "*****BER field length 256"},
      {"length of 4 GiB less one", Reader::Field, "04 84 ff ff ff ff 00", false, "runs past the end"},
      {"length of five significant bytes", Reader::Field, "04 85 01 00 00 00 00", false,
       "*****ASN1 field length 5 too large. Unsupported"},
      {"indefinite length", Reader::Field, "30 80 02 01 01 00 00", false, "*****Indefinite BER length"},
      {"end-of-contents tag", Reader::Field, "00 00", false, "end-of-contents"},
      {"truncated content", Reader::Field, "30 06 02 01 01 04", false, "runs past the end"},
      {"integer content cut short", Reader::Integer, "02 04 00 ff", false, "runs past the end"},
      {"zero-length integer", Reader::Integer, "02 00", true, "*****BER integer without content"},
      {"over-long integer", Reader::Integer, "02 05 00 ff ff ff ff", true,
       "*****unsupported BER integer size 5 too large"},
      {"not an integer", Reader::Integer, "04 01 05", false, "*****current BER field in buffer is not integer type"},
      {"OID content cut short", Reader::ObjectIdentifier, "06 04 2b 06", false, "runs past the end"},
      {"OID ending inside an element", Reader::ObjectIdentifier, "06 02 2b 86", true, "ends inside an element"},
      {"empty OID", Reader::ObjectIdentifier, "06 00", true, "*****OID content empty"},
      {"OID element of six bytes", Reader::ObjectIdentifier, "06 07 2b 81 80 80 80 80 01", true,
       "*****unsupported too large length field 5"},
      {"OID element above 32 bits", Reader::ObjectIdentifier, "06 06 2b 90 80 80 80 00", true,
       "larger than 32 bits"},
      {"OID element padded with 0x80", Reader::ObjectIdentifier, "06 03 2b 80 01", true, "padding byte"},
      {"too many sub-identifiers", Reader::ObjectIdentifier, tooManyElements.c_str(), true,
       "*****OID of more than 64 elements unsupported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet packet(c.bytes);
    char* cursor = packet.data();
    // Created anew for each case, after the packet is built, so that it covers just this read.
    TraceCapture capture("*=0x80");
    EXPECT_EQ(readWith(c.reader, &cursor, packet.size()), 0);
    // A refused content leaves the cursor behind the field, a refused header or wrong tag where it
    // was.
    EXPECT_EQ(cursor, c.cursorMoves ? packet.end() : packet.data());
    EXPECT_TRUE(capture.contains(c.trace)) << capture.take();
  }
}

TEST(BerMalformedTest, ASequenceBoundsTheFieldsInsideIt) {
  // The inner string claims 3 bytes; 4 lie in the packet, but only 1 in the sequence.
  Packet packet("30 04 02 01 01 04 03 61 62 63");
  char* cursor = packet.data();
  uint32_t length = 0;
  char* value = nullptr;
  ASSERT_EQ(ZEV0_ExtractBERfield(&cursor, packet.size(), &length, &value), ZEV0_ASN_SEQUENCE);
  char* inner = value;
  int32_t number = 0;
  ASSERT_EQ(ZEV0_ExtractBERinteger(&inner, length, &number), 1);
  // The integer used 3 of the sequence's 4 bytes, so one remains, the tag 04. Bounded by the
  // packet instead, the string would be read successfully.
  EXPECT_EQ(ZEV0_ExtractBERfield(&inner, static_cast<uint32_t>(value + length - inner), &length, &value), 0);
}

// Both a missing cursor and a cursor that is itself null are refused. Unlike a failure in the
// data, this leaves the outputs as they were.
TEST(BerMalformedTest, NullCursorIsRefused) {
  TraceCapture capture("*=0x80");
  uint32_t length = 5;
  char* value = nullptr;
  char* nothing = nullptr;
  EXPECT_EQ(ZEV0_ExtractBERfield(nullptr, 10, &length, &value), 0);
  EXPECT_EQ(ZEV0_ExtractBERfield(&nothing, 10, &length, &value), 0);
  EXPECT_EQ(length, 5u);  // nothing changed
  int32_t number = 0;
  EXPECT_EQ(ZEV0_ExtractBERinteger(&nothing, 10, &number), 0);
  EXPECT_EQ(capture.count("*****Input BER data buffer pointer invalid"), 3);
}

// --- integers ---

TEST(BerIntegerTest, WritesTheShortestTwosComplementForm) {
  struct Case {
    int32_t value;
    const char* encoding;
  };
  // The top bit of the first content byte is the sign. 128 therefore needs a leading zero byte, 00
  // 80, since 80 alone means -128; -129 likewise needs ff 7f, since 7f alone means 127. The values
  // lie on both sides of the points where another byte becomes necessary.
  const Case cases[] = {
      {0, "020100"},           {127, "02017f"},           {128, "02020080"},
      {255, "020200ff"},       {32767, "02027fff"},       {32768, "0203008000"},
      {40000, "0203009c40"},   {8388607, "02037fffff"},   {8388608, "020400800000"},
      {INT32_MAX, "02047fffffff"},
      {-1, "0201ff"},          {-128, "020180"},          {-129, "0202ff7f"},
      {-32768, "02028000"},    {-32769, "0203ff7fff"},    {-8388608, "0203800000"},
      {-8388609, "0204ff7fffff"}, {INT32_MIN, "020480000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);  // the tag is stored, whatever was there
    char* cursor = buffer;
    int written = ZEV0_FormatBERintegerType(&cursor, ZEV0_ASN_INTEGER, c.value);
    EXPECT_EQ(Hex(buffer, static_cast<size_t>(written)), c.encoding);
    EXPECT_EQ(cursor, buffer + written);

    // Reading the expected encoding back shows that reader and writer agree at the same limits.
    Packet packet(c.encoding);
    char* reader = packet.data();
    int32_t number = 0;
    EXPECT_EQ(ZEV0_ExtractBERinteger(&reader, packet.size(), &number), 1);
    EXPECT_EQ(number, c.value);
    EXPECT_EQ(reader, packet.end());
  }
}

TEST(BerIntegerTest, ReadsNonMinimalFormsAndAnyTagWritten) {
  // The sign is extended from the first content byte, whatever the length: ff 63 c0 is 0xff63c0 -
  // 0x1000000 = -40000. Leading bytes 00 or ff that add nothing are accepted.
  const std::pair<const char*, int32_t> cases[] = {
      {"02 02 00 ff", 255}, {"02 04 00 00 00 05", 5}, {"02 02 ff ff", -1}, {"02 03 ff 63 c0", -40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Packet packet(c.first);
    char* cursor = packet.data();
    int32_t number = 0;
    EXPECT_EQ(ZEV0_ExtractBERinteger(&cursor, packet.size(), &number), 1);
    EXPECT_EQ(number, c.second);
  }
  char buffer[8] = {};
  char* cursor = buffer;
  // The tag is written as given. 300 is 01 2c, so tag, length and two content bytes make 4.
  EXPECT_EQ(ZEV0_FormatBERintegerType(&cursor, 0x43, 300), 4);
  EXPECT_EQ(Hex(buffer, 4), "4302012c");
}

TEST(BerIntegerTest, NullCursorWritesNothing) {
  TraceCapture capture("*=0x80");
  char* nothing = nullptr;
  EXPECT_EQ(ZEV0_FormatBERintegerType(&nothing, ZEV0_ASN_INTEGER, 1), 0);
  EXPECT_EQ(ZEV0_FormatBERintegerType(nullptr, ZEV0_ASN_INTEGER, 1), 0);
  EXPECT_EQ(capture.count("*****Input parameter invalid"), 2);
}

// --- lengths, octet strings, nulls ---

TEST(BerLengthTest, WritesOneToFiveBytes) {
  // Lengths up to 127 take one byte. From 128 on a count byte comes first and at least two length
  // bytes follow, so 128 becomes 82 00 80 and not the shorter 81 80, which the reader accepts as
  // well.
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "01"},           {127, "7f"},           {128, "820080"},     {200, "8200c8"},
      {65535, "82ffff"},   {65536, "83010000"},   {16777215, "83ffffff"},
      {16777216, "8401000000"}, {UINT32_MAX, "84ffffffff"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    char buffer[8] = {};
    char* cursor = buffer;
    EXPECT_EQ(ZEV0_FormatBERlengthField(&cursor, c.first), 1);
    // The call returns 1 for success and not a size, so the number of bytes comes from the
    // cursor's advance.
    EXPECT_EQ(Hex(buffer, static_cast<size_t>(cursor - buffer)), c.second);
  }
  char buffer[2] = {};
  char* cursor = buffer;
  // A length of 0 is refused here; the null field has its own writer for that.
  EXPECT_EQ(ZEV0_FormatBERlengthField(&cursor, 0), 0);
  EXPECT_EQ(cursor, buffer);
}

TEST(BerOctetStringTest, WritesTagLengthAndData) {
  char buffer[300] = {};
  char* cursor = buffer;
  // One byte for the tag, one for the length and 6 of data make 8.
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, ZEV0_ASN_OCTETSTRING, "public", 6), 8);
  EXPECT_EQ(Hex(buffer, 8), "04067075626c6963");
  EXPECT_EQ(cursor, buffer + 8);

  std::string data(200, 'x');
  cursor = buffer;
  // 200 bytes need the three-byte length 82 00 c8, so the total is 1 + 3 + 200 = 204.
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, 0xA0, data.data(), 200), 204);
  EXPECT_EQ(Hex(buffer, 4), "a08200c8");
  EXPECT_EQ(std::string(buffer + 4, 200), data);
}

TEST(BerOctetStringTest, WrapsContentBuiltInTheSameBuffer) {
  // Content behind and before the cursor, overlapping the header it receives.
  for (int contentOffset : {1, 2, 5, -3}) {
    SCOPED_TRACE(contentOffset);
    char buffer[400] = {};
    // Leaves room in front of the cursor for the content that starts 3 bytes before it.
    char* start = buffer + 10;
    // The content has to end up 4 bytes behind start. From offsets 1, 2 and -3 it moves up, from 5
    // it moves down by one, so both directions of an overlapping move are covered. At offset 1 a
    // header written before the move would destroy the first three content bytes.
    char* content = start + contentOffset;
    // The 200 byte values are all different, so a shifted or overwritten byte shows in the
    // comparison.
    for (int i = 0; i < 200; ++i) content[i] = static_cast<char>(i);
    // Copied before the call, which overwrites part of the content's old place.
    std::string expected(content, 200);
    char* cursor = start;
    EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, ZEV0_ASN_SEQUENCE, content, 200), 204);
    EXPECT_EQ(Hex(start, 4), "308200c8");
    EXPECT_EQ(std::string(start + 4, 200), expected);
  }
}

TEST(BerOctetStringTest, RefusesEmptyOrMissingData) {
  TraceCapture capture("*=0x80");
  char buffer[8] = {};
  char* cursor = buffer;
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, ZEV0_ASN_OCTETSTRING, "x", 0), 0);
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, ZEV0_ASN_OCTETSTRING, "x", -1), 0);
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(&cursor, ZEV0_ASN_OCTETSTRING, nullptr, 1), 0);
  EXPECT_EQ(ZEV0_FormatBERoctetstringType(nullptr, ZEV0_ASN_OCTETSTRING, "x", 1), 0);
  // None of the four refused calls wrote a header or moved the cursor.
  EXPECT_EQ(cursor, buffer);
  EXPECT_EQ(capture.count("*****Input parameter invalid"), 4);
}

TEST(BerNullTest, WritesTwoBytes) {
  char buffer[4];
  // The filling shows that the length byte 00 is really stored and was not just there before.
  std::memset(buffer, 0xAA, sizeof buffer);
  char* cursor = buffer;
  EXPECT_EQ(ZEV0_FormatBERnullType(&cursor), 2);
  EXPECT_EQ(Hex(buffer, 2), "0500");
  EXPECT_EQ(cursor, buffer + 2);
  char* nothing = nullptr;
  EXPECT_EQ(ZEV0_FormatBERnullType(&nothing), 0);
}

TEST(BerTagNameTest, NamesTheFiveTypesByTheLowByte) {
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x02), "ASN_INTEGER");
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x04), "ASN_OCTETSTRING");
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x05), "ASN_NULL");
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x06), "ASN_OBJECTIDENTIFIER");
  // 0x130 has the low byte 30, the tag of a sequence; the higher bits are ignored.
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x130), "ASN_SEQUENCE");
  EXPECT_STREQ(ZEV0_GetASN1typeString(0x41), "UNKNOWN");
  EXPECT_STREQ(ZEV0_GetASN1typeString(0), "UNKNOWN");
}

}  // namespace
