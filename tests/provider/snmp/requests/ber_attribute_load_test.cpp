// Values of GetResponses loaded into attributes, by BER type and by the
// attribute's type letter and size, and the VarBinds that load nothing.
#include "ber_attribute_load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attribute_entry.h"
#include "integer_values.h"
#include "model_limits.h"
#include "snmp_messages.h"
#include "trace_capture.h"

namespace {

// Tag 06, length 8 and eight content bytes. The loader is given all ten as the OID that was asked
// for, tag and length included.
const SnmpBytes kOID = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x01};

// An attribute with its value area, as the model makes it.
struct Attribute {
  // The entry and its value area are one zeroed block whose length depends on size, so it is made
  // with calloc and freed as a whole. Pass an Attribute by reference: a copy would free the same
  // block again.
  Attribute(char type, uint16_t size) : entry(static_cast<AttributeEntry*>(std::calloc(1, ZEVP_AttributeEntrySize(size)))) {
    std::strcpy(entry->AttrName, "ifValue");
    entry->AttrType = type;
    entry->MaxValSize = size;
    // Marks that no sample came before, which makes the first load of a rate attribute yield 0.
    entry->PreviousValue = ZEVP_FIRST_SAMPLE_MARKER;
  }
  ~Attribute() { std::free(entry); }
  // Takes the length from ActualValSize, so zero bytes inside a value are kept.
  std::string value() const { return std::string(entry->Value(), entry->ActualValSize); }
  AttributeEntry* entry;
};

// The oid argument changes only what the response carries; the OID asked for stays kOID. The
// VarBind is copied to a buffer of its own length, with no spare bytes behind it for the loader to
// lean on.
int Load(Attribute& attribute, const SnmpBytes& valueField, const SnmpBytes& oid = kOID) {
  SnmpBytes varBind = VarBindBytes(oid, valueField);
  std::vector<char> exact(varBind.begin(), varBind.end());
  return ZEVP_SNMPloadAttributeFromBER(exact.data(), static_cast<uint32_t>(exact.size()), attribute.entry,
                                       reinterpret_cast<const char*>(kOID.data()), static_cast<int32_t>(kOID.size()));
}

