/*
 * Fills attributes whose value comes from other attributes. The kind of the first operand decides
 * the path: a derived function converts the value of the second operand, while two Display
 * operands are joined. Both paths end in storeResult, which replaces the old value. Operands are
 * read as they stand at the call, so they must be loaded before the attribute that uses them.
 */
#include "derived_attributes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "attribute_entry.h"
#include "derived_function_values.h"
#include "derived_functions.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// Replaces the value by the text, cut to the attribute's size.
void storeResult(AttributeEntry* attribute, const char* text, size_t length) {
  size_t kept = std::min<size_t>(length, attribute->MaxValSize);
  // One byte more than MaxValSize is cleared, which leaves the text terminated even when it fills
  // the whole size: with a MaxValSize of 8, a text of 12 characters keeps its first 8 and a zero
  // follows.
  std::memset(attribute->Value(), 0, static_cast<size_t>(attribute->MaxValSize) + 1);
  std::memcpy(attribute->Value(), text, kept);
  attribute->ActualValSize = static_cast<uint16_t>(kept);
}

void storeResult(AttributeEntry* attribute, const std::string& text) { storeResult(attribute, text.data(), text.size()); }

// The operand's loaded value as text, without its leading blanks.
std::string operandText(const AttributeEntry* operand) {
  // ActualValSize bounds the copy, so the value needs no terminator here. A zero byte inside it
  // ends the text early; without one, find gives npos and substr keeps everything.
  std::string text(operand->Value(), operand->ActualValSize);
  text = text.substr(0, text.find('\0'));
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

void joinDisplayOperands(AttributeEntry* attribute, const AttributeEntry* first, const AttributeEntry* second) {
  // Lengths come from ActualValSize, so blanks at the seam stay: "AB " and "CD" give "AB CD". The
  // joined text is complete before storeResult clears the attribute.
  std::string joined(first->Value(), first->ActualValSize);
  joined.append(second->Value(), second->ActualValSize);
  storeResult(attribute, joined);
  TRC(TRC_DETAIL, "Attribute %s derived string size %d {%s}", attribute->AttrName, attribute->ActualValSize,
      attribute->Value());
}

}  // namespace

void DoSpecialDerivedAttribute(AttributeEntry* attribute) {
  if (attribute->AttrOper1 == nullptr || attribute->AttrOper2 == nullptr) return;
  // This test has to come before the operand is used as an attribute: a function operand points
  // into DerivedFunctionName, and reading it as an AttributeEntry would read unrelated memory.
  if (ZEVP_IsDeriveFunction(attribute->AttrOper1)) {
    ZEVP_PerformDeriveAttrFunction(attribute);
    return;
  }
  const AttributeEntry* first = ZEVP_OperandAttribute(attribute->AttrOper1);
  const AttributeEntry* second = attribute->AttrOper2;
  if (first->AttrType == ZEVP_ATTR_DISPLAY && second->AttrType == ZEVP_ATTR_DISPLAY)
    joinDisplayOperands(attribute, first, second);
}

void ZEVP_PerformDeriveAttrFunction(AttributeEntry* attribute) {
  const AttributeEntry* operand = attribute->AttrOper2;
  if (operand == nullptr || operand->ActualValSize == 0) return;
  int function = ZEVP_DeriveFunctionIndex(attribute->AttrOper1);
  switch (function) {
    case ZEVP_PLOVENTIMESTAMP:
      storeResult(attribute, zevp::PlovenTimeStampOf(operandText(operand)));
      break;
    case ZEVP_IPADDRESSTONAME:
      storeResult(attribute, zevp::AddressToName(operandText(operand)));
      break;
    case ZEVP_NETWARETIMETOTEXT:
      storeResult(attribute, zevp::NetWareTimeText(operandText(operand)));
      break;
    case ZEVP_UTCTOLOCALTIME:
    case ZEVP_UTCTOGMT: {
      // The integer as it is stored: a blank byte is part of its value.
      std::string stamp;
      // operandText would damage the integer: on a little-endian host 32 is stored as the bytes 20
      // 00 00 00, which it would reduce to an empty text. When the conversion fails, the attribute
      // keeps its value.
      if (zevp::UTCTimeStamp(operand->Value(), operand->ActualValSize, function == ZEVP_UTCTOLOCALTIME, &stamp))
        storeResult(attribute, stamp);
      break;
    }
    default:
      TRC(TRC_ERROR, "*****Error: Unknown derived attribute function value: %d", function);
      break;
  }
}