// Keeps zero bytes, at which a string made from a plain literal would end.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// INTEGER is sign-extended and Counter is not, so FF gives -1 or 255. Numbers are stored high byte
// first and keep their low bytes when the attribute is smaller: 70000 is 01 11 70, and two bytes
// keep 11 70. Text is cut at the size, as -256 to "-25", and text with a zero byte turns into hex
// digits. The OID element 8F FF FF FF 7F carries seven bits per byte: 15 * 2^28 + 2^28 - 1 =
// 4294967295.
TEST(BerAttributeLoadTest, EachTypeLoadsByTheAttributesLetterAndSize) {
  const struct {
    const char* what;
    char type;
    uint16_t size;
    SnmpBytes field;
    std::string value;
  } cases[] = {
      {"INTEGER FF is -1", 'G', 4, {0x02, 0x01, 0xFF}, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"Counter FF is 255", 'C', 4, {0x41, 0x01, 0xFF}, Bytes({0x00, 0x00, 0x00, 0xFF})},
      {"a 5-byte Gauge with a leading zero", 'G', 4, {0x42, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00},
       Bytes({0x80, 0x00, 0x00, 0x00})},
      {"a 6-byte INTEGER with two leading zeros", 'G', 4, {0x02, 0x06, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04},
       Bytes({0x01, 0x02, 0x03, 0x04})},
      {"INTEGER 70000 in 2 bytes", 'G', 2, {0x02, 0x03, 0x01, 0x11, 0x70}, Bytes({0x11, 0x70})},
      {"TimeTicks 4294967295 as text", 'D', 16, {0x43, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {"Gauge 2147483648 as text", 'D', 16, {0x42, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}, "2147483648"},
      {"INTEGER -5 as text", 'D', 16, {0x02, 0x01, 0xFB}, "-5"},
      {"INTEGER -256 as text, cut", 'D', 3, {0x02, 0x02, 0xFF, 0x00}, "-25"},
      {"text with CR LF", 'D', 16, {0x04, 0x04, 'a', 'b', '\r', '\n'}, "ab  "},
      {"text with a zero byte", 'D', 16, {0x04, 0x02, 'a', 0x00}, "6100"},
      {"text cut to the size", 'D', 3, {0x04, 0x05, 'h', 'e', 'l', 'l', 'o'}, "hel"},
      {"empty text", 'D', 8, {0x04, 0x00}, ""},
      {"an OID cut to 8", 'D', 8, {0x06, 0x06, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x09}, "1.3.6.1."},
      {"an OID with an element above 2^31", 'D', 32, {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F},
       "1.3.4294967295"},
      {"an IpAddress", 'D', 16, {0x40, 0x04, 10, 1, 2, 254}, "10.1.2.254"},
      {"an IpAddress cut", 'D', 4, {0x40, 0x04, 10, 1, 2, 254}, "10.1"},
      {"a 5-byte IpAddress is opaque", 'D', 16, {0x40, 0x05, 1, 2, 3, 4, 5}, Bytes({1, 2, 3, 4, 5})},
      {"NULL", 'D', 16, {0x05, 0x00}, ""},
      {"Opaque, cut", 'D', 2, {0x44, 0x03, 0xAA, 0xBB, 0xCC}, Bytes({0xAA, 0xBB})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Attribute attribute(c.type, c.size);
    EXPECT_EQ(Load(attribute, c.field), 1);
    EXPECT_EQ(attribute.value(), c.value);
  }
}

TEST(BerAttributeLoadTest, WhatCannotBeLoadedLeavesTheAttributeAsItWas) {
  const struct {
    const char* what;
    char type;
    uint16_t size;
    SnmpBytes field;
    // The OID placed in the response; the first two cases differ from kOID in the last byte or in
    // length.
    SnmpBytes oid;
    const char* trace;
  } cases[] = {
      {"another OID than asked", 'G', 4, {0x02, 0x01, 0x01}, {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x02, 0x02, 0x02},
       "*****unexpected VarBind OID received 06082B0601020102020"},
      {"a shorter OID", 'G', 4, {0x02, 0x01, 0x01}, {0x06, 0x01, 0x2B}, "*****unexpected VarBind OID received"},
      {"size 3", 'G', 3, {0x02, 0x01, 0x01}, kOID, "*****unsupported attribute <ifValue> size 3"},
      {"a 6-byte INTEGER with a non-zero lead", 'G', 4, {0x02, 0x06, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}, kOID,
       "integer value not loaded: 000101020304"},
      {"an empty INTEGER", 'G', 4, {0x02, 0x00}, kOID, "integer value not loaded"},
      {"an OID value that does not decode", 'D', 16, {0x06, 0x02, 0x2B, 0x86}, kOID, "Attr value OID not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceCapture capture("*=0x80");
    Attribute attribute(c.type, c.size);
    // An old value of three bytes, which fits even the case of size 3, shows that a refused load
    // changes neither the bytes nor the length.
    std::memcpy(attribute.entry->Value(), "was", 3);
    attribute.entry->ActualValSize = 3;
    EXPECT_EQ(Load(attribute, c.field, c.oid), 0);
    EXPECT_EQ(attribute.value(), "was");
    std::string trace = capture.take();
    // The expected text only has to occur somewhere in the trace, so a case may give just the
    // start of a message.
    EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
  }
}

// '#' yields the difference from the sample before, 25 - 10 = 15, and '%' the change in percent of
// it, (30 - 20) * 100 / 20 = 50. In the last case FB is the INTEGER -5, so the difference is -5 -
// 10 = -15.
TEST(BerAttributeLoadTest, RateLettersGoThroughTheRateOfTheAttribute) {
  const struct {
    char type;
    SnmpBytes first;
    SnmpBytes second;
    int32_t rate;
  } cases[] = {
      {'#', {0x41, 0x01, 0x0A}, {0x41, 0x01, 0x19}, 15},
      {'%', {0x02, 0x01, 0x14}, {0x02, 0x01, 0x1E}, 50},
      {'#', {0x02, 0x01, 0x0A}, {0x02, 0x01, 0xFB}, -15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // One attribute takes both loads, because the sample before is kept in it; a fresh one per
    // case brings back the first-sample marker.
    Attribute attribute(c.type, 4);
    ASSERT_EQ(Load(attribute, c.first), 1);
    EXPECT_EQ(zevp::IntegerValue(attribute.entry), 0) << "the first sample";
    ASSERT_EQ(Load(attribute, c.second), 1);
    EXPECT_EQ(zevp::IntegerValue(attribute.entry), c.rate);
  }
}

}  // namespace
